#include "scan/videofacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <QFile>
#include <QLocale>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"

namespace vorrelin {

namespace {

template <std::size_t N>
bool InTable(const std::array<const char16_t*, N>& ATable, const QString& AExt) {
  const QString ext = NormalizeExt(AExt);
  for (const char16_t* entry : ATable)
    if (QStringView(entry) == ext) return true;
  return false;
}

int HexDigit(char16_t AChar) {
  if (AChar >= u'0' && AChar <= u'9') return AChar - u'0';
  if (AChar >= u'a' && AChar <= u'f') return AChar - u'a' + 10;
  if (AChar >= u'A' && AChar <= u'F') return AChar - u'A' + 10;
  return -1;
}

// The integer text rule of the express number prefix: leading blanks, one optional sign, a
// decimal number within signed 32 bits or a "$"/"x"/"X"/"0x"/"0X" hexadecimal number of at most
// 8 significant digits read as a two's-complement 32-bit value, and nothing after it. Returns
// false when AText is not such a text.
bool ParseIntegerText(QStringView AText, qint32& AValue) {
  const qsizetype n = AText.size();
  qsizetype i = 0;
  while (i < n && AText[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (AText[i] == u'+' || AText[i] == u'-')) {
    negative = AText[i] == u'-';
    ++i;
  }
  bool hex = false;
  if (i < n && (AText[i] == u'$' || AText[i] == u'x' || AText[i] == u'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < n && AText[i] == u'0' && (AText[i + 1] == u'x' || AText[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return false;  // no digit

  if (hex) {
    quint32 value = 0;
    int significant = 0;
    for (; i < n; ++i) {
      const int digit = HexDigit(AText[i].unicode());
      if (digit < 0) return false;
      if (significant > 0 || digit != 0) {
        if (++significant > 8) return false;
        value = (value << 4) | quint32(digit);
      }
    }
    if (negative) value = 0u - value;  // negation modulo 2^32
    AValue = qint32(value);
    return true;
  }

  quint64 value = 0;
  for (; i < n; ++i) {
    const char16_t c = AText[i].unicode();
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
    if (value > 2147483648u) return false;
  }
  if (value == 2147483648u && !negative) return false;
  AValue = negative ? qint32(-qint64(value)) : qint32(value);
  return true;
}

// A file time (seconds and nanoseconds since the Unix epoch) as a local TDateTime; the
// milliseconds are cut, not rounded.
TDateTime FromFileTime(qint64 ASeconds, quint32 ANanoseconds) {
  return DateTimeFromUnixMs(ASeconds * 1000 + qint64(ANanoseconds / 1000000));
}

[[noreturn]] void ThrowFileNotFound(const QString& APath) {
  ThrowFileError(kEFileNotFound, QStringLiteral("The specified file was not found"), APath);
}

}  // namespace

QString NormalizeExt(const QString& AExt) { return AsciiLower(TrimText(AExt)); }

bool IsVideoExt(const QString& AExt) { return InTable(VideoExts, AExt); }

bool IsMp4FamilyExt(const QString& AExt) { return InTable(Mp4FamilyExts, AExt); }

QString ExtractExpressNo(const QString& AName) {
  const QString s = TrimText(AName);
  if (!s.startsWith(QLatin1Char('('))) return s;
  const qsizetype close = s.indexOf(QLatin1Char(')'));
  if (close < 0) return s;
  const QStringView inner = QStringView(s).mid(1, close - 1);
  qint32 value = 0;
  if (inner.isEmpty() || !ParseIntegerText(inner, value) || value < 0) return s;
  return TrimText(s.mid(close + 1));
}

QString FormatFileSize(qint64 ASizeBytes) {
  if (ASizeBytes <= 0) return QStringLiteral("0 B");
  // The value is the size as a double divided by 1024 up to three times, which is exact; the
  // two decimals are then formed in integers so that an exact half goes up whatever binary
  // fraction the double holds.
  const double asDouble = double(ASizeBytes);
  double v = asDouble;
  int n = 0;
  while (v >= 1024 && n < 3) {
    v /= 1024;
    ++n;
  }
  if (n == 0) return QString::number(ASizeBytes) + QStringLiteral(" B");
  // Below 2^63 a double converted back is a whole number that fits 64 unsigned bits.
  const unsigned __int128 size = quint64(asDouble);
  const unsigned __int128 divisor = quint64(1) << (10 * n);
  const quint64 hundredths = quint64((size * 200 + divisor) / (divisor * 2));
  const quint64 fraction = hundredths % 100;
  QString text = QString::number(hundredths / 100);
  text += QLocale().decimalPoint();
  text += QLatin1Char(char('0' + fraction / 10));
  text += QLatin1Char(char('0' + fraction % 10));
  text += QStringView(SizeUnits[n]);
  return text;
}

qint64 GetFileSizeBytes(const QString& APath) {
  if (APath.isEmpty() || APath.contains(QChar(0))) return 0;
  struct stat st;
  if (::stat(QFile::encodeName(APath).constData(), &st) != 0) return 0;
  return qint64(st.st_size);
}

TDateTime CreateTimeFromStatx(const struct statx& AStat) {
  // A birth time of 0 is what some file systems report when they keep none.
  if ((AStat.stx_mask & STATX_BTIME) &&
      (AStat.stx_btime.tv_sec != 0 || AStat.stx_btime.tv_nsec != 0))
    return FromFileTime(AStat.stx_btime.tv_sec, AStat.stx_btime.tv_nsec);
  if (AStat.stx_mask & STATX_MTIME)
    return FromFileTime(AStat.stx_mtime.tv_sec, AStat.stx_mtime.tv_nsec);
  return 0;
}

void GetFileSizeAndCreateTime(const QString& APath, qint64& ASizeBytes, TDateTime& ACreateTime) {
  ASizeBytes = 0;
  CheckPathChars(APath);
  struct statx stx;
  if (::statx(AT_FDCWD, QFile::encodeName(APath).constData(), AT_STATX_SYNC_AS_STAT,
              STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME, &stx) != 0) {
    // statx refused (an old kernel or a sandbox), or the file is gone: the two queries apart.
    ASizeBytes = GetFileSizeBytes(APath);
    ACreateTime = GetFileCreateTime(APath);
    return;
  }
  if (stx.stx_mask & STATX_SIZE) ASizeBytes = qint64(stx.stx_size);
  if ((stx.stx_mask & STATX_TYPE) && S_ISDIR(stx.stx_mode)) ThrowFileNotFound(APath);
  ACreateTime = CreateTimeFromStatx(stx);
}

TDateTime GetFileCreateTime(const QString& APath) {
  CheckPathChars(APath);
  const QByteArray path = QFile::encodeName(APath);
  struct statx stx;
  if (::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT,
              STATX_TYPE | STATX_BTIME | STATX_MTIME, &stx) == 0) {
    if ((stx.stx_mask & STATX_TYPE) && S_ISDIR(stx.stx_mode)) ThrowFileNotFound(APath);
    return CreateTimeFromStatx(stx);
  }
  if (errno != ENOSYS && errno != EPERM) ThrowFileNotFound(APath);
  // statx refused (an old kernel or a sandbox): the modification time from stat.
  struct stat st;
  if (::stat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode)) ThrowFileNotFound(APath);
  return FromFileTime(st.st_mtim.tv_sec, quint32(st.st_mtim.tv_nsec));
}

}  // namespace vorrelin
