// Playing time of any media file through libavformat, and the resolver that picks the source.
#pragma once

#include <QString>
#include <QtGlobal>

namespace vorrelin {

// Whole seconds from libavformat; 0 on any failure. Never throws.
qint32 GetPropertyDuration(const QString& APath);

// MP4 family: the box reader, then libavformat when it gives less than 1. Others: libavformat.
// Never negative. Passes the box reader's errors on.
qint32 GetVideoDuration(const QString& APath);

}  // namespace vorrelin
