// The MP4 box reader: the playing time from the movie header box of an ISO base media file.
// Reads box headers and at most 32 bytes of movie header payload; never a box body.
// Free functions without state; reentrant.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstddef>

namespace vorrelin {

// An open file read by position, closed when the object goes. The size is taken once at
// opening; any position from 0 to 2^64 - 1 may be set, and at or past the end no bytes remain.
// One object per thread.
class TReadFile {
 public:
  // Opens APath read-only. Does not throw: IsOpen() tells whether it worked, OpenError() why not.
  explicit TReadFile(const QString& APath);
  ~TReadFile();
  TReadFile(const TReadFile&) = delete;
  TReadFile& operator=(const TReadFile&) = delete;

  bool IsOpen() const { return FFd >= 0; }
  int OpenError() const { return FOpenError; }
  // True for a regular file; folders, pipes and devices have no boxes to read.
  bool IsRegular() const { return FRegular; }
  quint64 Size() const { return FSize; }
  quint64 Position() const { return FPosition; }
  void SetPosition(quint64 APosition) { FPosition = APosition; }

  // Reads exactly ACount bytes at the position and moves it on; throws EError(EReadError) when
  // fewer bytes remain or the system fails to read.
  void Read(void* ABuffer, std::size_t ACount);

 private:
  int FFd = -1;
  int FOpenError = 0;
  bool FRegular = false;
  quint64 FSize = 0;
  quint64 FPosition = 0;
};

// Read 4 or 8 bytes big-endian at the current position; throw EError(EReadError) when fewer
// bytes remain.
quint32 ReadUInt32BE(TReadFile& AFile);
quint64 ReadUInt64BE(TReadFile& AFile);

// ANumerator / ADenominator (ADenominator > 0) rounded to the nearest whole number, an exact
// half to the even neighbour; exact on the whole unsigned 64-bit range.
quint64 DivRoundHalfEven(quint64 ANumerator, quint64 ADenominator);

// A count of whole seconds as DurationSec holds it: 2^31 s (68 years) and more give INT32_MAX.
qint32 ClampSeconds(quint64 ASeconds);

// Whole seconds, 0 when the file does not exist or has no usable movie header. Throws
// EError(EFOpenError) when the file cannot be opened, EError(EReadError) when a read runs past
// its end.
qint32 GetMp4Duration(const QString& APath);

}  // namespace vorrelin
