// The wall clock, behind a seam so that tests can fix "now".
#pragma once

#include <QDateTime>
#include <functional>

namespace vorrelin {

// The current local date and time (the test clock when one is set).
QDateTime NowLocal();

// Sets a clock for tests; an empty function restores the system clock. Not thread-safe: set it
// before the code under test runs.
void SetClockForTesting(std::function<QDateTime()> AClock);

}  // namespace vorrelin
