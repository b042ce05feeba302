// The headless import: the scan worker on the main thread's event loop, then (unless dry run)
// the update run with a console view.
#pragma once

#include "cli/options.h"

namespace vorrelin {

// Exit codes of vorrelin-import.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUpdateFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs the scan (and the update) that AOptions ask for and returns the exit code. Needs a
// QCoreApplication; runs its event loop until the worker has ended.
int RunImport(const TImportOptions& AOptions);

}  // namespace vorrelin
