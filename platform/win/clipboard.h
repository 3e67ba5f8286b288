// The clipboard. With a display ($DISPLAY set) it is the desktop clipboard,
// reached through the xclip program; without one (or when xclip cannot be
// started) it is a per-user clipboard file in the private temp folder, so
// that copy and paste still work between this user's processes.
//
// Like the desktop clipboard, a copy replaces everything the clipboard held:
// it holds one piece of data in one format at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pvl::win {

enum class ClipboardFormat {
  kText,  // UTF-8 text
  kPng,   // an image as the bytes of an image file: a copy places PNG; a paste
          // takes PNG, else BMP, JPEG, TIFF or GIF when that is what the
          // desktop clipboard offers
};

// True when the desktop clipboard is used (a display is available).
bool ClipboardUsesDisplay();

// Places the bytes on the clipboard. False (with the last error set) when
// they could not be placed.
bool SetClipboardData(ClipboardFormat format, std::string_view bytes);

// The clipboard's data in that format; nullopt when it holds none (or none
// of that format) or cannot be read.
std::optional<std::string> GetClipboardData(ClipboardFormat format);

// Where the clipboard file lives; empty when the temp folder is unusable.
std::string ClipboardFilePath();

}  // namespace pvl::win
