// Short texts that describe the machine, most of them HTML fragments with
// "<br>" line breaks for a report page: disks, CD drives, memory, user and
// computer names, processors, screen, special folders, the local IP
// address, the system version, and whether a Notes client is running.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CCpuInfo;

// Shell folder identifiers of GetSpecialFolder.
inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PROGRAMS = 0x0002;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_FAVORITES = 0x0006;
inline constexpr int CSIDL_STARTUP = 0x0007;
inline constexpr int CSIDL_RECENT = 0x0008;
inline constexpr int CSIDL_SENDTO = 0x0009;
inline constexpr int CSIDL_STARTMENU = 0x000B;
inline constexpr int CSIDL_MYMUSIC = 0x000D;
inline constexpr int CSIDL_MYVIDEO = 0x000E;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_NETHOOD = 0x0013;
inline constexpr int CSIDL_FONTS = 0x0014;
inline constexpr int CSIDL_TEMPLATES = 0x0015;
inline constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
inline constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
inline constexpr int CSIDL_COMMON_STARTUP = 0x0018;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_COMMON_FAVORITES = 0x001F;
inline constexpr int CSIDL_INTERNET_CACHE = 0x0020;
inline constexpr int CSIDL_COOKIES = 0x0021;
inline constexpr int CSIDL_HISTORY = 0x0022;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_MYPICTURES = 0x0027;
inline constexpr int CSIDL_PROFILE = 0x0028;
inline constexpr int CSIDL_COMMON_TEMPLATES = 0x002D;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;
inline constexpr int CSIDL_COMMON_ADMINTOOLS = 0x002F;
inline constexpr int CSIDL_ADMINTOOLS = 0x0030;

// The process id of a running Notes client of this user (a process named
// notes, notes2 or nlnotes), or 0. With an empty path NOTES.INI is looked
// for first; without one the answer is 0 at once.
int32_t IsNotesClientRunning(const std::string& notesIniPath);
// There is no Internet Explorer here: always the text for a version that
// cannot be read.
std::string GetIEVersionText();
// A block per mounted disk file system (mount point in parentheses).
std::string GetHardDiskInfoHtml();
// The optical drives (/dev/sr*).
std::string GetCDDriveInfoHtml();
std::string GetMemoryInfoHtml();
std::string GetFreeMemoryPercent();
std::string GetWindowsUserName();
std::string GetWindowsComputerName();
std::string GetProcessorCount();
std::string GetCpuSpeedText();
std::string GetCpuIdHtml();
std::string GetCpuIdHtml(const CCpuInfo& cpu);
std::string GetCpuVendorHtml();
std::string GetCpuVendorHtml(const CCpuInfo& cpu);
// No window system: the screen counts as 0 by 0 pixels and the display
// settings cannot be read.
std::string GetScreenInfoHtml();
std::string GetDisplayModeHtml();
// The folder's path (the user's XDG folders and their system-wide
// counterparts), or "Folder not found." for a folder without one here.
std::string GetSpecialFolder(int csidl);
std::string GetLocalIpAddress();
// 0: the system is not one that the product types describe.
int GetWindowsProductType();
// The kernel's version: "major.minor - Build patch (Servicepack: 0.0)".
std::string GetWindowsVersionText();

namespace pvl {
// "Serial Number: " text of a volume serial: the first and the last four of
// its "%X" digits, joined by "-".
std::string FormatVolumeSerial(uint32_t serial);
// The lines of GetCDDriveInfoHtml for the given drive names.
std::string CDDriveInfoHtml(const std::vector<std::string>& drives);
}  // namespace pvl
