// The MP4 box reader: the playing time from the movie header box of an ISO base media file.
// Reads box headers and at most 32 bytes of movie header payload; never a box body.
#pragma once

#include <QString>
#include <QtGlobal>

namespace vorrelin {

class TReadFile;  // an open file with a position; see mp4duration.cpp

// Read 4 or 8 bytes big-endian at the current position; throw EError(EReadError) when fewer
// bytes remain.
quint32 ReadUInt32BE(TReadFile& AFile);
quint64 ReadUInt64BE(TReadFile& AFile);

// Whole seconds, 0 when the file does not exist or has no usable movie header. Throws
// EError(EFOpenError) when the file cannot be opened, EError(EReadError) when a read runs past
// its end.
qint32 GetMp4Duration(const QString& APath);

}  // namespace vorrelin
