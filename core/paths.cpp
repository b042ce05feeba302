#include "core/paths.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/errors.h"

namespace vorrelin {

namespace {

bool StatFollowing(const QString& APath, struct stat& AStat) {
  if (APath.isEmpty() || APath.contains(QChar(0))) return false;
  return ::stat(QFile::encodeName(APath).constData(), &AStat) == 0;
}

}  // namespace

void CheckPathChars(const QString& APart) {
  if (APart.contains(QChar(0)))
    ThrowFileError(kEInOutArgument, QStringLiteral("Invalid characters in path"), APart);
}

QString JoinPath(const QString& AFolder, const QString& AName) {
  CheckPathChars(AFolder);
  CheckPathChars(AName);
  if (AFolder.endsWith(QLatin1Char('/'))) return AFolder + AName;
  return AFolder + QLatin1Char('/') + AName;
}

QString FolderPart(const QString& APath) {
  const qsizetype slash = APath.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return QString();
  if (slash == 0) return QStringLiteral("/");
  return APath.left(slash);
}

QString FileNamePart(const QString& APath) {
  return APath.mid(APath.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtensionOf(const QString& AFileName) {
  const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : AFileName.mid(dot);
}

QString NameWithoutExt(const QString& APath) {
  QString name = FileNamePart(APath);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  return name;
}

QString BackupFolderOf(const QString& ADbPath) {
  const QString folder = FolderPart(ADbPath);
  if (folder.isEmpty()) return QStringLiteral("Backup");
  return JoinPath(folder, QStringLiteral("Backup"));
}

void ForceFolders(const QString& AFolder) {
  CheckPathChars(AFolder);
  if (FolderExists(AFolder)) return;
  // One mkdir per path component, so the error is the first real one (a component that is a
  // file gives "Not a directory" on the next step).
  const QByteArray path = QFile::encodeName(AFolder);
  for (qsizetype end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path.at(end) != '/') continue;
    if (path.at(end - 1) == '/') continue;  // the root, or a doubled '/'
    if (::mkdir(path.left(end).constData(), 0777) != 0 && errno != EEXIST) ThrowSystemError(errno, AFolder);
  }
  // Every step said "exists", yet the last one may be a file or a broken link.
  if (!FolderExists(AFolder)) ThrowSystemError(EEXIST, AFolder);
}

bool FileExists(const QString& APath) {
  struct stat st;
  return StatFollowing(APath, st) && !S_ISDIR(st.st_mode);
}

bool FolderExists(const QString& APath) {
  struct stat st;
  return StatFollowing(APath, st) && S_ISDIR(st.st_mode);
}

}  // namespace vorrelin
