// Stopping the companion server that holds the database open, through /proc and SIGKILL.
#pragma once

#include <QString>

namespace vorrelin {

class IRunView;

inline constexpr char kCompanionImageName[] = "brennoc.exe";

// Kills every running process whose image name matches AName by the ASCII case rule; returns
// how many were signalled successfully. Never throws.
int KillProcessByName(const QString& AName);

// True when a live (non-zombie) process has an image name matching AName. Never throws.
bool IsProcessRunning(const QString& AName);

// Kills the companion server, waits up to about 5 s for it to go, and logs the outcome.
void StopCompanionServer(IRunView& AView);

}  // namespace vorrelin
