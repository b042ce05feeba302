// Stopping the companion server that holds the database open, through /proc and SIGKILL.
//
// A process matches a name when the file name of its executable (/proc/PID/exe) or of its first
// command-line word (text after the last '/' or '\', which covers programs run under Wine and
// processes whose exe link cannot be read) equals the name by the ASCII case rule. Zombies do
// not count as running and are never signalled; neither is this program itself. A process that
// is ending has lost its exe link and command line but may still hold the database's locks:
// until it is a zombie it counts as running when its kernel short name (the executable's file
// name, cut to 15 bytes) matches.
// All functions run on the calling thread; the test seams are not thread-safe.
#pragma once

#include <QString>
#include <chrono>
#include <functional>

namespace vorrelin {

class IRunView;

inline constexpr char kCompanionImageName[] = "brennoc.exe";

// The longest wait for killed server processes to disappear, and the pause between two polls.
inline constexpr std::chrono::milliseconds kCompanionWait{5000};
inline constexpr std::chrono::milliseconds kCompanionPoll{100};

// Kills every running process whose image name matches AName by the ASCII case rule; returns
// how many were signalled successfully. Never throws.
int KillProcessByName(const QString& AName);

// True when a live (non-zombie) process has an image name matching AName. Never throws.
bool IsProcessRunning(const QString& AName);

// Kills the companion server, waits up to about 5 s for it to go, and logs the outcome.
void StopCompanionServer(IRunView& AView);

// Test seams. The signal function is called as kill(2) would be and returns 0 on success;
// an empty function restores kill. The wait replaces kCompanionWait; pass kCompanionWait back.
using TSignalFunction = std::function<int(int APid, int ASignal)>;
void SetSignalFunctionForTesting(TSignalFunction AFunction);
void SetCompanionWaitForTesting(std::chrono::milliseconds AWait);

}  // namespace vorrelin
