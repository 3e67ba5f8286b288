/*
 * Checks the platform's output sinks and helpers. While a capture object is alive, debug text and
 * message boxes go to it. Otherwise they go to stderr with controls escaped. It also checks the
 * per-thread last error and its message text, local time fields and the performance counter.
 */
#include <gtest/gtest.h>

#include "platform/win/debug_output.h"
#include "platform/win/last_error.h"
#include "platform/win/local_time.h"
#include "platform/win/message_box.h"

#include <thread>

namespace pvl::win {
namespace {

TEST(Sinks, DebugOutputAndMessageBoxGoToHooksOrStderr) {
  {
    // Both captures last only to the end of this block, and nothing reaches stderr while they do.
    DebugOutputCapture debug;
    MessageBoxCapture boxes;
    OutputDebugText("trace 1");
    EXPECT_EQ(ShowMessageBox("Pictavel", "went wrong"), 1);
    EXPECT_EQ(debug.texts(), std::vector<std::string>{"trace 1"});
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].first, "Pictavel");
    EXPECT_EQ(boxes.boxes()[0].second, "went wrong");
  }
  // With the variable unset, debug text is dropped, while message boxes still reach stderr as
  // "title: text".
  unsetenv("PICTAVEL_DEBUG_OUTPUT");
  testing::internal::CaptureStderr();
  OutputDebugText("dropped");
  ShowMessageBox("Pictavel", "line 1\r\nline 2");
  // A file name's escape sequences, DEL and C1 controls reach the
  // terminal as text.
  ShowMessageBox("Pictavel", "file 'a\x1b[2K\x7f\xc2\x9b\tb.jpg'");
  setenv("PICTAVEL_DEBUG_OUTPUT", "1", 1);
  OutputDebugText("shown");
  // The text's own trailing newline ends the line, so no second one is added, while the ESC in the
  // middle is escaped.
  OutputDebugText("a\x1b[1Ab\n");
  unsetenv("PICTAVEL_DEBUG_OUTPUT");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Pictavel: line 1  line 2\n"
            "Pictavel: file 'a\\x1B[2K\\x7F\\xC2\\x9B\\tb.jpg'\n"
            "shown\na\\x1B[1Ab\n");
}

TEST(LastError, IsPerThreadAndHasText) {
  SetLastError(2);
  // A new thread starts at 0, and its SetLastError(5) leaves this thread's 2 alone.
  std::thread([] { EXPECT_EQ(GetLastError(), 0u); SetLastError(5); }).join();
  EXPECT_EQ(GetLastError(), 2u);
  EXPECT_EQ(ErrorMessageText(2), "No such file or directory");
}

TEST(LocalTime, FieldsAndMonotonicCounter) {
  SystemTime t = GetLocalTime();
  EXPECT_GE(t.year, 2020);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_LT(t.milliseconds, 1000);
  uint64_t a = QueryPerformanceCounter();
  uint64_t b = QueryPerformanceCounter();
  EXPECT_LE(a, b);
  // A frequency of 1e9 per second means the counter ticks in nanoseconds.
  EXPECT_EQ(QueryPerformanceFrequency(), 1000000000u);
  setenv("TZ", "UTC", 1);
  tzset();
  // With TZ at UTC, 86400 + 3661 seconds is one day plus 1 h 1 min 1 s, i.e. 2 January 1970
  // 01:01:01, and 250000000 ns gives 250 ms.
  SystemTime epoch = LocalTimeOf(86400 + 3661, 250000000);
  EXPECT_EQ(epoch.year, 1970);
  EXPECT_EQ(epoch.day, 2);
  EXPECT_EQ(epoch.day_of_week, 5);  // Friday
  EXPECT_EQ(epoch.hour, 1);
  EXPECT_EQ(epoch.minute, 1);
  EXPECT_EQ(epoch.second, 1);
  EXPECT_EQ(epoch.milliseconds, 250);
}

}  // namespace
}  // namespace pvl::win
