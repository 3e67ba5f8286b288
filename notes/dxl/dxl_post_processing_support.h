// What the DXL post-processing steps share: log lines to the processor's
// log sink, progress notices to its progress window, and entries of the
// processing log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CXmlDocument;

namespace pvl::dxl {

// Writes a line to the connected log sink; dropped when none is connected.
void PostLog(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Posts a count or progress notice while a progress window is set.
void PostNotice(bool countMessage, uintptr_t wParam, intptr_t lParam);
// Gives the progress window time to paint; only while one is set.
void PauseForWindow();
// A "task" entry of the processing log, with an "element" attribute when given.
void AddTaskEntry(CXmlDocument& log, const char* task, const std::string* element = nullptr);
// Text that may stand inside a comment: "--" would end it early or make the
// document ill-formed, so a blank goes between two hyphens and after a
// trailing one.
std::string CommentSafe(std::string_view text);
// Replaces the element at the position by markup, keeping its place among
// its siblings; the position is then the new element.
bool ReplaceCurrentElement(CXmlDocument& doc, const std::string& markup);

}  // namespace pvl::dxl
