/*
 * Gathers machine facts from POSIX calls, /proc, /sys and the XDG environment and renders them as
 * short texts, most with "<br>" breaks. Home, EnvOr and UserDir resolve folders; ReadMemory and
 * MemoryLoad feed both memory texts; the mount table and statvfs feed the disk blocks. Facts with
 * no source here come back as fixed texts. Failures give a fixed message or an empty string rather
 * than an error code.
 */
#include "common/system_info.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <mntent.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "common/cpu_info.h"
#include "common/number_text.h"
#include "platform/win/search_path.h"
#include "platform/win/system_folders.h"

namespace {

// An empty variable counts as unset, so XDG_CONFIG_HOME set to nothing still gives the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::string Home() {
  // HOME comes first, then the password entry. With neither, the result is empty and paths built
  // from it start at "/", such as "/.config".
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return std::string();
}

// A folder of the user's XDG user-dirs file ("XDG_PICTURES_DIR" ...), else
// the usual name under the home folder.
std::string UserDir(const std::string& key, const std::string& fallbackName) {
  const std::string home = Home();
  std::ifstream file(EnvOr("XDG_CONFIG_HOME", home + "/.config") + "/user-dirs.dirs");
  // A missing file gives no lines and so the fallback. The prefix is compared first, so back() is
  // never called on an empty line.
  for (std::string line; std::getline(file, line);) {
    const std::string prefix = "XDG_" + key + "_DIR=\"";
    if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // "$HOME/Pictures" becomes the home folder plus "/Pictures". Only absolute results are taken;
    // other lines are skipped.
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return home + "/" + fallbackName;
}

struct MountCloser {
  void operator()(FILE* file) const { ::endmntent(file); }
};

bool IsOpticalFileSystem(const std::string& type) { return type == "iso9660" || type == "udf"; }

bool ReadMemory(uint64_t& total, uint64_t& available) {
  std::ifstream meminfo("/proc/meminfo");
  total = available = 0;
  bool haveAvailable = false;
  // Each line is read as a key and a number in kB, and the rest of the line is skipped; total and
  // available stay 0 for keys not found.
  for (std::string key; meminfo >> key;) {
    uint64_t kb = 0;
    meminfo >> kb;
    if (key == "MemTotal:") total = kb * 1024;
    if (key == "MemAvailable:") available = kb * 1024, haveAvailable = true;
    meminfo.ignore(256, '\n');
  }
  // Tells whether both values were found; callers ignore it and format whatever was read.
  return total > 0 && haveAvailable;
}

int MemoryLoad(uint64_t total, uint64_t available) {
  // The used share: a total of 8 GiB with 2 GiB available gives 6 * 100 / 8 = 75. min keeps the
  // difference from wrapping, and a zero total gives 0.
  return total == 0 ? 0 : static_cast<int>((total - std::min(total, available)) * 100 / total);
}

bool IsNotesClientCommand(const std::string& command) {
  return command == "notes" || command == "notes2" || command == "nlnotes";
}

}  // namespace

namespace pvl {

std::string FormatVolumeSerial(uint32_t serial) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", serial);
  const std::string digits = hex;
  // 0x1234ABCD gives "1234-ABCD". With four or fewer digits both halves are the whole text, so
  // 0xABC gives "ABC-ABC".
  const std::string last = digits.size() > 4 ? digits.substr(digits.size() - 4) : digits;
  return "Serial Number: " + digits.substr(0, 4) + "-" + last + "<br>";
}

std::string CDDriveInfoHtml(const std::vector<std::string>& drives) {
  std::string head;
  if (drives.empty()) {
    head = "No CD drive found.<br>";
  } else {
    FormatString(head, "Number of CD Drive(s) found: %d<br>", static_cast<int>(drives.size()));
  }
  for (const std::string& drive : drives) head += "CD Drive letter: (" + drive + ")<br>";
  return head;
}

}  // namespace pvl

int32_t IsNotesClientRunning(const std::string& notesIniPath) {
  // A given path only skips this lookup and is otherwise unused.
  if (notesIniPath.empty() && pvl::win::FindNotesIni().empty()) return 0;
  // Which of the client's window kinds it shows does not matter here: a
  // client is a process of this user with the client's command name.
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return 0;
  const uid_t me = ::getuid();
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string name = entry->d_name;
    // Only the all-digit entries of /proc are processes; the others are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info {};
    // Processes of other users, and those that end before stat, are skipped.
    if (::stat(("/proc/" + name).c_str(), &info) != 0 || info.st_uid != me) continue;
    std::ifstream comm("/proc/" + name + "/comm");
    std::string command;
    std::getline(comm, command);
    // The name is all digits, so stol succeeds; the first match in directory order wins.
    if (IsNotesClientCommand(command)) return static_cast<int32_t>(std::stol(name));
  }
  return 0;
}

std::string GetIEVersionText() { return "Cannot extract version number of Internet Explorer"; }

std::string GetHardDiskInfoHtml() {
  std::string html;
  std::unique_ptr<FILE, MountCloser> mounts(::setmntent("/proc/self/mounts", "r"));
  if (!mounts) return html;
  while (const mntent* m = ::getmntent(mounts.get())) {
    const std::string device = m->mnt_fsname;
    // Only /dev devices count: loop devices and iso9660 or udf file systems are left out, as are
    // mounts that statvfs cannot read.
    if (device.compare(0, 5, "/dev/") != 0 || device.compare(0, 9, "/dev/loop") == 0 ||
        IsOpticalFileSystem(m->mnt_type)) {
      continue;
    }
    struct statvfs fs {};
    if (::statvfs(m->mnt_dir, &fs) != 0) continue;
    // f_frsize is the unit of the block counts. Used is total less f_bfree, so blocks reserved for
    // root count as used.
    const uint64_t unit = fs.f_frsize;
    const uint64_t total = fs.f_blocks * unit, free = fs.f_bfree * unit;
    std::string block;
    FormatString(block,
                 "*** Hard Disk: (%s) ***<br>Total size: %lld (MB)<br>Used: %lld (MB)<br>"
                 "Free: %lld (MB)<br>",
                 m->mnt_dir, static_cast<long long>(total / 1024 / 1024),
                 static_cast<long long>((total - free) / 1024 / 1024),
                 static_cast<long long>(free / 1024 / 1024));
    html += block;
    // The 64-bit f_fsid is cut to its low 32 bits for the serial text.
    html += pvl::FormatVolumeSerial(static_cast<uint32_t>(fs.f_fsid));
    FormatString(block, "Max of File Length Support: %d<br>File System: %s<br><br>",
                 static_cast<int>(fs.f_namemax), m->mnt_type);
    html += block;
  }
  return html;
}

std::string GetCDDriveInfoHtml() {
  std::vector<std::string> drives;
  if (std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/sys/block"), ::closedir); dir) {
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name.compare(0, 2, "sr") == 0) drives.push_back("/dev/" + name);
    }
  }
  // readdir order is unspecified, so sorting gives a stable list. Without /sys/block the list
  // stays empty and the text says no drive was found.
  std::sort(drives.begin(), drives.end());
  return pvl::CDDriveInfoHtml(drives);
}

std::string GetMemoryInfoHtml() {
  uint64_t total = 0, available = 0;
  ReadMemory(total, available);
  std::string html;
  FormatString(html, "Installed RAM: %lldMB<br>Memory Available: %lldKB<br>Precent of used RAM: %d%%",
               static_cast<long long>(total >> 20), static_cast<long long>(available >> 10),
               MemoryLoad(total, available));
  return html;
}

std::string GetFreeMemoryPercent() {
  uint64_t total = 0, available = 0;
  ReadMemory(total, available);
  std::string text;
  // The free share is 100 less the load: the load of 75 from the example above gives "25%".
  FormatString(text, "%d%%", 100 - MemoryLoad(total, available));
  return text;
}

std::string GetWindowsUserName() {
  passwd pw {};
  passwd* result = nullptr;
  // getpwuid_r keeps the entry's strings in this buffer. An error, a missing entry or an empty
  // name gives the fallback text.
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
      result->pw_name != nullptr && *result->pw_name != '\0') {
    return result->pw_name;
  }
  return "Can't recognize user name.";
}

std::string GetWindowsComputerName() {
  char name[256] = {};
  // One byte less than the buffer is passed, so the zeroed last byte keeps the name terminated
  // even if it is cut.
  if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') return name;
  return "Can't recognize computer name.";
}

// sysconf counts the online processors; its -1 on failure is shown as is.
std::string GetProcessorCount() { return std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)); }

std::string GetCpuSpeedText() { return std::to_string(CCpuInfo().GetClockSpeed()) + " MHz"; }

std::string GetCpuIdHtml(const CCpuInfo& cpu) {
  if (!cpu.HasCpuid()) return "Error: CPU does not support CPUID.";
  return "Vendor ID: " + cpu.GetVendorString() + "<br>CPU Type ID: " + cpu.GetTypeId() +
         "<br>Family ID: " + cpu.GetFamilyId() + "<br>Model ID: " + cpu.GetModelId() +
         "<br>Stepping Code: " + cpu.GetSteppingCode() + "<br>Brand ID: " + cpu.GetModelName();
}

std::string GetCpuIdHtml() { return GetCpuIdHtml(CCpuInfo()); }

std::string GetCpuVendorHtml(const CCpuInfo& cpu) {
  if (!cpu.HasCpuid()) return "CPU does not support CPUID.";
  return "Vendor ID: " + cpu.GetVendorString() + "<br>Brand ID: " + cpu.GetModelName();
}

std::string GetCpuVendorHtml() { return GetCpuVendorHtml(CCpuInfo()); }

std::string GetScreenInfoHtml() { return "Screen resolution: 0x0<br>Width: 0 pixels<br>Height: 0 pixels"; }

std::string GetDisplayModeHtml() { return "Can't enumerate display settings."; }

std::string GetSpecialFolder(int csidl) {
  const std::string home = Home();
  const std::string config = EnvOr("XDG_CONFIG_HOME", home + "/.config");
  const std::string data = EnvOr("XDG_DATA_HOME", home + "/.local/share");
  // The XDG user folders are read from user-dirs.dirs; the rest come from environment values with
  // fallbacks or from fixed system paths. Identifiers without a case, such as CSIDL_FAVORITES or
  // CSIDL_RECENT, give "Folder not found.".
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return UserDir("DESKTOP", "Desktop");
    case CSIDL_PERSONAL: return UserDir("DOCUMENTS", "Documents");
    case CSIDL_MYPICTURES: return UserDir("PICTURES", "Pictures");
    case CSIDL_MYMUSIC: return UserDir("MUSIC", "Music");
    case CSIDL_MYVIDEO: return UserDir("VIDEOS", "Videos");
    case CSIDL_TEMPLATES: return UserDir("TEMPLATES", "Templates");
    case CSIDL_PROFILE: return home;
    case CSIDL_APPDATA: return config;
    case CSIDL_LOCAL_APPDATA: return data;
    case CSIDL_INTERNET_CACHE: return EnvOr("XDG_CACHE_HOME", home + "/.cache");
    case CSIDL_HISTORY: return EnvOr("XDG_STATE_HOME", home + "/.local/state");
    case CSIDL_FONTS: return data + "/fonts";
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: return data + "/applications";
    case CSIDL_STARTUP: return config + "/autostart";
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU: return "/usr/share/applications";
    case CSIDL_COMMON_STARTUP: return "/etc/xdg/autostart";
    case CSIDL_COMMON_APPDATA: return "/usr/share";
    case CSIDL_COMMON_DOCUMENTS: return "/usr/share/doc";
    case CSIDL_WINDOWS: return pvl::win::WindowsDirectory();
    case CSIDL_SYSTEM: return pvl::win::SystemDirectory();
    case CSIDL_PROGRAM_FILES: return "/opt";
    default: return "Folder not found.";
  }
}

std::string GetLocalIpAddress() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return std::string();
  addrinfo hints {};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  // Only IPv4 is asked for, and the first resolved address of the host name is returned; any
  // failure gives an empty string.
  if (::getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) return std::string();
  // Frees the list on every return path after this point.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, ::freeaddrinfo);
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
  if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) return std::string();
  return text;
}

int GetWindowsProductType() { return 0; }

std::string GetWindowsVersionText() {
  utsname name {};
  if (::uname(&name) != 0) return "Unknown build number";
  int major = 0, minor = 0, patch = 0;
  // Major and minor must both parse, and patch stays 0 otherwise. A release of "5.15.0-91" gives
  // "5.15 - Build 0 (Servicepack: 0.0)".
  if (std::sscanf(name.release, "%d.%d.%d", &major, &minor, &patch) < 2) return "Unknown build number";
  std::string text;
  FormatString(text, "%d.%d - Build %d (Servicepack: %d.%d)", major, minor, patch, 0, 0);
  return text;
}
