#include "scan/videofacts.h"

namespace vorrelin {

// Placeholder bodies; the real rules come with the video facts work.
bool IsVideoExt(const QString&) { return false; }
bool IsMp4FamilyExt(const QString&) { return false; }
QString ExtractExpressNo(const QString& AName) { return AName; }
QString FormatFileSize(qint64) { return QStringLiteral("0 B"); }
qint64 GetFileSizeBytes(const QString&) { return 0; }
TDateTime GetFileCreateTime(const QString&) { return 0; }

}  // namespace vorrelin
