#include "scan/mp4duration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/errors.h"
#include "core/paths.h"

namespace vorrelin {

namespace {

constexpr quint32 FourCc(const char (&AType)[5]) {
  return quint32(quint8(AType[0])) << 24 | quint32(quint8(AType[1])) << 16 |
         quint32(quint8(AType[2])) << 8 | quint32(quint8(AType[3]));
}

constexpr quint32 kMoov = FourCc("moov");
constexpr quint32 kMvhd = FourCc("mvhd");

quint32 BigEndian32(const unsigned char* ABytes) {
  return quint32(ABytes[0]) << 24 | quint32(ABytes[1]) << 16 | quint32(ABytes[2]) << 8 |
         quint32(ABytes[3]);
}

[[noreturn]] void ThrowReadError() {
  throw EError(QString::fromLatin1(kEReadError), QStringLiteral("Stream read error"));
}

// ASum = A + B; false when the sum would pass 2^64 - 1, which ends the walk.
bool AddNoWrap(quint64 A, quint64 B, quint64& ASum) { return !__builtin_add_overflow(A, B, &ASum); }

struct TBoxHeader {
  quint32 Size32 = 0;
  quint32 Type = 0;
  quint64 Size = 0;          // the size32, or the largesize when the size32 is 1
  quint64 HeaderLength = 8;  // 16 with a largesize
};

// The box header at APosition. The type is read before a largesize, so a header cut off by the
// end of the file fails with the read error.
TBoxHeader ReadBoxHeader(TReadFile& AFile, quint64 APosition) {
  AFile.SetPosition(APosition);
  unsigned char bytes[8];
  AFile.Read(bytes, sizeof bytes);
  TBoxHeader header;
  header.Size32 = BigEndian32(bytes);
  header.Type = BigEndian32(bytes + 4);
  header.Size = header.Size32;
  if (header.Size32 == 1) {
    header.Size = ReadUInt64BE(AFile);
    header.HeaderLength = 16;
  }
  return header;
}

// Duration over timescale from the movie header whose box starts at APosition. The fields are
// read at their fixed offsets whatever the box's own size says.
qint32 ReadMovieHeader(TReadFile& AFile, quint64 APosition, quint64 AHeaderLength) {
  AFile.SetPosition(APosition + AHeaderLength);  // APosition < file size <= 2^63: no wrap
  // The payload in as few reads as its version allows: the 20 bytes every version has, then for
  // version 1 the 12 more of its wide layout. A read fails exactly when the fields the version
  // needs are cut off, since they end the payload.
  unsigned char payload[32];
  AFile.Read(payload, 20);
  const bool wide = payload[0] == 1;  // version byte, then 3 flag bytes
  if (wide) AFile.Read(payload + 20, 12);
  // After the creation and modification times (8 or 16 bytes): timescale, duration.
  const quint64 timescale = BigEndian32(payload + (wide ? 20 : 12));
  const quint64 duration = wide ? quint64(BigEndian32(payload + 24)) << 32 | BigEndian32(payload + 28)
                                : BigEndian32(payload + 16);
  if (timescale == 0 || duration == 0) return 0;
  return ClampSeconds(DivRoundHalfEven(duration, timescale));
}

// Walks the direct children of the first "moov" box for its "mvhd".
qint32 WalkMovieBox(TReadFile& AFile, quint64 AMoovStart, quint64 AMoovEnd, quint64 AMoovHeader) {
  quint64 pos = 0;
  if (!AddNoWrap(AMoovStart, AMoovHeader, pos)) return 0;
  for (;;) {
    quint64 headerEnd = 0;
    if (!AddNoWrap(pos, 8, headerEnd) || headerEnd > AMoovEnd) return 0;
    TBoxHeader child = ReadBoxHeader(AFile, pos);
    if (child.Size32 == 0) child.Size = AMoovEnd - pos;
    if (child.Type == kMvhd) return ReadMovieHeader(AFile, pos, child.HeaderLength);
    if (child.Size == 0) return 0;
    if (!AddNoWrap(pos, child.Size, pos)) return 0;
  }
}

}  // namespace

TReadFile::TReadFile(const QString& APath) {
  if (APath.isEmpty() || APath.contains(QChar(0))) {  // names no file
    FOpenError = ENOENT;
    return;
  }
  // O_NONBLOCK: opening a named pipe must not wait for a writer; regular files ignore it.
  FFd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (FFd < 0) {
    FOpenError = errno;
    return;
  }
  struct stat st;
  if (::fstat(FFd, &st) == 0) {
    FRegular = S_ISREG(st.st_mode);
    FSize = st.st_size > 0 ? quint64(st.st_size) : 0;
  }
}

TReadFile::~TReadFile() {
  if (FFd >= 0) ::close(FFd);
}

void TReadFile::Read(void* ABuffer, std::size_t ACount) {
  // At or past the end nothing remains; below it the position fits the signed file offset.
  if (FPosition >= FSize || FSize - FPosition < ACount) ThrowReadError();
  auto* out = static_cast<char*>(ABuffer);
  std::size_t done = 0;
  while (done < ACount) {
    const ssize_t got = ::pread(FFd, out + done, ACount - done, off_t(FPosition + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) ThrowReadError();
    done += std::size_t(got);
  }
  FPosition += ACount;
}

quint32 ReadUInt32BE(TReadFile& AFile) {
  unsigned char bytes[4];
  AFile.Read(bytes, sizeof bytes);
  return BigEndian32(bytes);
}

quint64 ReadUInt64BE(TReadFile& AFile) {
  unsigned char bytes[8];
  AFile.Read(bytes, sizeof bytes);
  return quint64(BigEndian32(bytes)) << 32 | BigEndian32(bytes + 4);
}

quint64 DivRoundHalfEven(quint64 ANumerator, quint64 ADenominator) {
  const quint64 quotient = ANumerator / ADenominator;
  const quint64 remainder = ANumerator % ADenominator;
  const quint64 toNext = ADenominator - remainder;  // compared instead of doubling: no overflow
  if (remainder > toNext || (remainder == toNext && (quotient & 1) != 0)) return quotient + 1;
  return quotient;
}

qint32 ClampSeconds(quint64 ASeconds) {
  return ASeconds > quint64(INT32_MAX) ? INT32_MAX : qint32(ASeconds);
}

qint32 GetMp4Duration(const QString& APath) {
  // Opening first spares the existence test on the common path; it is asked only to tell a
  // missing file (0) from one that cannot be opened (the open error).
  TReadFile file(APath);
  if (!file.IsOpen()) {
    if (!FileExists(APath)) return 0;
    throw EError(QString::fromLatin1(kEFOpenError),
                 QStringLiteral("Cannot open file \"%1\". %2")
                     .arg(APath, SystemErrorText(file.OpenError())));
  }
  if (!file.IsRegular()) return 0;

  const quint64 length = file.Size();
  quint64 pos = 0;
  for (;;) {
    quint64 headerEnd = 0;
    if (!AddNoWrap(pos, 8, headerEnd) || headerEnd > length) return 0;
    TBoxHeader box = ReadBoxHeader(file, pos);
    if (box.Size32 == 0) box.Size = length - pos;
    if (box.Type == kMoov) {
      quint64 moovEnd = 0;
      if (!AddNoWrap(pos, box.Size, moovEnd)) return 0;
      return WalkMovieBox(file, pos, moovEnd, box.HeaderLength);
    }
    if (box.Size == 0) return 0;
    if (!AddNoWrap(pos, box.Size, pos)) return 0;
  }
}

}  // namespace vorrelin
