/*
 * Merges one menu model into another, recursing into popups. A popup with no match is rebuilt as a
 * fresh submenu, so the target never shares a source submenu.
 */
#include "common/menu.h"

#include <optional>

namespace {

std::string WithoutAmpersands(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '&') out += c;
  return out;
}

}  // namespace

bool MergeMenu(Menu* target, const Menu* source, bool topLevel) {
  if (target == nullptr) return false;
  if (source == nullptr || source->items.empty()) return true;
  // A new popup's submenu starts empty, so filling it gets no leading separator; merging into an
  // existing popup that has items does get one.
  if (!topLevel && !target->items.empty()) {
    MenuItem separator;
    separator.separator = true;
    target->Append(separator);
  }
  for (const MenuItem& item : source->items) {
    if (!item.submenu) {
      MenuItem copy = item;
      target->Append(copy);
      continue;
    }
    std::optional<size_t> insertAt;
    if (topLevel) {
      const std::string wanted = WithoutAmpersands(item.text);
      bool merged = false;
      for (size_t i = 0; i < target->items.size(); ++i) {
        const std::string text = WithoutAmpersands(target->items[i].text);
        // Target File, Edit, Window, Help and source &Edit, Tools: the source Edit is merged into
        // Edit after a separator, and Tools goes in at position 2, before Window.
        if (!insertAt && (text == "Window" || text == "?" || text == "Help")) insertAt = i;
        if (text == wanted && target->items[i].submenu) {
          if (!MergeMenu(target->items[i].submenu.get(), item.submenu.get(), false)) return false;
          merged = true;
          break;
        }
      }
      if (merged) continue;
    }
    MenuItem popup;
    popup.state = item.state;
    popup.id = item.id;
    popup.text = item.text;
    popup.submenu = std::make_shared<Menu>();
    if (!MergeMenu(popup.submenu.get(), item.submenu.get(), false)) return false;
    target->Insert(insertAt.value_or(target->items.size()), std::move(popup));
  }
  return true;
}
