/*
 * Times calls with CLOCK_MONOTONIC readings in nanoseconds; the first stopwatch made sets the
 * shared tick rate and the start-and-stop cost once for the process. Start stores a reading, Stop
 * subtracts a later one.
 */
#include "engine/stopwatch.h"

#include <time.h>

#include <mutex>

namespace {

int64_t g_frequency = 0;
int64_t g_calibration = 0;
std::once_flag g_setUp;

int64_t ReadCounter() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

CStopwatch::CStopwatch(bool startNow) {
  std::call_once(g_setUp, [this] {
    timespec resolution{};
    // One tick per nanosecond when the resolution can be read, else 1, which
    // HasHighResolutionCounter reports as false.
    g_frequency = ::clock_getres(CLOCK_MONOTONIC, &resolution) == 0 ? 1000000000 : 1;
    // The cost of one start and stop, taken off every measurement.
    m_ticks = 0;
    Start();
    Stop();
    g_calibration = m_ticks;
  });
  m_ticks = 0;
  if (startNow) Start();
}

void CStopwatch::Start(bool restart) {
  const int64_t now = ReadCounter();
  Lock();
  // Resuming: a count of -500 started at reading 10000 becomes 9500; stopping at 10300 gives -800.
  if (!restart && m_ticks < 0)
    m_ticks += now;
  else
    m_ticks = now;
  Unlock();
}

void CStopwatch::Stop() {
  Lock();
  // A count of zero or less is already stopped.
  if (m_ticks > 0) {
    m_ticks -= ReadCounter();
    // Shorter than a start and stop cost: nothing measurable.
    m_ticks = g_calibration < m_ticks ? 0 : m_ticks - g_calibration;
  }
  Unlock();
}

double CStopwatch::GetSeconds() const {
  // Stopping a copy leaves this stopwatch running.
  CStopwatch copy = *this;
  copy.Stop();
  Lock();
  const double seconds = static_cast<double>(-copy.m_ticks) / static_cast<double>(g_frequency);
  Unlock();
  return seconds;
}

bool CStopwatch::HasHighResolutionCounter() { return g_frequency > 1; }
double CStopwatch::TickSeconds() { return 1.0 / static_cast<double>(g_frequency); }
double CStopwatch::TickMilliseconds() { return 1000.0 / static_cast<double>(g_frequency); }
double CStopwatch::TickMicroseconds() { return 1000000.0 / static_cast<double>(g_frequency); }
