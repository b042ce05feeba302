// The database backup: the database file and its -wal, -shm and -journal companions copied into the
// Backup folder beside it, under a time-stamped name.
#pragma once

#include <QString>

namespace vorrelin {

// Returns the path of the backup file written. Throws EError with the kinds and messages of the
// file operations on any failure.
QString BackupDatabase(const QString& ADbPath);

}  // namespace vorrelin
