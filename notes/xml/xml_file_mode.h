// Private state of CXmlDocument's file mode: the text-file object that holds
// the window of the file, and the stack of open elements with, per level,
// the names already passed and their counts (for "[n]" steps and paths).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text_helpers.h"
#include "notes/xml/xml_document.h"
#include "notes/xml/xml_text_file.h"

struct CXmlDocument::FileMode {
  struct Level {
    std::string name;   // the open element ("" for the top level)
    int32_t count = 1;  // its number among the elements of its name
    std::unordered_map<std::string, int32_t> counts;  // names passed at this level
    std::string latest;
  };
  // A level keeps at most this many names; beyond, the latest is reused.
  static constexpr size_t kMaxNames = 256;

  std::unique_ptr<CXmlTextFile> file;
  std::vector<Level> levels{Level{}};  // levels[0] is the top level
  bool ignoreCase = false;
  // Reading.
  int32_t pos = 0;             // where reading goes on in the window
  int32_t searchDepth = 0;     // the level whose elements are visited
  bool currentOpen = false;    // the current element's end tag is unread
  bool levelDone = false;      // the visited level's end tag has been read
  // Both.
  std::string currentName;
  int32_t currentCount = 0;
  int32_t threshold = 16384;   // writing: text kept before it goes to the file

  CXmlTextFile* TextFile() { return file.get(); }
  int32_t Depth() const { return static_cast<int32_t>(levels.size()) - 1; }

  std::string Key(std::string_view name) const {
    return ignoreCase ? pvl::ToLowerAscii(name) : std::string(name);
  }

  // Passes a start tag at the innermost level; returns its number among the
  // level's elements of that name.
  int32_t Pass(std::string_view name) {
    Level& level = levels.back();
    std::string key = Key(name);
    auto found = level.counts.find(key);
    if (found != level.counts.end()) {
      level.latest = key;
      return ++found->second;
    }
    if (level.counts.size() >= kMaxNames) level.counts.erase(level.latest);
    level.counts.emplace(key, 1);
    level.latest = std::move(key);
    return 1;
  }

  void Open(std::string_view name, int32_t count) {
    Level level;
    level.name = name;
    level.count = count;
    levels.push_back(std::move(level));
  }

  // Closes the nearest open level of that name (and the levels inside it);
  // returns false for a lone end tag; `unended` tells whether levels were
  // closed on the way.
  bool Close(std::string_view name, bool& unended) {
    unended = false;
    for (size_t k = levels.size() - 1; k >= 1; --k) {
      if (pvl::xml::CompareNames(levels[k].name, name, ignoreCase)) {
        unended = k + 1 < levels.size();
        levels.resize(k);
        return true;
      }
    }
    return false;
  }
};
