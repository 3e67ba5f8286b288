// Text on the clipboard.
#pragma once

#include <string>

// Places the text; 0 when placed, 1 when the clipboard could not take it.
int SetClipboardText(const std::string& text);
// The clipboard's text (empty when it holds none); returns its length.
int GetClipboardText(std::string& text);
