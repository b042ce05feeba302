// Path rules of the system, one place for all of them. Linux paths: '/' is the only separator;
// '\' and ':' are ordinary characters in file names.
#pragma once

#include <QString>

namespace vorrelin {

// Joins a folder and a name: directly when the folder ends in '/', else with one '/' between.
// Throws EError(EInOutArgumentException, "Invalid characters in path\r\n[part]") when either part
// holds U+0000, the one character a Linux path cannot carry.
QString JoinPath(const QString& AFolder, const QString& AName);

// The same test JoinPath makes on each part.
void CheckPathChars(const QString& APart);

// The path up to its last '/'. That '/' is dropped unless it is the first character, so
// "/main.db" gives "/". A path without '/' has an empty folder part.
QString FolderPart(const QString& APath);

// The text after the last '/'.
QString FileNamePart(const QString& APath);

// From the last '.' of a file name to its end, the dot included; empty when there is no dot.
QString ExtensionOf(const QString& AFileName);

// The file name of a path without its extension: "a/movie.part1.mkv" gives "movie.part1".
QString NameWithoutExt(const QString& APath);

// The backup folder rule: the database path's folder part joined with "Backup", or "Backup"
// alone (in the current folder) when the folder part is empty. Used by the backup and by the
// window's open-backup button.
QString BackupFolderOf(const QString& ADbPath);

// Creates AFolder with every missing folder above it; nothing when it exists already. Throws
// EError(EInOutError, "<system text>\r\n[folder]") when it cannot be created, and the
// CheckPathChars error for a malformed path. Used by the backup and the open-backup button.
void ForceFolders(const QString& AFolder);

// Existence tests with links followed: a broken link counts as nothing.
bool FileExists(const QString& APath);    // a file that is not a folder
bool FolderExists(const QString& APath);  // a folder

}  // namespace vorrelin
