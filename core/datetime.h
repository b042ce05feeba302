// Date-time values and the time patterns of the system.
//
// A TDateTime is a local date and time as days since 1899-12-30 00:00, the time of day being the
// fraction, to the millisecond. Zero stands for "no time" and shows as 1899-12-30 00:00:00.
#pragma once

#include <QDateTime>
#include <QString>

namespace vorrelin {

using TDateTime = double;

// Local wall-clock time of ADateTime (converted to local time first) as a TDateTime.
TDateTime ToDateTime(const QDateTime& ADateTime);
// Milliseconds since the Unix epoch, converted with the time-zone rules in force at that date.
TDateTime DateTimeFromUnixMs(qint64 AMs);
QDateTime ToQDateTime(TDateTime AValue);

// Formats AValue with a pattern built of yyyy, mm, dd, hh, nn, ss, zzz and literal characters;
// each ':' stands for the time separator of the user's regional settings.
QString FormatDateTime(const char* APattern, TDateTime AValue);

// The patterns in use, named for where they appear.
inline constexpr char kLogTimePattern[] = "hh:nn:ss";
inline constexpr char kListTimePattern[] = "yyyy-mm-dd hh:nn:ss";
inline constexpr char kDbTimePattern[] = "yyyy-mm-dd hh:nn:ss.zzz";
inline constexpr char kBackupStampPattern[] = "yyyymmdd_hhnnss";

// The time separator of the user's regional settings: the character after the hour field of the
// system locale's short time format, ':' when there is none. Read once and cached; the window
// calls RefreshTimeSeparator when the system reports a change of those settings. Tests may set it.
QChar TimeSeparator();
void RefreshTimeSeparator();
void SetTimeSeparator(QChar ASeparator);

}  // namespace vorrelin
