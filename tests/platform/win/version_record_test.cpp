/*
 * Checks that version records are read from executables: the test program's own numbers and string
 * entries, files that have no record, and records rejected by the parser.
 */
#include "platform/win/version_record.h"

#include <gtest/gtest.h>

#include "platform/win/path.h"
#include "tests/support/temp_dir.h"

namespace pvl::win {
namespace {

TEST(VersionRecord, ReadFromTheProgramFile) {
  auto record = ReadVersionRecord(ProgramPath());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->file_version, (std::array<uint16_t, 4>{1, 9, 0, 1284}));
  EXPECT_EQ(record->product_version, record->file_version);
  EXPECT_EQ(record->language, 0x0409);
  EXPECT_EQ(record->code_page, 0x04B0);
  EXPECT_EQ(record->Text("FileVersion"), "1, 9, 0, 1284");
  EXPECT_EQ(record->Text("OriginalFilename"), "platform_win_tests");
  EXPECT_EQ(record->Text("ProductName"), "Pictavel \"test\"");
  EXPECT_EQ(record->Text("FileDescription"), "platform tests");
  // Text returns an empty optional for a name the record does not hold.
  EXPECT_FALSE(record->Text("CompanyName"));
}

TEST(VersionRecord, FilesWithoutARecord) {
  test::TempDir dir;
  EXPECT_FALSE(ReadVersionRecord(dir.write("text.txt", "not an ELF file")));
  EXPECT_FALSE(ReadVersionRecord(dir.write("short", "\x7f" "ELF")));
  EXPECT_FALSE(ReadVersionRecord(dir.file("missing")));
  EXPECT_FALSE(ReadVersionRecord("/bin/sh"));  // ELF, no record
}

TEST(VersionRecord, MalformedRecordsAreRejected) {
  // The record built here is 40 bytes: 8 of magic, 4 of size, 20 zero bytes, then "A\0B\0" and
  // four more zero bytes ending the pairs.
  std::string good("PVLVERS\0", 8);
  good += std::string("\x28\0\0\0", 4);  // size 40
  good += std::string(20, '\0');
  good += std::string("A\0B\0\0\0\0\0", 8);
  ASSERT_TRUE(ParseVersionRecord(good));
  EXPECT_EQ(ParseVersionRecord(good)->Text("A"), "B");
  std::string too_big = good;
  // 0x60 is 96, more than the 40 bytes present.
  too_big[8] = '\x60';
  EXPECT_FALSE(ParseVersionRecord(too_big));
  std::string unterminated = good.substr(0, 34);
  // The size now matches the 34 bytes kept, so only the cut after "A\0", which loses the value and
  // its terminator, can cause the rejection.
  unterminated[8] = 34;
  EXPECT_FALSE(ParseVersionRecord(unterminated));
}

}  // namespace
}  // namespace pvl::win
