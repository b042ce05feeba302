// Facts about one video file: which extensions count as video, the express number in a file
// name, the size and its text, and the creation time. Free functions without state; reentrant.
#pragma once

#include <QString>
#include <array>

#include "core/datetime.h"

struct statx;

namespace vorrelin {

inline constexpr std::array<const char16_t*, 13> VideoExts = {
    u".mp4", u".m4v", u".mov", u".3gp", u".f4v",  u".avi", u".mkv",
    u".wmv", u".flv", u".ts",  u".mts", u".m2ts", u".webm"};
// Files with these extensions go through the MP4 box reader first.
inline constexpr std::array<const char16_t*, 6> Mp4FamilyExts = {u".mp4", u".m4v", u".mov",
                                                                 u".3gp", u".f4v", u".m4a"};
// Unit text by the number of divisions by 1024 (index 0 is unused).
inline constexpr std::array<const char16_t*, 4> SizeUnits = {u"", u" KB", u" MB", u" GB"};

// An extension as the tables hold it: trimmed of code units at or below U+0020, ASCII-lowered.
QString NormalizeExt(const QString& AExt);

// True when AExt, normalized, equals an entry of VideoExts / Mp4FamilyExts.
bool IsVideoExt(const QString& AExt);
bool IsMp4FamilyExt(const QString& AExt);

// The name without a leading "(number)" prefix, trimmed; the name trimmed when it has none.
QString ExtractExpressNo(const QString& AName);

// "0 B", "1023 B", "1.50 KB" ... with the decimal separator of the user's locale.
QString FormatFileSize(qint64 ASizeBytes);

// The file's size in bytes (links followed), 0 when it cannot be read.
qint64 GetFileSizeBytes(const QString& APath);

// The file's creation time in local time (birth time where the file system records one, else
// the last modification time). Throws EError when the file does not exist; 0 when it exists but
// its times cannot be read.
TDateTime GetFileCreateTime(const QString& APath);

// The file's size and creation time from one query of the file system, as GetFileSizeBytes and
// GetFileCreateTime give them: ASizeBytes is 0 when the size cannot be read; throws as
// GetFileCreateTime does, ASizeBytes then already set.
void GetFileSizeAndCreateTime(const QString& APath, qint64& ASizeBytes, TDateTime& ACreateTime);

// The creation time a statx result gives: the birth time when it holds one (a birth time of 0
// means none), else the last modification time; 0 when it holds neither. Local time with the
// time-zone rules in force at that date, to the millisecond.
TDateTime CreateTimeFromStatx(const struct statx& AStat);

}  // namespace vorrelin
