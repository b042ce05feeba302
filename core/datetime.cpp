/*
 * Converts between QDateTime and TDateTime day counts and formats TDateTime values with a small
 * token language. SplitDateTime turns a day count into a date and a millisecond time for both
 * ToQDateTime and FormatDateTime. The time separator is read from the system locale once, cached
 * in an atomic, and replaced by the refresh and set calls.
 */
#include "core/datetime.h"

#include <QLocale>
#include <atomic>
#include <cmath>
#include <cstring>

namespace vorrelin {

namespace {

constexpr qint64 kMsPerDay = 86400000;
const QDate kZeroDate(1899, 12, 30);

std::atomic<char16_t> gTimeSeparator{0};

// Skips to the first hour letter and then past the run of hour letters. The next character is the
// separator unless it is a letter or a quote; otherwise ':' is used.
QChar ReadSystemTimeSeparator() {
  const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
  qsizetype i = 0;
  while (i < format.size() && format.at(i) != u'h' && format.at(i) != u'H') ++i;
  while (i < format.size() && (format.at(i) == u'h' || format.at(i) == u'H')) ++i;
  if (i < format.size() && !format.at(i).isLetter() && format.at(i) != u'\'') return format.at(i);
  return QLatin1Char(':');
}

// Writes exactly AWidth zero-padded digits and drops any higher digits, so value 7 with width 2
// gives "07". AValue must not be negative, and AWidth must be at most 12.
void AppendDigits(QString& AOut, int AValue, int AWidth) {
  char buf[12];
  for (int i = AWidth - 1; i >= 0; --i) {
    buf[i] = char('0' + AValue % 10);
    AValue /= 10;
  }
  AOut.append(QLatin1String(buf, AWidth));
}

// The calendar date and the time of day that AValue stands for, to the millisecond.
void SplitDateTime(TDateTime AValue, QDate& ADate, QTime& ATime) {
  // The whole part is cut toward zero and the fraction is taken unsigned, so -1.25 gives day -1
  // (1899-12-29) at 06:00.
  qint64 days = qint64(std::trunc(AValue));
  qint64 ms = std::llround(std::fabs(AValue - double(days)) * double(kMsPerDay));
  if (ms >= kMsPerDay) {  // rounding carried into the next day
    ms -= kMsPerDay;
    days += AValue < 0 ? -1 : 1;
  }
  ADate = kZeroDate.addDays(days);
  ATime = QTime::fromMSecsSinceStartOfDay(int(ms));
}

}  // namespace

TDateTime ToDateTime(const QDateTime& ADateTime) {
  const QDateTime local = ADateTime.toLocalTime();
  const qint64 days = kZeroDate.daysTo(local.date());
  return double(days) + double(local.time().msecsSinceStartOfDay()) / double(kMsPerDay);
}

TDateTime DateTimeFromUnixMs(qint64 AMs) {
  return ToDateTime(QDateTime::fromMSecsSinceEpoch(AMs, Qt::LocalTime));
}

QDateTime ToQDateTime(TDateTime AValue) {
  QDate date;
  QTime time;
  SplitDateTime(AValue, date, time);
  return QDateTime(date, time);
}

QString FormatDateTime(const char* APattern, TDateTime AValue) {
  // The wall-clock fields as they stand: no local QDateTime, whose time-zone lookup would cost
  // more than the formatting itself (once per row in a large import).
  QDate d;
  QTime t;
  SplitDateTime(AValue, d, t);
  const QChar sep = TimeSeparator();
  QString out;
  out.reserve(24);
  for (const char* p = APattern; *p;) {
    // At each position the longer tokens are tried first. "mm" is always the month and "nn" the
    // minutes, so "hh:nn:ss" with separator '.' gives "14.07.09".
    auto at = [&](const char* token) { return std::strncmp(p, token, std::strlen(token)) == 0; };
    if (at("yyyy")) { AppendDigits(out, d.year(), 4); p += 4; }
    else if (at("zzz")) { AppendDigits(out, t.msec(), 3); p += 3; }
    else if (at("mm")) { AppendDigits(out, d.month(), 2); p += 2; }
    else if (at("dd")) { AppendDigits(out, d.day(), 2); p += 2; }
    else if (at("hh")) { AppendDigits(out, t.hour(), 2); p += 2; }
    else if (at("nn")) { AppendDigits(out, t.minute(), 2); p += 2; }
    else if (at("ss")) { AppendDigits(out, t.second(), 2); p += 2; }
    else if (*p == ':') { out.append(sep); ++p; }
    else { out.append(QLatin1Char(*p)); ++p; }
  }
  return out;
}

QChar TimeSeparator() {
  // Zero means not yet read; threads racing here each read the locale and store the same
  // character.
  char16_t sep = gTimeSeparator.load(std::memory_order_relaxed);
  if (sep == 0) {
    sep = ReadSystemTimeSeparator().unicode();
    gTimeSeparator.store(sep, std::memory_order_relaxed);
  }
  return QChar(sep);
}

void RefreshTimeSeparator() { gTimeSeparator.store(ReadSystemTimeSeparator().unicode()); }

void SetTimeSeparator(QChar ASeparator) { gTimeSeparator.store(ASeparator.unicode()); }

}  // namespace vorrelin
