#include "db/companion.h"

#include "db/runview.h"

namespace vorrelin {

int KillProcessByName(const QString&) { return 0; }
bool IsProcessRunning(const QString&) { return false; }
void StopCompanionServer(IRunView&) {}

}  // namespace vorrelin
