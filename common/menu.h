// Menus as an in-process model (there is no window system to own them): a
// menu is a list of items, each a command (state, id, text), a separator or
// a popup holding a submenu.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Menu;

struct MenuItem {
  uint32_t state = 0;
  uint32_t id = 0;
  std::string text;
  bool separator = false;
  std::shared_ptr<Menu> submenu;  // set for a popup
};

struct Menu {
  std::vector<MenuItem> items;
  // Positions from 0; a position past the end appends.
  void Append(MenuItem item) { items.push_back(std::move(item)); }
  void Insert(size_t position, MenuItem item) {
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(position, items.size())), std::move(item));
  }
};

// Merges the source's items into the target. At top level, a popup of the
// source whose text (without "&") matches a popup of the target is merged
// into it; other popups are copied in before the target's "Window", "?" or
// "Help" item (or at the end). Below top level, a separator goes first when
// the target has items. False for a missing target.
bool MergeMenu(Menu* target, const Menu* source, bool topLevel);
