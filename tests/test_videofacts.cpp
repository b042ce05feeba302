// Video file facts: extension tests, the express number, the size text, file size and creation
// time, the MP4 box reader on hand-made boxes, and the playing time of real clips.
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <climits>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/datetime.h"
#include "core/errors.h"
#include "core/paths.h"
#include "scan/mediaduration.h"
#include "scan/mp4duration.h"
#include "scan/videofacts.h"

using namespace vorrelin;

namespace {

// ---- A small box writer for hand-made ISO base media files ----

QByteArray U32(quint32 AValue) {
  // Each byte takes the next 8 bits from the top, so the output is big-endian: 0x01020304 gives
  // bytes 01 02 03 04. char() keeps only the low 8 bits of each shift.
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = char(AValue >> (24 - 8 * i));
  return out;
}

// The high word goes first, so the 8 bytes are big-endian as a whole, the layout the largesize and
// version 1 movie header fields use.
QByteArray U64(quint64 AValue) { return U32(quint32(AValue >> 32)) + U32(quint32(AValue)); }

// A box with the given size32, whatever its real length.
QByteArray SizedBox(quint32 ASize32, const char* AType, const QByteArray& APayload = {}) {
  // The payload is appended whatever ASize32 says, so tests can build boxes whose declared size
  // overruns the file or ends inside the header. Exactly four bytes of AType are taken, so the
  // type text must have at least four characters.
  return U32(ASize32) + QByteArray(AType, 4) + APayload;
}

// A box whose size32 is its true length.
QByteArray Box(const char* AType, const QByteArray& APayload = {}) {
  // The 8-byte header is counted in the size: Box("free") is 8 bytes with size32 8.
  return SizedBox(quint32(8 + APayload.size()), AType, APayload);
}

// A box with size32 1 and the given largesize.
QByteArray LargeBox(const char* AType, quint64 ALargeSize, const QByteArray& APayload = {}) {
  // size32 1 means a 64-bit largesize follows the type, making a 16-byte header. The largesize
  // counts the whole box, header included, so callers pass 16 + payload size for a true length.
  return U32(1) + QByteArray(AType, 4) + U64(ALargeSize) + APayload;
}

// Payload of 16 bytes (major brand, minor version, one compatible brand pair), so the whole box is
// 24 bytes.
QByteArray Ftyp() { return Box("ftyp", QByteArray("isom") + U32(512) + QByteArray("isomiso2")); }

// The movie header payload: version 1 has 64-bit times and duration, every other version the
// 32-bit layout. The rest of a real header (rate, volume, matrix, ...) follows as zeros.
QByteArray MvhdPayload(quint8 AVersion, quint32 ATimescale, quint64 ADuration) {
  QByteArray p;
  p += char(AVersion);
  p += QByteArray(3, '\0');  // flags
  // Only version 1 takes the wide layout; the rows for versions 2 and 255 rely on every other
  // version falling back to the 32-bit fields.
  if (AVersion == 1) {
    p += U64(3600) + U64(3700);  // creation, modification time
    p += U32(ATimescale) + U64(ADuration);
  } else {
    p += U32(3600) + U32(3700);
    // The narrow layout keeps only the low 32 bits of ADuration.
    p += U32(ATimescale) + U32(quint32(ADuration));
  }
  // With the zero tail a version 0 payload is 100 bytes (box 108) and a version 1 payload 112
  // bytes (box 120), the 120 the huge-file test adds up.
  p += QByteArray(80, '\0');
  return p;
}

QByteArray Mvhd(quint8 AVersion, quint32 ATimescale, quint64 ADuration) {
  return Box("mvhd", MvhdPayload(AVersion, ATimescale, ADuration));
}

// tkhd is 8 + 84 = 92 bytes, so the whole trak box is 100 bytes.
QByteArray Trak() { return Box("trak", Box("tkhd", QByteArray(84, '\0'))); }

// ftyp, then moov holding the given children.
QByteArray Movie(const QByteArray& AChildren) { return Ftyp() + Box("moov", AChildren); }

// A random box: a true size most of the time, else 0, a largesize, a size inside its own
// header or any 32-bit size; "moov" boxes hold random children, "mvhd" boxes random fields.
QByteArray RandomBox(QRandomGenerator& ARandom, int ADepth) {
  // Six types, so bounded(6) picks each one with equal chance.
  static const char* const types[] = {"moov", "mvhd", "trak", "mdat", "free", "ftyp"};
  const char* type = types[ARandom.bounded(6)];
  QByteArray payload;
  // Nesting stops below depth 2, so trees are at most three moov levels deep; the loop runs c+1
  // times, giving 1 to 4 children.
  if (QByteArray(type) == "moov" && ADepth < 2) {
    for (int c = ARandom.bounded(4); c >= 0; --c) payload += RandomBox(ARandom, ADepth + 1);
  } else if (QByteArray(type) == "mvhd") {
    // A quarter of the time any 32-bit timescale, including 0; else 1 to 99999, since the upper
    // bound of bounded is excluded.
    const quint32 timescale =
        ARandom.bounded(4) == 0 ? ARandom.generate() : ARandom.bounded(1, 100000);
    const quint64 duration =
        ARandom.bounded(4) == 0 ? ARandom.generate64() : ARandom.bounded(10000000);
    // Versions 0, 1 and 2, so both field layouts and the narrow fallback are drawn.
    payload = MvhdPayload(quint8(ARandom.bounded(3)), timescale, duration);
  } else {
    // Other types get 0 to 39 copies of one random byte.
    payload = QByteArray(ARandom.bounded(40), char(ARandom.generate()));
  }
  // Ten cases: 60% true size, 10% each for size 0, largesize (true or random), a size 2 to 7 that
  // ends inside the 8-byte header, and any 32-bit size.
  switch (ARandom.bounded(10)) {
    case 0:
      return SizedBox(0, type, payload);
    case 1:
      return LargeBox(type, ARandom.bounded(2) ? 16 + payload.size() : ARandom.generate64(),
                      payload);
    case 2:
      return SizedBox(ARandom.bounded(2, 8), type, payload);
    case 3:
      return SizedBox(ARandom.generate(), type, payload);
    default:
      return Box(type, payload);
  }
}

// ---- File helpers ----

QString WriteFile(const QString& APath, const QByteArray& ABytes) {
  QFile f(APath);
  // A failed open or short write aborts the whole run with qFatal, so no row ever runs against a
  // partly written file.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(ABytes) != ABytes.size())
    qFatal("cannot write %s", qPrintable(APath));
  return APath;
}

// VORRELIN_TEST_DATA must be a string literal, since it is joined to "/media/" by literal
// concatenation at compile time.
QString Clip(const QString& AName) { return QStringLiteral(VORRELIN_TEST_DATA "/media/") + AName; }

// Bytes this process has read through read-family system calls so far; -1 when unknown.
qint64 BytesReadSoFar() {
  // rchar counts bytes handed back by read calls even when served from the page cache, so it
  // measures what the code asked for, not disk traffic. Without /proc the result is -1 and callers
  // skip the check.
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

// Only the difference between two calls is used, so any fixed entries in the listing cancel out.
int OpenDescriptorCount() { return int(QDir(QStringLiteral("/proc/self/fd")).count()); }

// The plain way to ask libavformat: probe the format, analyse the streams with the default
// limits, round the container duration. The fast path must agree with it in whole seconds.
qint32 PlainProbeSeconds(const QString& APath) {
  AVFormatContext* context = nullptr;
  const QByteArray path = QFile::encodeName(APath);
  // On a failed open the function returns at once; avformat_close_input runs only after a
  // successful open.
  if (avformat_open_input(&context, path.constData(), nullptr, nullptr) < 0) return -1;
  qint32 seconds = -1;
  if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration != AV_NOPTS_VALUE &&
      context->duration >= 0)
    seconds = ClampSeconds(DivRoundHalfEven(quint64(context->duration), 1000000));
  avformat_close_input(&context);
  return seconds;
}

// Turns an error-kind constant into a QString so it compares directly with EError::Kind().
QString Kind(const char* AKind) { return QString::fromLatin1(AKind); }

// Runs AFunction and returns the kind of the EError it throws, or an empty text.
template <typename F>
QString ErrorKindOf(F AFunction) {
  // Only EError is caught; anything else propagates and fails the test. An empty QString means
  // nothing was thrown, matching the "none" rows.
  try {
    AFunction();
  } catch (const EError& e) {
    return e.Kind();
  }
  return QString();
}

}  // namespace

class TestVideoFacts : public QObject {
  Q_OBJECT

 private:
  // Every file the tests make lives here; the directory and its contents go away when the test
  // object is destroyed.
  QTemporaryDir FDir;
  // One counter for the whole run, so NewFile names (f1.mp4, f2.bin, ...) never repeat across
  // tests or data rows.
  int FFileNo = 0;

  QString TempPath(const QString& AName) { return FDir.filePath(AName); }
  // The extension matters: it decides whether the resolver tries the box reader, so callers choose
  // it per case.
  QString NewFile(const QByteArray& ABytes, const QString& AExt = QStringLiteral(".mp4")) {
    return WriteFile(TempPath(QStringLiteral("f%1%2").arg(++FFileNo).arg(AExt)), ABytes);
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(FDir.isValid());
    // The C locale gives '.' as decimal separator for the size texts, and ':' fixes the time
    // separator the date rows expect.
    QLocale::setDefault(QLocale::c());
    SetTimeSeparator(QLatin1Char(':'));
  }

  // ---- Extension tests ----

  void extensionTests_data() {
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("mp4Family");
    // Case does not matter: .MP4, .WebM and .3GP all match.
    QTest::newRow(".MP4") << ".MP4" << true << true;
    QTest::newRow(".M2TS") << ".M2TS" << true << false;
    QTest::newRow(".WebM") << ".WebM" << true << false;
    // Blanks, tabs, CR and LF around the extension are trimmed, but a no-break space is not, and
    // full-width or accented letters are not folded to ASCII.
    QTest::newRow("blanks around .mkv") << " .mkv " << true << false;
    QTest::newRow("control chars around .ts") << "\t.ts\r\n" << true << false;
    QTest::newRow(".f4v") << ".f4v" << true << true;
    QTest::newRow(".3GP") << ".3GP" << true << true;
    // .m4a is in the MP4 family for the box reader yet not a video extension, so the two tests are
    // independent.
    QTest::newRow(".m4a") << ".m4a" << false << true;
    QTest::newRow(".MOV") << ".MOV" << true << true;
    QTest::newRow("mp4 without dot") << "mp4" << false << false;
    // The whole text must be the extension: a missing leading dot, a trailing dot or an inner
    // blank fail both tests.
    QTest::newRow(".mp4.") << ".mp4." << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("blank inside") << ".m p4" << false << false;
    QTest::newRow("full-width letters")
        << QString::fromUtf8(".\uFF4D\uFF50\uFF14") << false << false;
    QTest::newRow("accented") << QString::fromUtf8(".mòv") << false << false;
    QTest::newRow("no-break space") << QString::fromUtf8("\u00a0.mp4") << false << false;
  }
  void extensionTests() {
    QFETCH(QString, ext);
    QFETCH(bool, video);
    QFETCH(bool, mp4Family);
    QCOMPARE(IsVideoExt(ext), video);
    QCOMPARE(IsMp4FamilyExt(ext), mp4Family);
  }

  // ---- Express number ----

  void expressNo_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // A leading "(n)" is cut and the rest trimmed: "(12) SF123 " gives "SF123". Blanks before the
    // bracket are trimmed first.
    QTest::newRow("(1)SF123") << "(1)SF123"
                              << "SF123";
    QTest::newRow("(12) SF123 ") << "(12) SF123 "
                                 << "SF123";
    QTest::newRow("blanks (3)ABC") << "   (3)ABC"
                                   << "ABC";
    QTest::newRow("(1) alone") << "(1)"
                               << "";
    // Only one bracket group is removed, and only at the very start: "(1)(2)X" keeps "(2)X",
    // "SF(1)" stays whole.
    QTest::newRow("(1)(2)X") << "(1)(2)X"
                             << "(2)X";
    QTest::newRow("SF(1)") << "SF(1)"
                           << "SF(1)";
    QTest::newRow("(1 unclosed") << "(1"
                                 << "(1";
    QTest::newRow("blanks ABC blanks") << "  ABC \t"
                                       << "ABC";
    QTest::newRow("empty") << ""
                           << "";
    // Inner texts that are no integer text, or negative: the name stays (trimmed).
    for (const char* inner : {"",
                              "abc",
                              "-1",
                              "7 ",
                              "2147483648",
                              "$80000000",
                              "0x",
                              "+",
                              "- 5",
                              "-2147483648",
                              "\t7",
                              "$",
                              "x",
                              "1.5",
                              "+-1",
                              "$123456789",
                              "7a",
                              "0x1g",
                              "99999999999999999999",
                              "-$1",
                              "$FFFFFFFF",
                              " "}) {
      const QString name = QStringLiteral("(%1)X").arg(QLatin1String(inner));
      QTest::newRow(qPrintable(QStringLiteral("unchanged ") + name)) << name << name;
    }
    // Accepted: leading spaces, a plus sign, leading zeros, "-0", and hex with "$", "0x" or "x".
    // "-0x80000001" wraps in 32 bits to 2147483647, a positive value, so it is cut too.
    for (const char* inner : {" 7", "+7", "-0", "007", "$1F", "0x1f", "x1F", "2147483647",
                              "-$FFFFFFFF", "$7FFFFFFF", "0X7fffffff", "X0", "$000000001F", "  +0",
                              "0", "00000000000000000000042", "-0x80000001"}) {
      const QString name = QStringLiteral("(%1)X").arg(QLatin1String(inner));
      QTest::newRow(qPrintable(QStringLiteral("removed ") + name)) << name << "X";
    }
  }
  void expressNo() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(ExtractExpressNo(name), expected);
  }

  // ---- Size text ----

  void fileSizeText_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("expected");
    // Zero and every negative size give "0 B".
    QTest::newRow("0") << qint64(0) << "0 B";
    QTest::newRow("-1") << qint64(-1) << "0 B";
    QTest::newRow("min") << std::numeric_limits<qint64>::min() << "0 B";
    QTest::newRow("1") << qint64(1) << "1 B";
    // Below 1024 whole bytes and no decimals; from 1024 two decimals in KB, MB or GB.
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.00 KB";
    // Ties round half up here, unlike the half-even seconds: 1152/1024 = 1.125 gives 1.13.
    QTest::newRow("1152 half up") << qint64(1152) << "1.13 KB";
    QTest::newRow("1408 half up") << qint64(1408) << "1.38 KB";
    QTest::newRow("1664 half up") << qint64(1664) << "1.63 KB";
    QTest::newRow("1536") << qint64(1536) << "1.50 KB";
    // The unit is picked from the raw size, not the rounded value: 1048575/1024 = 1023.999 stays
    // in KB and prints as 1024.00 KB.
    QTest::newRow("1048575") << qint64(1048575) << "1024.00 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.00 MB";
    QTest::newRow("1.125 MB half up") << qint64(1179648) << "1.13 MB";
    QTest::newRow("1073741824") << qint64(1073741824) << "1.00 GB";
    // GB is the largest unit, so 2^40 bytes print as 1024.00 GB.
    QTest::newRow("2^40") << (qint64(1) << 40) << "1024.00 GB";
    QTest::newRow("5 * 2^40") << 5 * (qint64(1) << 40) << "5120.00 GB";
    // (2^63 - 1)/2^30 is just under 8589934592, which rounds up to it.
    QTest::newRow("max") << std::numeric_limits<qint64>::max() << "8589934592.00 GB";
  }
  void fileSizeText() {
    QFETCH(qint64, size);
    QFETCH(QString, expected);
    QCOMPARE(FormatFileSize(size), expected);
  }

  void fileSizeTextUsesLocaleDecimalSeparator() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString kb = FormatFileSize(1536);
    const QString mb = FormatFileSize(1048575);  // no digit grouping
    const QString bytes = FormatFileSize(1023);
    // The default goes back to C before any QCOMPARE, because a failed comparison returns early
    // and would leave German formatting for later tests.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(kb, QStringLiteral("1,50 KB"));
    QCOMPARE(mb, QStringLiteral("1024,00 KB"));
    // Plain bytes have no decimals, so the locale changes nothing.
    QCOMPARE(bytes, QStringLiteral("1023 B"));
  }

  // ---- File size and creation time ----

  void fileSizeBytes() {
    const QString file = NewFile(QByteArray(1234, 'x'), QStringLiteral(".bin"));
    const QString link = TempPath(QStringLiteral("size-link.mp4"));
    // The link named .mp4 points to a .bin file; its size must be the target's 1234, not the
    // link's own length.
    QVERIFY(QFile::link(file, link));
    QCOMPARE(GetFileSizeBytes(file), qint64(1234));
    QCOMPARE(GetFileSizeBytes(link), qint64(1234));
    QCOMPARE(GetFileSizeBytes(NewFile({}, QStringLiteral(".bin"))), qint64(0));
    // A missing file, an empty path and a path with an embedded NUL all give 0 rather than
    // throwing.
    QCOMPARE(GetFileSizeBytes(TempPath(QStringLiteral("missing.mp4"))), qint64(0));
    QCOMPARE(GetFileSizeBytes(QString()), qint64(0));
    QCOMPARE(GetFileSizeBytes(file + QChar(0) + QStringLiteral("x")), qint64(0));
  }

  void createTimeFromStatx_data() {
    QTest::addColumn<bool>("hasBirth");
    QTest::addColumn<qint64>("birthSec");
    QTest::addColumn<bool>("hasModified");
    QTest::addColumn<QString>("expected");
    // 2021-07-01 12:00:00 UTC is in summer time in Berlin, 2021-01-15 12:00:00 UTC in winter.
    const qint64 summer = 1625140800;
    // Berlin is UTC+2 in summer, so 12:00 UTC reads 14:00 local; the winter modification time
    // reads 13:00 at UTC+1.
    QTest::newRow("birth time") << true << summer << true << "2021-07-01 14:00:00.250";
    // A birth second of 0 counts as no birth time, and the modification time is used instead.
    QTest::newRow("birth time 0 means none")
        << true << qint64(0) << true << "2021-01-15 13:00:00.999";
    QTest::newRow("no birth time") << false << summer << true << "2021-01-15 13:00:00.999";
    // With neither time flagged, the result is the zero TDateTime, which formats as the row's
    // text.
    QTest::newRow("no times") << false << summer << false << "1899-12-30 00:00:00.000";
  }
  void createTimeFromStatx() {
    QFETCH(bool, hasBirth);
    QFETCH(qint64, birthSec);
    QFETCH(bool, hasModified);
    QFETCH(QString, expected);
    // The old TZ is saved so it can be restored; isNull tells an unset variable apart from one set
    // to an empty text.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library reread TZ; without it the new zone would not apply to local-time
    // conversion.
    tzset();
    struct statx stx = {};
    stx.stx_mask = (hasBirth ? STATX_BTIME : 0) | (hasModified ? STATX_MTIME : 0);
    stx.stx_btime.tv_sec = birthSec;
    // Nanoseconds only with a nonzero second, so the "birth time 0" row has an all-zero birth
    // time; 250999999 ns must give .250.
    stx.stx_btime.tv_nsec = birthSec ? 250999999 : 0;  // milliseconds are cut, not rounded
    stx.stx_mtime.tv_sec = 1610712000;
    stx.stx_mtime.tv_nsec = 999000000;
    const QString text = FormatDateTime(kDbTimePattern, CreateTimeFromStatx(stx));
    if (oldTz.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", oldTz);
    // Zone restored before QCOMPARE, so a failing row cannot leave Berlin time for the rest of the
    // run.
    tzset();
    QCOMPARE(text, expected);
  }

  void fileCreateTime() {
    // The window spans the file's creation, widened by a second each way in the comparisons for
    // clock granularity.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString file = NewFile("abc", QStringLiteral(".bin"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // A modification time long ago tells it apart from a recorded birth time.
    const struct timespec times[2] = {{1610712000, 0}, {1610712000, 0}};
    // times[0] is the access time and times[1] the modification time; flags 0 follows links.
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0);
    struct statx stx;
    QVERIFY(::statx(AT_FDCWD, QFile::encodeName(file).constData(), 0, STATX_BTIME, &stx) == 0);
    // Some file systems keep no birth time; then the mask lacks STATX_BTIME or the time is zero,
    // and the expected value falls back to the modification time just set.
    const bool birthRecorded =
        (stx.stx_mask & STATX_BTIME) && (stx.stx_btime.tv_sec || stx.stx_btime.tv_nsec);
    const TDateTime created = GetFileCreateTime(file);
    if (birthRecorded) {
      QVERIFY(created >= DateTimeFromUnixMs(before - 1000));
      QVERIFY(created <= DateTimeFromUnixMs(after + 1000));
    } else {
      QCOMPARE(created, DateTimeFromUnixMs(qint64(1610712000) * 1000));
    }
    const QString link = TempPath(QStringLiteral("created-link.mkv"));
    QVERIFY(QFile::link(file, link));
    // The link is created after the target, so equal times show the target was stat'ed, not the
    // link.
    QCOMPARE(GetFileCreateTime(link), created);  // a link gives its target's time
  }

  void fileCreateTimeOfMissingFileThrows() {
    auto kindFor = [](const QString& APath) {
      return ErrorKindOf([&] { GetFileCreateTime(APath); });
    };
    QCOMPARE(kindFor(TempPath(QStringLiteral("missing.mp4"))), Kind(kEFileNotFound));
    QCOMPARE(kindFor(TempPath(QStringLiteral("no-folder/clip.mp4"))), Kind(kEFileNotFound));
    // A folder, an empty path and a dangling link all count as not found; only an embedded NUL is
    // an argument error.
    QCOMPARE(kindFor(FDir.path()), Kind(kEFileNotFound));  // a folder is no file
    QCOMPARE(kindFor(QString()), Kind(kEFileNotFound));
    const QString broken = TempPath(QStringLiteral("broken-link.mp4"));
    QVERIFY(QFile::link(TempPath(QStringLiteral("nowhere")), broken));
    QCOMPARE(kindFor(broken), Kind(kEFileNotFound));
    QCOMPARE(kindFor(QStringLiteral("a") + QChar(0) + QStringLiteral("b")), Kind(kEInOutArgument));
    // The message must name the path so logs show which file failed.
    try {
      GetFileCreateTime(TempPath(QStringLiteral("missing.mp4")));
    } catch (const EError& e) {
      QVERIFY(e.Message().contains(TempPath(QStringLiteral("missing.mp4"))));
    }
  }

  // ---- Box reader ----

  void roundHalfEven_data() {
    QTest::addColumn<quint64>("numerator");
    QTest::addColumn<quint64>("denominator");
    QTest::addColumn<quint64>("expected");
    const quint64 max = std::numeric_limits<quint64>::max();
    // Ties go to the even neighbour: 1.5 and 2.5 both give 2, 3.5 gives 4, 0.5 gives 0.
    QTest::newRow("1500/1000") << quint64(1500) << quint64(1000) << quint64(2);
    QTest::newRow("2500/1000") << quint64(2500) << quint64(1000) << quint64(2);
    QTest::newRow("3500/1000") << quint64(3500) << quint64(1000) << quint64(4);
    QTest::newRow("61500/1000") << quint64(61500) << quint64(1000) << quint64(62);
    QTest::newRow("1499/1000") << quint64(1499) << quint64(1000) << quint64(1);
    QTest::newRow("2501/1000") << quint64(2501) << quint64(1000) << quint64(3);
    QTest::newRow("499/1000") << quint64(499) << quint64(1000) << quint64(0);
    QTest::newRow("500/1000") << quint64(500) << quint64(1000) << quint64(0);
    // 5/3 = 1 remainder 2, more than half of 3, so the result is 2.
    QTest::newRow("odd divisor 5/3") << quint64(5) << quint64(3) << quint64(2);
    QTest::newRow("max/1 exact") << max << quint64(1) << max;
    // max/2 is 2^63 - 1 remainder 1, exactly half of 2, so the tie goes to the even 2^63.
    QTest::newRow("max/2 half to even") << max << quint64(2) << (quint64(1) << 63);
    QTest::newRow("max/max") << max << max << quint64(1);
    QTest::newRow("max-1 / max") << max - 1 << max << quint64(1);
    // max/2^63 is 1 remainder 2^63 - 1, more than half the divisor, so it rounds up to 2.
    QTest::newRow("max/2^63 half to even") << max << (quint64(1) << 63) << quint64(2);
  }
  void roundHalfEven() {
    QFETCH(quint64, numerator);
    QFETCH(quint64, denominator);
    QFETCH(quint64, expected);
    QCOMPARE(DivRoundHalfEven(numerator, denominator), expected);
  }

  // Any count above INT32_MAX is capped there; nothing wraps to a negative value.
  void clampSeconds() {
    QCOMPARE(ClampSeconds(0), 0);
    QCOMPARE(ClampSeconds(2147483647), INT32_MAX);
    QCOMPARE(ClampSeconds(2147483648u), INT32_MAX);
    QCOMPARE(ClampSeconds(std::numeric_limits<quint64>::max()), INT32_MAX);
  }

  void mp4Duration_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("error");
    const QString none;
    const QString readError = Kind(kEReadError);
    const quint64 max = std::numeric_limits<quint64>::max();
    // 61500/1000 = 61.5, a tie that rounds to the even 62.
    const QByteArray mvhd62 = Mvhd(0, 1000, 61500);
    const QByteArray mdat = Box("mdat", QByteArray(100, 'm'));

    QTest::newRow("version 0 61500/1000") << Movie(mvhd62) << 62 << none;
    QTest::newRow("version 0 1500/1000") << Movie(Mvhd(0, 1000, 1500)) << 2 << none;
    QTest::newRow("version 0 2500/1000") << Movie(Mvhd(0, 1000, 2500)) << 2 << none;
    QTest::newRow("version 0 3500/1000") << Movie(Mvhd(0, 1000, 3500)) << 4 << none;
    QTest::newRow("version 0 below half") << Movie(Mvhd(0, 1000, 499)) << 0 << none;
    // 0xFFFFFFFF seconds exceed qint32, so the result is capped at INT32_MAX.
    QTest::newRow("version 0 widest") << Movie(Mvhd(0, 1, 0xFFFFFFFFu)) << INT32_MAX << none;
    // 2^33/90000 = 95443.72, rounded to 95444.
    QTest::newRow("version 1 2^33/90000")
        << Movie(Mvhd(1, 90000, quint64(1) << 33)) << 95444 << none;
    QTest::newRow("version 1 top bit set")
        << Movie(Mvhd(1, 1, quint64(1) << 63)) << INT32_MAX << none;
    QTest::newRow("version 1 max/1") << Movie(Mvhd(1, 1, max)) << INT32_MAX << none;
    // Exact on 64-bit values where a double would round: q + 1/2 goes to the even q.
    const quint64 t = 4294967294u, q = 2147483646u;
    QTest::newRow("version 1 exact half near 2^63")
        << Movie(Mvhd(1, quint32(t), t * q + t / 2)) << int(q) << none;
    QTest::newRow("version 1 just above half")
        << Movie(Mvhd(1, quint32(t), t * q + t / 2 + 1)) << int(q + 1) << none;
    QTest::newRow("version 1 just below half")
        << Movie(Mvhd(1, quint32(t), t * q + t / 2 - 1)) << int(q) << none;
    QTest::newRow("version 2 reads narrow") << Movie(Mvhd(2, 600, 1800)) << 3 << none;
    QTest::newRow("version 255 reads narrow") << Movie(Mvhd(255, 600, 1800)) << 3 << none;
    // A timescale of 0 gives 0 rather than a division fault.
    QTest::newRow("timescale 0") << Movie(Mvhd(0, 0, 61500)) << 0 << none;
    QTest::newRow("duration 0") << Movie(Mvhd(0, 1000, 0)) << 0 << none;
    // mvhd is searched among all moov children, not only the first.
    QTest::newRow("mvhd after other children")
        << Movie(Trak() + Box("udta") + mvhd62) << 62 << none;

    // Where the movie box lies and how its size is given.
    QTest::newRow("moov after largesize mdat")
        << Ftyp() + LargeBox("mdat", 16 + 100, QByteArray(100, 'm')) + Box("moov", mvhd62) << 62
        << none;
    QTest::newRow("moov after mdat") << Ftyp() + mdat + Box("moov", mvhd62) << 62 << none;
    // size32 0 means the box runs to the end of the file, and for moov the children are still
    // walked.
    QTest::newRow("moov size32 0 runs to the end")
        << Ftyp() + SizedBox(0, "moov", Trak() + mvhd62) << 62 << none;
    QTest::newRow("moov with largesize")
        << Ftyp() + LargeBox("moov", 16 + mvhd62.size(), mvhd62) << 62 << none;
    // A moov claiming more than the file still yields its mvhd while that lies inside the file.
    QTest::newRow("moov claims more than the file")
        << Ftyp() + SizedBox(100000, "moov", mvhd62) << 62 << none;
    // A moov whose size is smaller than its 8-byte header gives 0, and the valid moov after it is
    // never reached.
    QTest::newRow("moov smaller than its header")
        << SizedBox(4, "moov") + Box("moov", mvhd62) << 0 << none;
    QTest::newRow("moov size 0 at the end, 8 bytes") << SizedBox(0, "moov") << 0 << none;
    QTest::newRow("8-byte moov header") << SizedBox(8, "moov") << 0 << none;
    QTest::newRow("mvhd size32 0")
        << Movie(SizedBox(0, "mvhd", MvhdPayload(0, 1000, 61500))) << 62 << none;
    // A moov child named mvhd is read even with largesize 0, unlike other boxes, for which
    // largesize 0 ends the walk.
    QTest::newRow("mvhd with largesize 0 is still taken")
        << Movie(LargeBox("mvhd", 0, MvhdPayload(0, 1000, 61500))) << 62 << none;
    QTest::newRow("mvhd with largesize")
        << Movie(LargeBox("mvhd", 16 + 100, MvhdPayload(0, 1000, 61500))) << 62 << none;
    // moov of 16 holds only an 8-byte mvhd header; the fields are still read from the bytes that
    // follow, outside both boxes.
    QTest::newRow("mvhd size 8, fields beyond the boxes")
        << SizedBox(16, "moov") + SizedBox(8, "mvhd") + MvhdPayload(0, 1000, 61500) << 62 << none;
    QTest::newRow("type is case-sensitive") << Ftyp() + Box("MOOV", mvhd62) << 0 << none;

    // Boxes that are not found.
    QTest::newRow("empty file") << QByteArray() << 0 << none;
    // Fewer bytes than an 8-byte header give 0, not a read error.
    QTest::newRow("7 bytes") << QByteArray("\0\0\0\x07moo", 7) << 0 << none;
    QTest::newRow("no moov") << Ftyp() + mdat + Box("free") << 0 << none;
    QTest::newRow("mvhd inside trak") << Movie(Box("trak", mvhd62)) << 0 << none;
    QTest::newRow("mvhd at top level") << Ftyp() + mvhd62 + Box("moov", Trak()) << 0 << none;
    // The walk stops at the first moov: a second moov is never searched.
    QTest::newRow("second moov never reached")
        << Box("moov", Trak()) + Box("moov", mvhd62) << 0 << none;
    QTest::newRow("non-moov size32 1 largesize 0")
        << LargeBox("free", 0) + Box("moov", mvhd62) << 0 << none;
    // A non-moov box of size 0 runs to the end and swallows the moov inside it.
    QTest::newRow("non-moov size32 0 runs to the end")
        << Ftyp() + SizedBox(0, "mdat", Box("moov", mvhd62)) << 0 << none;
    QTest::newRow("child size32 0 runs to moov end")
        << Movie(SizedBox(0, "trak", mvhd62)) << 0 << none;
    QTest::newRow("child largesize 0") << Movie(LargeBox("trak", 0) + mvhd62) << 0 << none;

    // Sizes that move into the middle of a header.
    QTest::newRow("size32 4: next header at 4") << U32(4) + Box("moov", mvhd62) << 62 << none;
    QTest::newRow("child size32 4 inside moov")
        << Ftyp() + Box("moov", U32(4) + mvhd62) << 62 << none;

    // Sums beyond 2^64 - 1 end the walk.
    QTest::newRow("largesize past 2^64-1")
        << Box("free") + LargeBox("skip", max) + Box("moov", mvhd62) << 0 << none;
    // 0 + (2^64 - 1) just fits, but lies far past the file, so moov is never reached and the
    // result is 0, not a read error.
    QTest::newRow("largesize to 2^64-1 exactly")
        << LargeBox("skip", max) + Box("moov", mvhd62) << 0 << none;
    QTest::newRow("moov end past 2^64-1")
        << Box("free") + LargeBox("moov", max, mvhd62) << 0 << none;
    QTest::newRow("child largesize past 2^64-1")
        << Movie(LargeBox("trak", max) + mvhd62) << 0 << none;

    // Reads past the end of the file.
    QTest::newRow("file ends inside a 16-byte header")
        << Ftyp() + U32(1) + QByteArray("mdat") + U32(0) << 0 << readError;
    QTest::newRow("moov largesize cut off")
        << U32(1) + QByteArray("moov") + U32(0) << 0 << readError;
    // Unlike the row above where mvhd fits, here the file ends inside the claimed moov before any
    // mvhd, so the walk reads past the end.
    QTest::newRow("moov cut short before mvhd")
        << Ftyp() + SizedBox(100000, "moov", Trak()) << 0 << readError;
    QTest::newRow("mvhd payload cut off")
        << Ftyp() +
               SizedBox(100000, "moov", Box("mvhd").append(MvhdPayload(0, 1000, 61500).left(10)))
        << 0 << readError;
    // Version 1 needs 1+3+8+8+4 = 24 bytes before its 8-byte duration; 28 bytes leave only half of
    // it.
    QTest::newRow("version 1 duration cut off")
        << Ftyp() + Box("moov", Box("mvhd", MvhdPayload(1, 1000, 61500).left(28))) << 0
        << readError;
  }
  void mp4Duration() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QFETCH(QString, error);
    const QString file = NewFile(bytes);
    const int descriptors = OpenDescriptorCount();
    qint32 result = -1;
    // A thrown error leaves result at -1, so the value is compared only for rows that expect no
    // error.
    QCOMPARE(ErrorKindOf([&] { result = GetMp4Duration(file); }), error);
    if (error.isEmpty()) QCOMPARE(result, expected);
    // Counting before and after catches a descriptor left open on the throwing path as well as the
    // normal one.
    QCOMPARE(OpenDescriptorCount(), descriptors);  // closed on every way out
  }

  void mp4DurationSkipsHugeMediaData() {
    // A sparse file: 5 GiB of media data described by a largesize, then the movie box.
    const QString file = TempPath(QStringLiteral("huge.mp4"));
    // The largesize counts the 16-byte header, so the mdat box spans exactly 5 GiB from the end of
    // ftyp.
    const qint64 mdatSize = qint64(5) << 30;
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(Ftyp() + LargeBox("mdat", quint64(mdatSize))) > 0);
    // Seeking past the written bytes leaves a hole, so the file needs little real disk space where
    // the file system supports holes.
    QVERIFY(f.seek(Ftyp().size() + mdatSize));
    QVERIFY(f.write(Box("moov", Trak() + Mvhd(1, 90000, quint64(1) << 33))) > 0);
    f.close();
    // 24 bytes of ftyp, the 5 GiB mdat, then moov of 8 + 100 + 120 = 228 bytes.
    QCOMPARE(GetFileSizeBytes(file), Ftyp().size() + mdatSize + 8 + Trak().size() + 120);

    const qint64 readBefore = BytesReadSoFar();
    QCOMPARE(GetMp4Duration(file), 95444);
    const qint64 readAfter = BytesReadSoFar();
    // Under 4096 bytes read shows the 5 GiB was skipped by seeking; without /proc/self/io the
    // check is skipped.
    if (readBefore >= 0 && readAfter >= 0)
      QVERIFY2(readAfter - readBefore < 4096, "read only headers");
    QVERIFY(QFile::remove(file));
  }

  void mp4DurationOfNoFile() {
    const QString pipe = TempPath(QStringLiteral("pipe.mp4"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    const QString broken = TempPath(QStringLiteral("dangling.mp4"));
    QVERIFY(QFile::link(TempPath(QStringLiteral("gone.mp4")), broken));
    for (const QString& path :
         {TempPath(QStringLiteral("missing.mp4")), FDir.path(), broken, QString(), pipe,
          QStringLiteral("a") + QChar(0) + QStringLiteral(".mp4")}) {
      // The list covers a missing file, a folder, a dangling link, an empty path, a FIFO with no
      // writer and an embedded NUL; each must give 0 from both readers without throwing.
      QCOMPARE(GetMp4Duration(path), 0);  // a named pipe must not block either
      QCOMPARE(GetVideoDuration(path), 0);
    }
  }

  void mp4DurationOpenError() {
    // A file that exists but cannot be opened for reading. Root reads any file whatever its
    // mode bits, except where the kernel itself refuses: the write-only kernel settings.
    QString locked;
    // Clearing every permission bit makes the open fail for a normal user.
    if (::geteuid() != 0) {
      locked = NewFile(Movie(Mvhd(0, 1000, 61500)));
      QVERIFY(QFile::setPermissions(locked, {}));
    } else {
      const char* writeOnly = "/proc/sys/vm/drop_caches";
      const int fd = ::open(writeOnly, O_RDONLY);
      if (fd >= 0) ::close(fd);
      // The root branch runs only if reading that kernel setting fails with EACCES; otherwise
      // there is nothing that refuses root, and the test is skipped.
      if (fd >= 0 || errno != EACCES)
        QSKIP("running as root without a file that refuses to be read");
      locked = TempPath(QStringLiteral("locked.mp4"));
      // The link is named .mp4 so the resolver tries the box reader on it.
      QVERIFY(QFile::link(QString::fromLatin1(writeOnly), locked));
    }
    QCOMPARE(ErrorKindOf([&] { GetMp4Duration(locked); }), Kind(kEFOpenError));
    // The resolver passes it on without asking libavformat; libavformat alone gives 0.
    QCOMPARE(ErrorKindOf([&] { GetVideoDuration(locked); }), Kind(kEFOpenError));
    // libavformat alone reports the unreadable file as 0, not an error.
    QCOMPARE(GetPropertyDuration(locked), 0);
    try {
      GetMp4Duration(locked);
    } catch (const EError& e) {
      QVERIFY(e.Message().contains(locked));
    }
  }

  void readBigEndian() {
    const QString file =
        NewFile(QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12));
    TReadFile f(file);
    QVERIFY(f.IsOpen());
    QCOMPARE(f.Size(), quint64(12));
    // The first 4 bytes read as 0x01020304; the next 8 continue from position 4.
    QCOMPARE(ReadUInt32BE(f), quint32(0x01020304));
    QCOMPARE(ReadUInt64BE(f), quint64(0x05060708090A0B0C));
    QCOMPARE(f.Position(), quint64(12));
    QCOMPARE(ErrorKindOf([&] { ReadUInt32BE(f); }), Kind(kEReadError));  // at the end
    f.SetPosition(9);
    // At 9, 3 bytes remain: a 4-byte read fails rather than returning a partial value.
    QCOMPARE(ErrorKindOf([&] { ReadUInt32BE(f); }), Kind(kEReadError));  // 3 bytes remain
    f.SetPosition(4);
    QCOMPARE(ReadUInt64BE(f), quint64(0x05060708090A0B0C));  // exactly the bytes that remain
    QCOMPARE(f.Position(), quint64(12));
    // Positions past the size, including 2^63 and 2^64 - 1, must fail without wrapping around to
    // valid data.
    for (quint64 pos : {quint64(13), quint64(1) << 63, std::numeric_limits<quint64>::max()}) {
      f.SetPosition(pos);
      QCOMPARE(ErrorKindOf([&] { ReadUInt32BE(f); }), Kind(kEReadError));
    }
    TReadFile missing(TempPath(QStringLiteral("missing.bin")));
    QVERIFY(!missing.IsOpen());
    // OpenError keeps the errno of the failed open, here ENOENT.
    QCOMPARE(missing.OpenError(), ENOENT);
  }

  void mp4DurationSurvivesRandomBytes() {
    // Random box trees, mutated valid files and plain noise, with a fixed seed: every walk
    // ends, with a duration, 0 or the read error.
    QRandomGenerator random(20240611);
    const QString file = TempPath(QStringLiteral("fuzz.mp4"));
    // One file rewritten in place: truncating and rewriting a file thousands of times makes
    // some file systems flush it to disk each time.
    QFile out(file);
    QVERIFY(out.open(QIODevice::ReadWrite));
    int durations = 0, readErrors = 0;
    auto walk = [&](const QByteArray& ABytes) {
      // resize after the write cuts off leftovers of a longer earlier input; flush makes the bytes
      // visible to the reader's own open.
      QVERIFY(out.seek(0) && out.write(ABytes) == ABytes.size() && out.resize(ABytes.size()) &&
              out.flush());
      try {
        const qint32 seconds = GetMp4Duration(file);
        QVERIFY(seconds >= 0);
        durations += seconds > 0;
      } catch (const EError& e) {
        QCOMPARE(e.Kind(), Kind(kEReadError));
        ++readErrors;
      }
    };
    for (int round = 0; round < 3000; ++round) {
      QByteArray bytes;
      for (int b = random.bounded(4); b >= 0; --b) bytes += RandomBox(random, 0);
      // One round in five cuts the bytes at a random point to make truncated headers.
      if (random.bounded(5) == 0) bytes.truncate(random.bounded(bytes.size() + 1));
      walk(bytes);
    }
    const QByteArray valid = Movie(Trak() + Mvhd(1, 90000, quint64(1) << 33));
    for (int round = 0; round < 2000; ++round) {
      QByteArray bytes = valid;
      // 1 to 3 random bytes are overwritten in a valid movie, so most damage lands in real headers
      // and fields.
      for (int flips = 1 + random.bounded(3); flips > 0; --flips)
        bytes[random.bounded(bytes.size())] = char(random.generate());
      walk(bytes);
    }
    for (int round = 0; round < 1000; ++round) {
      // Plain noise of 0 to 199 bytes.
      QByteArray bytes(random.bounded(200), '\0');
      for (char& c : bytes) c = char(random.generate());
      walk(bytes);
    }
    // Over 500 positive durations and over 20 read errors show the inputs reached the mvhd and the
    // end-of-file paths, not only early stops.
    QVERIFY(durations > 500 && readErrors > 20);  // the walks went deep, not only to 0
  }

  // ---- Real clips through libavformat and the resolver ----

  void clipDurations_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("seconds");
    // Row names give the real length; seconds are half-even rounded, so 2.5 gives 2, 3.5 gives 4
    // and 1.5 gives 2.
    QTest::newRow("mp4 2.5 s") << "clip.mp4" << 2;
    QTest::newRow("mov 3 s with audio") << "clip.mov" << 3;
    QTest::newRow("m4v 1 s moov first") << "clip.m4v" << 1;
    QTest::newRow("f4v 2 s") << "clip.f4v" << 2;
    QTest::newRow("3gp 2 s") << "clip.3gp" << 2;
    QTest::newRow("mkv 2.5 s") << "clip.mkv" << 2;
    QTest::newRow("webm 3.5 s with audio") << "clip.webm" << 4;
    QTest::newRow("avi 1.5 s") << "clip.avi" << 2;
    QTest::newRow("flv 3 s") << "clip.flv" << 3;
    QTest::newRow("ts 2 s") << "clip.ts" << 2;
    QTest::newRow("m2ts 3 s") << "clip.m2ts" << 3;
    QTest::newRow("mts 1 s") << "clip.mts" << 1;
    QTest::newRow("wmv 2 s with audio") << "clip.wmv" << 2;
    QTest::newRow("fragmented mp4 2 s") << "fragmented.mp4" << 2;
  }
  void clipDurations() {
    QFETCH(QString, name);
    QFETCH(int, seconds);
    const QString path = Clip(name);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    // The property reader, the resolver and a default libavformat probe must all agree.
    QCOMPARE(GetPropertyDuration(path), seconds);
    QCOMPARE(GetVideoDuration(path), seconds);
    QCOMPARE(PlainProbeSeconds(path), seconds);  // the limits change nothing
    if (IsMp4FamilyExt(ExtensionOf(name)))
      QCOMPARE(GetMp4Duration(path), name.startsWith(u"fragmented") ? 0 : seconds);
    // The extension only picks the first demuxer to try; content it does not take is probed.
    for (const char* ext :
         {".mp4", ".MKV", ".avi", ".flv", ".wmv", ".ts", ".m2ts", ".WEBM", ".dat"}) {
      const QString renamed =
          TempPath(QStringLiteral("renamed-%1%2").arg(name, QLatin1String(ext)));
      QVERIFY(QFile::copy(path, renamed));
      QCOMPARE(GetPropertyDuration(renamed), seconds);
      QVERIFY(QFile::remove(renamed));
    }
  }

  void mp4WithoutMovieBoxAsksLibavformat() {
    // Matroska content named .mp4: the box reader finds no moov, libavformat gives 2 s.
    const QString path = TempPath(QStringLiteral("matroska-inside.mp4"));
    QVERIFY(QFile::copy(Clip(QStringLiteral("clip.mkv")), path));
    // No moov is found, so the box reader gives 0 and the resolver goes on to libavformat.
    QCOMPARE(GetMp4Duration(path), 0);
    QCOMPARE(GetVideoDuration(path), 2);
  }

  void boxReaderResultWinsOverLibavformat() {
    // The box reader follows a size32 of 4 into the movie box; libavformat stops at it.
    const QString path = NewFile(U32(4) + Box("moov", Mvhd(0, 1000, 10000)));
    // libavformat stops at the size32 4 header and gives 0, while the box reader reaches the movie
    // box: 10000/1000 = 10.
    QCOMPARE(GetPropertyDuration(path), 0);
    QCOMPARE(GetMp4Duration(path), 10);
    // The resolver returns the box reader's 10, not libavformat's 0.
    QCOMPARE(GetVideoDuration(path), 10);
  }

  void negativePlayingTimeBecomesZero() {
    // libavformat reads a 64-bit movie header duration as signed: the top bit makes it negative.
    // The box reader takes the same bytes as a large positive number.
    const QByteArray movie = Movie(Mvhd(1, 1000, quint64(0) - 5000000));
    const QString asMkv = NewFile(movie, QStringLiteral(".mkv"));
    QCOMPARE(GetPropertyDuration(asMkv), -5000);
    // Through the resolver a negative time becomes 0.
    QCOMPARE(GetVideoDuration(asMkv), 0);
    // As .mp4 the box reader reads the unsigned value, far above qint32, so the result is capped
    // at INT32_MAX.
    QCOMPARE(GetVideoDuration(NewFile(movie, QStringLiteral(".mp4"))), INT32_MAX);
  }

  void nonMp4ExtensionSkipsBoxReader() {
    // MP4 boxes whose walk fails with the read error: fatal as .mp4, never read as .MKV.
    const QByteArray broken = Ftyp() + SizedBox(100000, "moov", Trak());
    const QString asMp4 = NewFile(broken, QStringLiteral(".mp4"));
    const QString asMkv = NewFile(broken, QStringLiteral(".MKV"));
    // As .mp4 the box reader's read error reaches the caller.
    QCOMPARE(ErrorKindOf([&] { GetVideoDuration(asMp4); }), Kind(kEReadError));
    qint32 seconds = -1;
    QCOMPARE(ErrorKindOf([&] { seconds = GetVideoDuration(asMkv); }), QString());
    // As .MKV the box reader is skipped and libavformat gives 0 without an error.
    QCOMPARE(seconds, 0);
    // With the extension given by the caller.
    QCOMPARE(ErrorKindOf([&] { GetVideoDuration(asMp4, QStringLiteral(" .MKV ")); }), QString());
    QCOMPARE(ErrorKindOf([&] { GetVideoDuration(asMkv, QStringLiteral(".Mp4")); }),
             Kind(kEReadError));
  }

  void propertyDurationOfNoMedia() {
    const QString pipe = TempPath(QStringLiteral("pipe.ts"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QByteArray noise(4096, '\0');
    QRandomGenerator random(7);
    for (char& c : noise) c = char(random.generate());
    for (const QString& path :
         {TempPath(QStringLiteral("missing.mkv")), FDir.path(), pipe,
          NewFile({}, QStringLiteral(".mkv")), NewFile("not a video at all", QStringLiteral(".ts")),
          NewFile(noise, QStringLiteral(".avi")), NewFile(noise, QStringLiteral(".bin")),
          QString()}) {
      QCOMPARE(GetPropertyDuration(path), 0);
      QCOMPARE(GetVideoDuration(path), 0);
    }
  }

  void propertyDurationTakesRelativePathsAsFiles() {
    // "http:" at the start of a relative path is part of a file name, not a protocol.
    const QString folder = TempPath(QStringLiteral("relative"));
    QVERIFY(QDir().mkpath(folder));
    // The copied clip's name starts with "http:", which must be opened as a file in the current
    // folder.
    QVERIFY(
        QFile::copy(Clip(QStringLiteral("clip.mkv")), folder + QStringLiteral("/http:clip.mkv")));
    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder));
    const qint32 seconds = GetPropertyDuration(QStringLiteral("http:clip.mkv"));
    // The old folder is restored before QCOMPARE, so a failed check cannot leave the process in
    // the temporary folder.
    QVERIFY(QDir::setCurrent(oldCurrent));
    QCOMPARE(seconds, 2);
  }
};

// Runs the tests with a QCoreApplication, no GUI; the .moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestVideoFacts)
#include "test_videofacts.moc"
