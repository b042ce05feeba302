#include "scan/folderwalk.h"

#include <QFile>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/paths.h"
#include "scan/videofacts.h"

namespace vorrelin {

namespace {

struct TDirCloser {
  void operator()(DIR* ADir) const { ::closedir(ADir); }
};
using TDirHandle = std::unique_ptr<DIR, TDirCloser>;

// What the walk does with one listing entry.
enum class TEntryKind { Folder, File, Special };

// Regular files and anything whose target cannot be read (a broken link) are offered to the
// filter by name. FIFOs, sockets and devices are left out: opening a FIFO to read its playing
// time would block the worker until some other program writes to it.
TEntryKind KindOfMode(mode_t AMode) {
  if (S_ISDIR(AMode)) return TEntryKind::Folder;
  if (S_ISREG(AMode)) return TEntryKind::File;
  return TEntryKind::Special;
}

// The name as text, or false when its bytes are not UTF-8: decoding would put U+FFFD in their
// place, and the path would then name no file, or another one. Such entries are left out.
bool DecodeName(const char* AName, std::size_t ALength, QString& AText) {
  const QByteArray bytes = QByteArray::fromRawData(AName, qsizetype(ALength));
  AText = QFile::decodeName(bytes);
  for (std::size_t i = 0; i < ALength; ++i)
    if (static_cast<unsigned char>(AName[i]) >= 0x80) return QFile::encodeName(AText) == bytes;
  return true;
}

// One walk: the list it builds and the folders on the current descent path, which it never
// enters a second time (a link back into the tree would otherwise make it run away).
class TWalker {
 public:
  explicit TWalker(QStringList& APaths) : FPaths(APaths) {}

  // Lists the open folder ADir (whose path is AFolder, ABytes long once encoded, whose identity
  // AStat holds) depth first. A listing that breaks off ends silently.
  void Walk(TDirHandle ADir, const struct stat& AStat, const QString& AFolder, std::size_t ABytes) {
    const int fd = ::dirfd(ADir.get());
    FDescent.emplace_back(AStat.st_dev, AStat.st_ino);
    while (const dirent* entry = ::readdir(ADir.get())) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      switch (KindOf(fd, *entry)) {
        case TEntryKind::Folder:
          Descend(fd, name, AFolder, ABytes);
          break;
        case TEntryKind::File: {
          QString fileName;
          if (DecodeName(name, std::strlen(name), fileName) && IsVideoExt(ExtensionOf(fileName)))
            FPaths.append(JoinPath(AFolder, fileName));
          break;
        }
        case TEntryKind::Special:
          break;
      }
    }
    FDescent.pop_back();
  }

 private:
  // The listing's own type where it gives one; a link or an unknown type is decided by the
  // target (links followed), a target that cannot be read counts as a file.
  static TEntryKind KindOf(int AFd, const dirent& AEntry) {
    switch (AEntry.d_type) {
      case DT_DIR:
        return TEntryKind::Folder;
      case DT_REG:
        return TEntryKind::File;
      case DT_LNK:
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(AFd, AEntry.d_name, &st, 0) != 0) return TEntryKind::File;
        return KindOfMode(st.st_mode);
      }
      default:
        return TEntryKind::Special;
    }
  }

  // Walks the subfolder AName of the open folder AParentFd, unless its path is too long for the
  // system, it cannot be opened or it is already on the descent path.
  void Descend(int AParentFd, const char* AName, const QString& AParent, std::size_t AParentBytes) {
    const std::size_t nameBytes = std::strlen(AName);
    const std::size_t bytes = AParentBytes + (AParent.endsWith(QLatin1Char('/')) ? 0 : 1) + nameBytes;
    QString name;
    if (bytes >= PATH_MAX || !DecodeName(AName, nameBytes, name)) return;
    const int fd = ::openat(AParentFd, AName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || OnDescentPath(st)) {
      ::close(fd);
      return;
    }
    TDirHandle dir(::fdopendir(fd));
    if (!dir) {
      ::close(fd);
      return;
    }
    Walk(std::move(dir), st, JoinPath(AParent, name), bytes);
  }

  bool OnDescentPath(const struct stat& AStat) const {
    for (const auto& [dev, ino] : FDescent)
      if (dev == AStat.st_dev && ino == AStat.st_ino) return true;
    return false;
  }

  QStringList& FPaths;
  std::vector<std::pair<dev_t, ino_t>> FDescent;
};

}  // namespace

QStringList ListVideoFiles(const QString& AFolder) {
  if (AFolder.isEmpty())
    throw EError(QString::fromLatin1(kEInOutArgument), QStringLiteral("The path is empty"));
  CheckPathChars(AFolder);
  if (!FolderExists(AFolder))
    ThrowFileError(kEDirectoryNotFound, QStringLiteral("The specified path was not found"), AFolder);
  QStringList paths;
  // A start folder that vanished or cannot be listed since the test contributes nothing.
  const QByteArray folder = QFile::encodeName(AFolder);
  TDirHandle dir(::opendir(folder.constData()));
  struct stat st;
  if (dir && ::fstat(::dirfd(dir.get()), &st) == 0)
    TWalker(paths).Walk(std::move(dir), st, AFolder, std::size_t(folder.size()));
  return paths;
}

}  // namespace vorrelin
