/*
 * Gives the current local time, or the test clock's result whenever a test clock is set.
 */
#include "core/clock.h"

namespace vorrelin {

namespace {
// A function-local static, so the seam exists before first use.
std::function<QDateTime()>& TestClock() {
  static std::function<QDateTime()> clock;
  return clock;
}
}  // namespace

QDateTime NowLocal() {
  if (const auto& clock = TestClock()) return clock();
  return QDateTime::currentDateTime();
}

void SetClockForTesting(std::function<QDateTime()> AClock) { TestClock() = std::move(AClock); }

}  // namespace vorrelin
