// CStopwatch measures the processing time of a call on the monotonic
// high-resolution clock. While it runs its count holds the clock's reading
// at the start; once stopped it holds the negated elapsed ticks (0 or less),
// less the measured cost of one start and stop.
#pragma once

#include <cstdint>

class CStopwatch {
 public:
  explicit CStopwatch(bool startNow = false);
  virtual ~CStopwatch() = default;
  CStopwatch(const CStopwatch&) = default;
  CStopwatch& operator=(const CStopwatch&) = default;

  // A stopped stopwatch resumes (earlier time kept) unless restart is set.
  void Start(bool restart = false);
  // The first stop after a start counts; further stops change nothing.
  void Stop();
  // The elapsed seconds; a running stopwatch keeps running.
  double GetSeconds() const;

  static bool HasHighResolutionCounter();
  static double TickSeconds();
  static double TickMilliseconds();
  static double TickMicroseconds();

 protected:
  // Every read or change of the count runs between these; empty here.
  virtual void Lock() const {}
  virtual void Unlock() const {}

 private:
  int64_t m_ticks = 0;
};
