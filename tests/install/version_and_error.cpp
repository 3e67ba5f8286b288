// An outside C++ program on the installed engine library: reads the
// library's version and, after a copy that must fail, the last error.
//   version_and_error <expected version prefix> <missing file> <target>
#include <qlpvl.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s version missing target\n", argv[0]);
    return 2;
  }
  char text[64] = {};
  const int length = GetPVLVersion(text, static_cast<int>(sizeof text));
  const std::string version(text);
  const std::string numbers = std::to_string(GetPVLMajorVersion()) + "." + std::to_string(GetPVLMinorVersion());
  std::printf("version %s (%d.%d build %d)\n", text, GetPVLMajorVersion(), GetPVLMinorVersion(),
              GetPVLBuildNumber());
  if (length != static_cast<int>(version.size()) || version.rfind(argv[1], 0) != 0 ||
      version.rfind(numbers + ".", 0) != 0) {
    std::fprintf(stderr, "version text '%s' does not match %s and %s\n", text, argv[1], numbers.c_str());
    return 1;
  }

  const int copied = CopyPVLImage(argv[2], argv[3], "");
  char message[256];
  const int number = GetLastPVLError(message, static_cast<int>(sizeof message));
  std::printf("CopyPVLImage returned %d, last error %d: %s\n", copied, number, message);
  char small[8];
  const int again = GetLastPVLError(small, static_cast<int>(sizeof small));
  const std::string cut(small);
  if (copied != 1 || number != 4110 || std::string(message).empty() || again != number || cut.size() != 7 ||
      std::string(message).rfind(cut, 0) != 0) {
    std::fprintf(stderr, "unexpected last error\n");
    return 1;
  }
  return 0;
}
