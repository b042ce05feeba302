#include "scan/mediaduration.h"

namespace vorrelin {

qint32 GetPropertyDuration(const QString&) { return 0; }
qint32 GetVideoDuration(const QString&) { return 0; }

}  // namespace vorrelin
