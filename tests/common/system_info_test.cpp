/*
 * Tests the system information texts: processor details from an injected CPUID function, volume
 * serial and drive lines, machine values whose form is checked with regular expressions because
 * their numbers vary, special folders resolved from HOME and the user-dirs file, and the lookup of
 * a running client process. The last two tests change HOME, PATH and the working directory and set
 * them back at their end.
 */
#include "common/system_info.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "common/cpu_info.h"
#include "tests/support/temp_dir.h"

namespace {

// Stands in for the CPUID instruction: leaves 0 and 1 get fixed register values, any other leaf
// gets zeros, and every call reports success, so the expected texts below follow from these two
// rows.
bool IntelCpuid(uint32_t leaf, uint32_t, uint32_t regs[4]) {
  static const std::array<uint32_t, 4> kLeaf0 = {1, 0x756E6547u, 0x6C65746Eu, 0x49656E69u};
  static const std::array<uint32_t, 4> kLeaf1 = {0x0683u, 0, 0, 0};
  std::memset(regs, 0, 16);
  if (leaf == 0) std::memcpy(regs, kLeaf0.data(), 16);
  if (leaf == 1) std::memcpy(regs, kLeaf1.data(), 16);
  return true;
}

bool NoCpuid(uint32_t, uint32_t, uint32_t*) { return false; }

TEST(SystemInfo, ProcessorTexts) {
  const CCpuInfo intel(IntelCpuid);
  EXPECT_EQ(GetCpuIdHtml(intel),
            "Vendor ID: GenuineIntel<br>CPU Type ID: 0<br>Family ID: 6<br>Model ID: 8<br>"
            "Stepping Code: 3<br>Brand ID: Pentium\u00ae III (0.18 \u00b5m) With 256 KB On-Die L2 Cache ");
  EXPECT_EQ(GetCpuVendorHtml(intel),
            "Vendor ID: GenuineIntel<br>Brand ID: Pentium\u00ae III (0.18 \u00b5m) With 256 KB On-Die L2 Cache ");
  // Without CPUID, GetCpuIdHtml prefixes its text with Error: while GetCpuVendorHtml does not.
  const CCpuInfo none(NoCpuid);
  EXPECT_EQ(GetCpuIdHtml(none), "Error: CPU does not support CPUID.");
  EXPECT_EQ(GetCpuVendorHtml(none), "CPU does not support CPUID.");
}

TEST(SystemInfo, VolumeSerialAndDriveLines) {
  // The upper 16 bits print as the first four hex digits and the lower 16 as the last four, in
  // capitals.
  EXPECT_EQ(pvl::FormatVolumeSerial(0x1234ABCDu), "Serial Number: 1234-ABCD<br>");
  EXPECT_EQ(pvl::CDDriveInfoHtml({}), "No CD drive found.<br>");
  EXPECT_EQ(pvl::CDDriveInfoHtml({"/dev/sr0"}),
            "Number of CD Drive(s) found: 1<br>CD Drive letter: (/dev/sr0)<br>");
}

TEST(SystemInfo, MachineTextsHaveTheirForms) {
  EXPECT_TRUE(std::regex_match(GetMemoryInfoHtml(),
                               std::regex("Installed RAM: [0-9]+MB<br>Memory Available: [0-9]+KB"
                                          "<br>Precent of used RAM: [0-9]+%")));
  EXPECT_TRUE(std::regex_match(GetFreeMemoryPercent(), std::regex("[0-9]+%")));
  EXPECT_GE(std::atoi(GetProcessorCount().c_str()), 1);
  EXPECT_TRUE(std::regex_match(GetWindowsVersionText(),
                               std::regex("[0-9]+\\.[0-9]+ - Build [0-9]+ \\(Servicepack: 0\\.0\\)")));
  EXPECT_NE(GetWindowsUserName(), "");
  EXPECT_NE(GetWindowsComputerName(), "");
  EXPECT_EQ(GetIEVersionText(), "Cannot extract version number of Internet Explorer");
  EXPECT_EQ(GetDisplayModeHtml(), "Can't enumerate display settings.");
  EXPECT_EQ(GetWindowsProductType(), 0);
  // Disk and address lines depend on the machine, so they are checked only when present.
  const std::string disks = GetHardDiskInfoHtml();
  if (!disks.empty()) {
    EXPECT_NE(disks.find("*** Hard Disk: ("), std::string::npos);
  }
  const std::string ip = GetLocalIpAddress();
  if (!ip.empty()) {
    EXPECT_TRUE(std::regex_match(ip, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")));
  }
}

TEST(SystemInfo, SpecialFolders) {
  pvl::test::TempDir dir;
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", dir.str().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  // With XDG_CONFIG_HOME unset, folder names come from $HOME/.config/user-dirs.dirs, where $HOME
  // is expanded.
  std::filesystem::create_directories(dir.path() / ".config");
  dir.write(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(GetSpecialFolder(CSIDL_PROFILE), dir.str());
  EXPECT_EQ(GetSpecialFolder(CSIDL_MYPICTURES), dir.str() + "/Bilder");
  // Documents is not listed in the file, so it comes back as HOME plus Documents; a known id with
  // no folder and an unknown id both give the not-found text.
  EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), dir.str() + "/Documents");
  EXPECT_EQ(GetSpecialFolder(CSIDL_COOKIES), "Folder not found.");
  EXPECT_EQ(GetSpecialFolder(0x7777), "Folder not found.");
  ::setenv("HOME", savedHome.c_str(), 1);
}

// A running client (a process of this user named like the client's command)
// is found only when a NOTES.INI names the installation.
TEST(SystemInfo, NoNotesIniMeansNoClientLookup) {
  pvl::test::TempDir dir;
  const std::filesystem::path client = dir.path() / "notes";
  // A copy of sleep named notes gives a process of this user with the client's command name that
  // lives long enough for the checks.
  std::filesystem::copy_file("/bin/sleep", client);
  char* const argv[] = {const_cast<char*>("notes"), const_cast<char*>("600"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, client.c_str(), nullptr, nullptr, argv, environ), 0);
  // The new process carries the client's command name once it has started
  // (waited for up to a minute, only against a hang).
  for (int i = 0; i < 6000; ++i) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    if (std::getline(comm, command) && command == "notes") break;
    ::usleep(10000);
  }

  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", dir.str().c_str(), 1);
  ::unsetenv("PICTAVEL_NOTES_INI");
  // Even with the working directory and PATH both set to the temp directory, the running copy is
  // not reported without a notes.ini; an explicit path counts even before that file exists, and so
  // does the environment variable once it names one.
  EXPECT_EQ(IsNotesClientRunning(""), 0);
  EXPECT_NE(IsNotesClientRunning(dir.str() + "/notes.ini"), 0);
  dir.write("notes.ini", "[Notes]\n");
  ::setenv("PICTAVEL_NOTES_INI", (dir.str() + "/notes.ini").c_str(), 1);
  EXPECT_NE(IsNotesClientRunning(""), 0);
  ::unsetenv("PICTAVEL_NOTES_INI");
  ::setenv("PATH", savedPath.c_str(), 1);
  std::filesystem::current_path(cwd);

  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
