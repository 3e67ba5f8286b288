/*
 * Turns the platform clipboard's text format into integer results: 0 or 1 for placing text, and
 * the text's length for reading it.
 */
#include "common/clipboard_text.h"

#include "platform/win/clipboard.h"

int SetClipboardText(const std::string& text) {
  return pvl::win::SetClipboardData(pvl::win::ClipboardFormat::kText, text) ? 0 : 1;
}

int GetClipboardText(std::string& text) {
  text.clear();
  if (auto data = pvl::win::GetClipboardData(pvl::win::ClipboardFormat::kText)) text = *data;
  return static_cast<int>(text.size());
}
