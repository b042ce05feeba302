#include "core/paths.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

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
    throw EError(QString::fromLatin1(kEInOutArgument),
                 QStringLiteral("Invalid characters in path") + QLatin1String(kCrLf) +
                     QLatin1Char('[') + APart + QLatin1Char(']'));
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
  std::error_code error;
  std::filesystem::create_directories(QFile::encodeName(AFolder).toStdString(), error);
  if (error || !FolderExists(AFolder)) {
    const QString text = error ? QString::fromLocal8Bit(error.message().c_str())
                               : QString::fromLocal8Bit(std::strerror(ENOTDIR));
    throw EError(QString::fromLatin1(kEInOutError), text + QLatin1String(kCrLf) +
                                                        QLatin1Char('[') + AFolder +
                                                        QLatin1Char(']'));
  }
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
