// Playing time of any media file through libavformat, and the resolver that picks the source.
// Free functions without state; reentrant (libavformat's log level is set once, thread-safely).
#pragma once

#include <QString>
#include <QtGlobal>

namespace vorrelin {

// Whole seconds from libavformat (exact halves to the even neighbour; 2^31 s and more give
// INT32_MAX), negative when the file states a negative time; 0 on any failure. Never throws.
// The demuxer named by the extension is tried first, then probing of the content.
qint32 GetPropertyDuration(const QString& APath);
// The same with the file's extension already at hand (any case, as the file name has it).
qint32 GetPropertyDuration(const QString& APath, const QString& AExt);

// MP4 family: the box reader, then libavformat when it gives less than 1. Others: libavformat.
// Never negative. Passes the box reader's errors on.
qint32 GetVideoDuration(const QString& APath);
// The same with the file's extension already at hand (any case, as the file name has it).
qint32 GetVideoDuration(const QString& APath, const QString& AExt);

}  // namespace vorrelin
