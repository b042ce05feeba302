#include "db/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/errors.h"
#include "core/paths.h"

namespace vorrelin {

namespace {

// Large enough that a database copies in few system calls, small enough to stay off the stack.
constexpr size_t kCopyBufferSize = 1 << 20;


// A file descriptor closed on every way out.
class TFileHandle {
 public:
  explicit TFileHandle(int AFd) : FFd(AFd) {}
  ~TFileHandle() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Fd() const { return FFd; }
  // Closes now; returns 0 or the error close reported (a late write error on some systems).
  int Close() {
    const int fd = FFd;
    FFd = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int FFd;
};

// The error for a source file that could not be opened: gone, its folder gone, or refused.
[[noreturn]] void FailOpen(int AError, const QString& ASource) {
  if (AError == ENOENT || AError == ENOTDIR) {
    const QString folder = FolderPart(ASource);
    if (AError == ENOENT && FolderExists(folder.isEmpty() ? QStringLiteral(".") : folder))
      ThrowFileError(kEFileNotFound, QStringLiteral("The specified file was not found"), ASource);
    ThrowFileError(kEDirectoryNotFound, QStringLiteral("The specified path was not found"), ASource);
  }
  ThrowSystemError(AError, ASource);
}

// Copies everything from AIn to AOut; returns 0 or the error that stopped it. Short writes are
// continued, so the copy is whole or an error.
int CopyData(int AIn, int AOut) {
  const auto buf = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
  for (;;) {
    const ssize_t got = ::read(AIn, buf.get(), kCopyBufferSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(AOut, buf.get() + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return errno;
      if (put == 0) return EIO;  // no progress: never leave a short copy behind
      done += put;
    }
  }
}

// Copies ASource to ADest whole, replacing ADest. A missing or folder ASource is an error when
// ARequired, else nothing is copied, an earlier copy at ADest is removed (it belongs to another
// state of the database) and the result is false.
// The data goes into a hidden temporary file beside ADest that is renamed over it once complete:
// a failed or killed copy never leaves a short file under the backup's name, and a link planted
// at ADest is replaced, never written through.
bool CopyWholeFile(const QString& ASource, const QString& ADest, bool ARequired) {
  const QByteArray dest = QFile::encodeName(ADest);
  // O_NONBLOCK keeps a FIFO from blocking the open; it means nothing for regular files.
  TFileHandle in(::open(QFile::encodeName(ASource).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  int error = in.Fd() < 0 ? errno : (::fstat(in.Fd(), &st) != 0 ? errno : 0);
  if (error == 0 && !S_ISREG(st.st_mode)) error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (!ARequired && (error == ENOENT || error == ENOTDIR || error == EISDIR)) {
    if (::unlink(dest.constData()) != 0 && errno != ENOENT) ThrowSystemError(errno, ADest);
    return false;
  }
  if (in.Fd() < 0) FailOpen(error, ASource);
  if (error != 0) ThrowSystemError(error, ASource);

  QByteArray temp = QFile::encodeName(
      JoinPath(FolderPart(ADest), QLatin1Char('.') + FileNamePart(ADest) + QStringLiteral(".XXXXXX")));
  TFileHandle out(::mkostemp(temp.data(), O_CLOEXEC));
  if (out.Fd() < 0) ThrowSystemError(errno, ASource);
  error = ::fchmod(out.Fd(), st.st_mode & 0777) != 0 ? errno : CopyData(in.Fd(), out.Fd());
  const int closeError = out.Close();
  if (error == 0) error = closeError;
  if (error == 0 && ::rename(temp.constData(), dest.constData()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.constData());  // never a silently short backup
    ThrowSystemError(error, ASource);
  }
  return true;
}

}  // namespace

QString BackupDatabase(const QString& ADbPath) {
  const QString stamp = FormatDateTime(kBackupStampPattern, ToDateTime(NowLocal()));
  const QString folder = BackupFolderOf(ADbPath);
  ForceFolders(folder);
  const QString backup =
      JoinPath(folder, NameWithoutExt(ADbPath) + QLatin1Char('_') + stamp + QStringLiteral(".bak"));
  CopyWholeFile(ADbPath, backup, true);
  // The rollback journal goes along too: after a crashed transaction the database file holds
  // uncommitted pages that only its hot journal can undo, so a backup without it would keep them.
  for (const QLatin1String suffix :
       {QLatin1String("-wal"), QLatin1String("-shm"), QLatin1String("-journal")})
    CopyWholeFile(ADbPath + suffix, backup + suffix, false);
  return backup;
}

}  // namespace vorrelin
