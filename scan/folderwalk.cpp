#include "scan/folderwalk.h"

namespace vorrelin {

QStringList ListVideoFiles(const QString&) { return {}; }

}  // namespace vorrelin
