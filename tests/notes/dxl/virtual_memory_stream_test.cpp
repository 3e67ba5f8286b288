/*
 * Tests CVirtualMemoryStream, an IStream-style stream whose data lives in a reserved block of
 * pages. Writes commit only the pages they touch, and when the reservation runs out the data moves
 * to a larger block. The fixture starts each test with an empty stream and skips on systems whose
 * page size is not 4096, because every expected page and byte count is a multiple of 4096. The
 * tests also cover reading and seeking with clamping at both ends, shrinking, resetting with or
 * without keeping memory, the interface methods, and reference counting down to deletion.
 */
#include "notes/dxl/virtual_memory_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MemoryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every count in these tests assumes 4096-byte pages, so on other systems the whole test is
    // skipped rather than failed.
    if (stream.GetPageSize() != 4096) {
      GTEST_SKIP() << "the counts below assume 4096-byte pages";
    }
  }
  // Returns the stream's HRESULT unchanged so callers can assert on it; the written count is only
  // checked when the write succeeded.
  HRESULT WriteBytes(size_t count, char fill) {
    std::vector<char> bytes(count, fill);
    uint32_t written = 0;
    HRESULT hr = stream.Write(bytes.data(), static_cast<uint32_t>(count), &written);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(written, count);
    }
    return hr;
  }
  // An initial size of 0 means no block exists before the first write, which is why GetBuffer
  // starts out null.
  CVirtualMemoryStream stream{0, 4096, nullptr};
};

TEST_F(MemoryStreamTest, GrowsByPagesAndMovesToLargerReservations) {
  EXPECT_EQ(stream.GetBuffer(), nullptr);
  ASSERT_EQ(WriteBytes(10, 'a'), S_OK);
  // A 10-byte first write reserves two pages but commits only the one page it touches, so the
  // reservation runs one page ahead.
  EXPECT_EQ(stream.GetReservedPages(), 2u);
  EXPECT_EQ(stream.GetCommittedBytes(), 4096u);
  EXPECT_EQ(stream.GetSize(), 10u);
  uint8_t* first = stream.GetBuffer();

  ASSERT_EQ(WriteBytes(5000, 'b'), S_OK);
  // The 5010 bytes now reach a second page, which is committed inside the existing two-page
  // reservation, so the address does not change.
  EXPECT_EQ(stream.GetBuffer(), first);  // same block
  EXPECT_EQ(stream.GetCommittedBytes(), 8192u);
  EXPECT_EQ(stream.GetSize(), 5010u);

  ASSERT_EQ(WriteBytes(4000, 'c'), S_OK);
  // The 9010 bytes need a third page, beyond the two reserved; the stream takes a new four-page
  // block and commits three pages (3 × 4096 = 12288).
  EXPECT_EQ(stream.GetReservedPages(), 4u);  // 16384 bytes
  EXPECT_EQ(stream.GetCommittedBytes(), 12288u);
  EXPECT_EQ(stream.GetSize(), 9010u);

  // The content survived the move.
  std::string text(reinterpret_cast<const char*>(stream.GetBuffer()), 9010);
  EXPECT_EQ(text, std::string(10, 'a') + std::string(5000, 'b') + std::string(4000, 'c'));
}

TEST_F(MemoryStreamTest, ALongRunOfWritesKeepsEveryByteAndTheStepCounts) {
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    // Each piece is 998 to 1001 bytes (the index digits plus 997 letters), so 3000 pieces take the
    // stream to about 3 MB and through many reservation moves.
    std::string piece = std::to_string(i) + std::string(997, static_cast<char>('a' + i % 26));
    // A null written-count pointer is accepted.
    ASSERT_EQ(stream.Write(piece.data(), static_cast<uint32_t>(piece.size()), nullptr), S_OK);
    expected += piece;
    // The reservation runs at most one step ahead of the committed pages.
    ASSERT_LE(stream.GetCommittedPages(), stream.GetReservedPages());
    ASSERT_LE(stream.GetReservedPages(), stream.GetCommittedPages() + 1);
  }
  EXPECT_EQ(stream.GetSize(), expected.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetBuffer()), expected.size()), expected);
}

TEST_F(MemoryStreamTest, ReadSeekAndTheEndOfTheData) {
  ASSERT_EQ(stream.Write("hello world", 11, nullptr), S_OK);
  uint64_t pos = 99;
  // The 99 sentinel shows that Seek really writes the new position.
  ASSERT_EQ(stream.Seek(0, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos, 0u);
  char buffer[32] = {};
  uint32_t read = 0;
  EXPECT_EQ(stream.Read(buffer, 5, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), "hello");
  // Asking past the end still returns S_OK, with only the six remaining bytes.
  EXPECT_EQ(stream.Read(buffer, 100, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), " world");
  // At the end a read returns S_FALSE with zero bytes, unlike the short but successful read before
  // it.
  EXPECT_EQ(stream.Read(buffer, 10, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream.Read(nullptr, 10, &read), STG_E_INVALIDPOINTER);

  // Positions clamp to 0..11, the data size. From 5: CUR −100 gives 0, CUR +3 gives 8, CUR +100
  // gives 11, and END −4 gives 7. A negative SET target lands at 11, not 0.
  struct Case {
    uint64_t from;
    int64_t move;
    uint32_t origin;
    uint64_t expected;
  } cases[] = {
      {5, -100, STREAM_SEEK_CUR, 0}, {5, 3, STREAM_SEEK_CUR, 8},  {5, 100, STREAM_SEEK_CUR, 11},
      {5, 100, STREAM_SEEK_SET, 11}, {5, -1, STREAM_SEEK_SET, 11}, {5, -4, STREAM_SEEK_END, 7},
      {5, -40, STREAM_SEEK_END, 0},  {5, 2, STREAM_SEEK_END, 11},
  };
  for (const auto& c : cases) {
    stream.Seek(static_cast<int64_t>(c.from), STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(stream.Seek(c.move, c.origin, &pos), S_OK);
    EXPECT_EQ(pos, c.expected) << "from " << c.from << " move " << c.move << " origin " << c.origin;
  }
  stream.Seek(4, STREAM_SEEK_SET, nullptr);
  // An unknown origin fails and leaves the position where it was (4).
  EXPECT_EQ(stream.Seek(1, 7, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream.GetPosition(), 4u);
}

TEST_F(MemoryStreamTest, ShrinkingKeepsPositionButReadsNothingBeyondTheData) {
  ASSERT_EQ(WriteBytes(9000, 'x'), S_OK);
  // Both 9000 and 8500 round up to three 4096-byte pages.
  ASSERT_EQ(stream.SetSize(8500), S_OK);  // same page count: nothing changes
  EXPECT_EQ(stream.GetSize(), 9000u);
  // 100 bytes fit in one page, so two pages are released while the position stays at 9000, beyond
  // the data.
  ASSERT_EQ(stream.SetSize(100), S_OK);
  EXPECT_EQ(stream.GetSize(), 100u);
  EXPECT_EQ(stream.GetCommittedBytes(), 4096u);
  EXPECT_EQ(stream.GetPosition(), 9000u);
  char buffer[16];
  // The preset 7 shows that Read overwrites the count with 0.
  uint32_t read = 7;
  EXPECT_EQ(stream.Read(buffer, sizeof buffer, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  // Writing there grows the stream again.
  ASSERT_EQ(stream.Write("y", 1, nullptr), S_OK);
  // A write at position 9000 sets the size to that position plus one.
  EXPECT_EQ(stream.GetSize(), 9001u);
}

TEST_F(MemoryStreamTest, ResetKeepsOrFreesTheMemory) {
  ASSERT_EQ(WriteBytes(5000, 'x'), S_OK);
  // Keeping the memory leaves both committed pages (8192 bytes) in place for reuse, while size and
  // position return to 0.
  ASSERT_EQ(stream.Reset(0, true), S_OK);
  EXPECT_EQ(stream.GetSize(), 0u);
  EXPECT_EQ(stream.GetPosition(), 0u);
  EXPECT_EQ(stream.GetCommittedBytes(), 8192u);
  ASSERT_EQ(stream.WriteByte('A'), S_OK);
  // WriteWord stores the low byte first: 0x4342 gives 'B' and then 'C', after the 'A'.
  ASSERT_EQ(stream.WriteWord(0x4342), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetBuffer()), 3), "ABC");

  // Passing false releases the block entirely: no buffer, no reserved pages, nothing committed.
  ASSERT_EQ(stream.Reset(0, false), S_OK);
  EXPECT_EQ(stream.GetBuffer(), nullptr);
  EXPECT_EQ(stream.GetReservedPages(), 0u);
  EXPECT_EQ(stream.GetCommittedBytes(), 0u);
}

TEST_F(MemoryStreamTest, InterfaceRequestsStatAndUnimplementedSlots) {
  void* out = reinterpret_cast<void*>(1);
  // A refused request also nulls the out pointer, which was preset to 1 to show this.
  EXPECT_EQ(stream.QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(stream.QueryInterface(IID_IStream, &out), S_OK);
  EXPECT_EQ(out, static_cast<IStream*>(&stream));
  // A fresh heap stream's first AddRef returns 1, so the stream starts at zero references and this
  // count of 1 comes from the successful QueryInterface.
  EXPECT_EQ(stream.GetRefCount(), 1);
  EXPECT_EQ(stream.AddRef(), 2u);

  ASSERT_EQ(stream.Write("abc", 3, nullptr), S_OK);
  STATSTG stat;
  ASSERT_EQ(stream.Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.cbSize, 3u);
  EXPECT_EQ(stat.grfMode, STGM_SIMPLE);
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_TRUE(stat.clsid == IID_IStream);
  // Only checks that some modification time was filled in.
  EXPECT_NE(stat.mtime.dwHighDateTime, 0u);

  // Commit, Revert and Clone are not implemented and report E_NOTIMPL.
  EXPECT_EQ(stream.Commit(0), E_NOTIMPL);
  EXPECT_EQ(stream.Revert(), E_NOTIMPL);
  IStream* clone = nullptr;
  EXPECT_EQ(stream.Clone(&clone), E_NOTIMPL);
}

TEST(MemoryStream, ReleaseDeletesAtZeroAndInitialReservation) {
  auto* stream = new CVirtualMemoryStream(10000, 4096, nullptr);
  if (stream->GetPageSize() == 4096) {
    // 10000 / 4096 = 2 in integer division, plus 1 gives 3 pages (12288 bytes), reserved at
    // construction before any write.
    EXPECT_EQ(stream->GetReservedPages(), 3u);  // (10000 / 4096 + 1) * 4096 bytes
    EXPECT_NE(stream->GetBuffer(), nullptr);
  }
  EXPECT_EQ(stream->AddRef(), 1u);
  // At zero references Release deletes the object, so the pointer must not be used afterwards.
  EXPECT_EQ(stream->Release(), 0u);  // deleted; a leak checker would see otherwise
}

}  // namespace
