#include "db/backup.h"

namespace vorrelin {

QString BackupDatabase(const QString& ADbPath) { return ADbPath; }

}  // namespace vorrelin
