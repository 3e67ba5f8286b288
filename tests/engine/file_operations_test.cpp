// The pieces behind the file-operation exports: the format table, target
// names, the exports' own option reading, copies and moves.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "engine/export_options.h"
#include "engine/file_transfer.h"
#include "engine/format_table.h"
#include "engine/notes_kit_type.h"
#include "engine/option_language.h"
#include "engine/target_file_name.h"
#include "image/image_object.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Walks public numbers 0 through 27. Each must give a real internal code, no two may give the same
// code, and each code must map back to its own number, so the two tables are inverse. 28 and
// negative numbers give kNone, and unknown codes give -1.
TEST(FormatTable, PublicNumbersAndInternalCodesAreInverse) {
  std::set<int32_t> codes;
  for (int32_t number = 0; number < 28; ++number) {
    const int32_t code = InternalFormatFromPublic(number);
    EXPECT_NE(code, CImageObject::kNone) << number;
    EXPECT_TRUE(codes.insert(code).second) << number;
    EXPECT_EQ(PublicFormatFromInternal(code), number);
  }
  EXPECT_EQ(InternalFormatFromPublic(1), CImageObject::kJpg8);
  EXPECT_EQ(InternalFormatFromPublic(20), CImageObject::kPcd);
  EXPECT_EQ(InternalFormatFromPublic(21), CImageObject::kGif);
  EXPECT_EQ(InternalFormatFromPublic(28), CImageObject::kNone);
  EXPECT_EQ(InternalFormatFromPublic(-1), CImageObject::kNone);
  EXPECT_EQ(PublicFormatFromInternal(CImageObject::kNone), -1);
  EXPECT_EQ(PublicFormatFromInternal(-5), -1);
}

// The map is cleared first, so OLD is gone. Keys are trimmed and upper-cased, and a later
// duplicate wins (ROTATE ends as 10). Entries with no colon or an empty value are dropped. &colon;
// and &semicolon; decode without splitting the entry, and "::" becomes one colon.
TEST(ParseOptionString, SplitsAndUnescapesLikeTheOptionParserWithoutItsExtras) {
  std::map<std::string, std::string> map{{"OLD", "x"}};
  ParseOptionString(" deleteSourceFile : yes ;Rotate:90;Rotate:10;NOVALUE;Path:a&colon;b&semicolon;c::d;empty:", map);
  EXPECT_EQ(map, (std::map<std::string, std::string>{
                     {"DELETESOURCEFILE", "yes"}, {"ROTATE", "10"}, {"PATH", "a:b;c:d"}}));
}

// Each name is escaped and placed after another entry. It must parse back to exactly two entries
// with the name unchanged, including names holding ";", "&", "::" or text that already looks like
// an escape.
TEST(EscapeOptionValue, AFileNameReadsBackUnchangedAsOneEntry) {
  for (const std::string name : {"/out/a.jpg", "/out/x;ROTATE:90.jpg", "/out/a&b.jpg", "/out/a&lt;b.jpg",
                                 "/out/&amp;.jpg", "/out/a::b.jpg", "/out/q&colon.jpg"}) {
    std::map<std::string, std::string> map;
    // The first entry carries bare escape-like text, so a size of 2 shows that the escaped name
    // stayed in an entry of its own.
    ParseOptionString("FLIP:H &lt ;ProcessImage:" + pvl::engine::EscapeOptionValue(name), map);
    EXPECT_EQ(map.size(), 2u) << name;
    EXPECT_EQ(map["PROCESSIMAGE"], name);
  }
}

// A bare target is placed in the source's folder, and $(...) variables fill from the source's
// name. SKIPLEADINGNUMBERSINFILENAME:0 strips "07-" while 1 keeps it, whatever the key's case. An
// empty target stays empty.
TEST(ComposeTargetFileName, PlacesBareNamesFillsVariablesAndCreatesFolders) {
  pvl::test::TempDir dir;
  const std::string source = dir.write("07-Beach.jpg", "x");
  fs::create_directories(dir.file("at:12"));
  const std::string odd = dir.write("at:12/a:b?<c>.jpg", "x");
  // Text a variable puts in is made valid: the name part of "a:b?<c>.jpg" becomes "a-b-(c)", with
  // ':' and '?' turned to '-' and '<' '>' turned to '(' ')'. The source's folder "at:12" keeps its
  // colon.
  const struct {
    const std::string& source;
    const char* target;
    const char* options;
    std::string expected;
  } cases[] = {
      {source, "copy.jpg", "", dir.file("copy.jpg")},
      {source, "$(ORIGINAL_IMG_FILENAMEONLY)-b.png", "", dir.file("07-Beach-b.png")},
      {source, "$(ORIGINAL_IMG_FILENAMEONLY).png", "SKIPLEADINGNUMBERSINFILENAME:0", dir.file("Beach.png")},
      {source, "$(ORIGINAL_IMG_FILENAMEONLY).png", "skipleadingnumbersinfilename:1", dir.file("07-Beach.png")},
      {source, "$(ORIGINAL_IMG_FILEEXT)", "", dir.file("jpg")},
      {source, "", "", ""},
      // The caller's text stays exactly as written; the text a variable
      // puts in is made a valid name, except the source's own folder.
      {odd, "x:\\\"|?\t.jpg", "", dir.file("at:12/x:\\\"|?\t.jpg")},
      {odd, "$(ORIGINAL_IMG_FILENAMEONLY) y:z.png", "", dir.file("at:12/a-b-(c) y:z.png")},
      {odd, "/$(ORIGINAL_IMG_PATH)/$(ORIGINAL_IMG_FILENAME)", "", dir.file("at:12/a-b-(c).jpg")},
      {odd, "$(ORIGINAL_IMG_FULLPATH).png", "", odd + ".png"},
  };
  // ComposeTargetFileName rewrites the target in place, so each case starts from a fresh copy of
  // its text.
  for (const auto& c : cases) {
    std::string target = c.target;
    ComposeTargetFileName(c.source, c.options, target);
    EXPECT_EQ(target, c.expected) << c.target << " " << c.options;
  }

  // A full target is used as given, its folders created.
  std::string full = dir.file("new/de<ep:/out?.jpg");
  // The full path keeps its '<', ':' and '?' verbatim, and the folder "new/de<ep:" is created on
  // the way.
  ComposeTargetFileName(source, "", full);
  EXPECT_EQ(full, dir.file("new/de<ep:/out?.jpg"));
  EXPECT_TRUE(fs::is_directory(dir.file("new/de<ep:")));

  // A relative source names no folder: the bare name stays as it is.
  std::string bare = "copy.jpg";
  ComposeTargetFileName("pics/a.jpg", "", bare);
  EXPECT_EQ(bare, "copy.jpg");

  // A web source: filled in, but neither placed nor made valid.
  std::string web = "$(ORIGINAL_IMG_FILEEXT)|x.jpg";
  ComposeTargetFileName("http://example.invalid/a/b.png", "", web);
  EXPECT_EQ(web, "png|x.jpg");
}

// CopyFileReplacing and MoveFileReplacing return 0 on success or an errno value as uint32_t. The
// cases below check both the code and what is left on disk.
TEST(FileTransfer, CopyAndMoveReplaceTheTargetOnlyWhenTheNewFileIsThere) {
  pvl::test::TempDir dir;
  const std::string source = dir.write("s.bin", "source bytes");
  const std::string target = dir.write("t.bin", "old");
  ::chmod(source.c_str(), 0640);
  ::chmod(target.c_str(), 0600);

  // A new file gets the source's mode; a replaced one keeps its own.
  EXPECT_EQ(pvl::engine::CopyFileReplacing(source, dir.file("n.bin")), 0u);
  // Masking with perms::all compares only the nine permission bits.
  EXPECT_EQ(fs::status(dir.file("n.bin")).permissions() & fs::perms::all, fs::perms(0640));
  fs::remove(dir.file("n.bin"));
  EXPECT_EQ(pvl::engine::CopyFileReplacing(source, target), 0u);
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "source bytes");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));
  // Copying a file onto itself is refused with EEXIST. A missing source gives ENOENT, and the
  // target keeps the bytes it had.
  EXPECT_EQ(pvl::engine::CopyFileReplacing(source, source), static_cast<uint32_t>(EEXIST));
  EXPECT_EQ(pvl::engine::CopyFileReplacing(dir.file("none"), target), static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "source bytes");
  // Into a folder that does not exist: the source stays.
  EXPECT_NE(pvl::engine::MoveFileReplacing(source, dir.file("no/such/t.bin")), 0u);
  EXPECT_TRUE(fs::exists(source));

  // A folder, or a link to one, is no file to replace: both stay.
  fs::create_directory(dir.file("d"));
  // The link's target "d" resolves relative to the link's own folder.
  fs::create_directory_symlink("d", dir.file("ld"));
  for (const char* folder : {"d", "ld"}) {
    EXPECT_EQ(pvl::engine::MoveFileReplacing(source, dir.file(folder)), static_cast<uint32_t>(EISDIR)) << folder;
    EXPECT_EQ(pvl::engine::CopyFileReplacing(source, dir.file(folder)), static_cast<uint32_t>(EISDIR)) << folder;
  }
  // After the refusals, the link must still be a link, the folder still empty and the source
  // unchanged.
  EXPECT_TRUE(fs::is_symlink(dir.file("ld")));
  EXPECT_TRUE(fs::is_empty(dir.file("d")));
  EXPECT_EQ(pvl::test::ReadFileBytes(source), "source bytes");

  // The temporary copies leave nothing behind.
  std::set<std::string> names;
  // n.bin was removed above, so any name beyond these four would be a temporary file left behind.
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"s.bin", "t.bin", "d", "ld"}));
}

// The move must cross devices, so the test checks the end state: the source is gone and the target
// holds its bytes.
TEST(FileTransfer, MoveAcrossFileSystemsCopiesSyncsAndThenRemovesTheSource) {
  // /dev/shm is a memory file system on Linux, apart from the build's.
  std::string other = "/dev/shm/pvltest-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, which is why other is a mutable string passed by data().
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(other.data()) == nullptr) GTEST_SKIP() << "no second file system";
  pvl::test::TempDir dir;
  struct stat a, b;
  // Equal st_dev means the same file system. The test then skips, after removing the folder it
  // made.
  if (::stat(dir.str().c_str(), &a) != 0 || ::stat(other.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "same file system";
  }
  const std::string source = dir.write("m.bin", "moving");
  const std::string target = other + "/m.bin";
  EXPECT_EQ(pvl::engine::MoveFileReplacing(source, target), 0u);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "moving");
  fs::remove_all(other);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // its shadow memory needs more address space than any limit
#else
constexpr bool kSanitized = false;
#endif

// The process's address space in bytes, as the kernel counts it.
uint64_t AddressSpace() {
  // VmSize is reported in kB, hence the factor of 1024. If the line is missing the result is 0,
  // and the limit becomes just 64 MB.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

TEST(FileTransfer, CopyAndMoveAFileLargerThanTheirAddressSpaceLimit) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit cannot hold under AddressSanitizer";
  std::string other = "/dev/shm/pvltest-XXXXXX";
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(other.data()) == nullptr) GTEST_SKIP() << "no second file system";
  pvl::test::TempDir dir;
  // The child may grow by 64 MB; the file is larger than all it may hold.
  const uint64_t limit = AddressSpace() + (uint64_t{64} << 20);
  const uint64_t size = limit + (uint64_t{32} << 20);
  const std::string source = dir.file("big.bin");
  {
    std::ofstream out(source, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (uint64_t at = 0; at < size; at += block.size()) {
      block[0] = static_cast<char>(at >> 20);  // every block differs a little
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  // The limit is set only in a forked child, so the test process keeps its own address space. Exit
  // codes 10, 11 and 12 show which step failed, and _exit skips the child's static destructors.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit cap{limit, limit};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(10);
    if (pvl::engine::CopyFileReplacing(source, dir.file("copy.bin")) != 0) ::_exit(11);
    if (pvl::engine::MoveFileReplacing(dir.file("copy.bin"), other + "/moved.bin") != 0) ::_exit(12);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(dir.file("copy.bin")));
  EXPECT_EQ(fs::file_size(other + "/moved.bin"), fs::file_size(source));
  // cmp -s exits 0 only when the files are byte-for-byte equal. The size check before it gives a
  // clearer message when the lengths differ.
  EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + other + "/moved.bin'").c_str()), 0);
  fs::remove_all(other);
}

// The environment variable points the reader at the ini file. KitType=2 is read as 2, and a file
// without the key gives 1. The file is rewritten between calls, so the second result shows the
// file is read again. The variable's previous value is restored afterwards.
TEST(NotesKitType, ReadFromNotesIniOrOne) {
  pvl::test::TempDir dir;
  const char* old = std::getenv("PICTAVEL_NOTES_INI");
  const std::string previous = old ? old : "";
  const std::string ini = dir.write("Notes.Ini", "[Notes]\r\nKitType=2\r\n");
  ::setenv("PICTAVEL_NOTES_INI", ini.c_str(), 1);
  EXPECT_EQ(GetNotesKitType(), 2);
  dir.write("Notes.Ini", "[Notes]\r\nDirectory=/x\r\n");
  EXPECT_EQ(GetNotesKitType(), 1);
  if (old)
    ::setenv("PICTAVEL_NOTES_INI", previous.c_str(), 1);
  else
    ::unsetenv("PICTAVEL_NOTES_INI");
}

}  // namespace
