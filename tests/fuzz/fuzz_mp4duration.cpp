// Fuzz target of the MP4 box reader. The input becomes the content of an in-memory file that
// GetMp4Duration reads by path; the result (seconds, or the read error) must equal what a model
// of the walk computes from the same bytes, and the walk must end.
#include <QString>
#include <climits>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "core/errors.h"
#include "fuzztarget.h"
#include "scan/mp4duration.h"

namespace vorrelin::fuzz {

namespace {

// The outcome of one walk: seconds, or the read error.
struct TOutcome {
  bool ReadError = false;
  qint64 Seconds = 0;
};

// The walk over a byte buffer, written from the box rules alone: a read past the end is the
// read error, a sum past 2^64 - 1 or a size of 0 ends the walk with 0.
class TModel {
 public:
  TModel(const std::uint8_t* AData, std::size_t ASize) : FData(AData), FSize(ASize) {}

  TOutcome Run() {
    try {
      return {false, Walk()};
    } catch (const TReadPastEnd&) {
      return {true, 0};
    }
  }

 private:
  struct TReadPastEnd {};

  quint64 ReadBE(quint64 APos, unsigned AWidth) const {
    if (APos >= FSize || FSize - APos < AWidth) throw TReadPastEnd{};
    quint64 value = 0;
    for (unsigned i = 0; i < AWidth; ++i) value = value << 8 | FData[APos + i];
    return value;
  }

  static bool Add(quint64 A, quint64 B, quint64& ASum) {
    ASum = A + B;
    return ASum >= A;
  }

  // size32, type, size and header length of the box at APos; AContainerEnd stands in for size32 0.
  void Header(quint64 APos, quint64 AContainerEnd, quint32& AType, quint64& ASize, quint64& AHeader) const {
    const quint64 size32 = ReadBE(APos, 4);
    AType = quint32(ReadBE(APos + 4, 4));
    ASize = size32;
    AHeader = 8;
    if (size32 == 1) {
      ASize = ReadBE(APos + 8, 8);
      AHeader = 16;
    }
    if (size32 == 0) ASize = AContainerEnd - APos;
  }

  qint64 Walk() const {
    const quint32 moov = 0x6d6f6f76, mvhd = 0x6d766864;
    quint64 pos = 0, end = 0;
    for (;;) {
      if (!Add(pos, 8, end) || end > FSize) return 0;
      quint32 type;
      quint64 size, header;
      Header(pos, FSize, type, size, header);
      if (type == moov) {
        quint64 moovEnd;
        if (!Add(pos, size, moovEnd)) return 0;
        quint64 child;
        if (!Add(pos, header, child)) return 0;
        for (;;) {
          if (!Add(child, 8, end) || end > moovEnd) return 0;
          quint64 childSize, childHeader;
          Header(child, moovEnd, type, childSize, childHeader);
          if (type == mvhd) return MovieHeader(child + childHeader);
          if (childSize == 0) return 0;
          if (!Add(child, childSize, child)) return 0;
        }
      }
      if (size == 0) return 0;
      if (!Add(pos, size, pos)) return 0;
    }
  }

  qint64 MovieHeader(quint64 APos) const {
    const quint64 version = ReadBE(APos, 1);
    ReadBE(APos + 1, 3);
    const quint64 fields = APos + 4 + (version == 1 ? 16 : 8);
    const quint64 timescale = ReadBE(fields, 4);
    const quint64 duration = ReadBE(fields + 4, version == 1 ? 8 : 4);
    if (timescale == 0 || duration == 0) return 0;
    // Round half to even, the doubled remainder compared in 128 bits.
    quint64 q = duration / timescale;
    const unsigned __int128 twiceRest = (unsigned __int128)(duration % timescale) * 2;
    if (twiceRest > timescale || (twiceRest == timescale && (q & 1))) ++q;
    return q > quint64(INT32_MAX) ? INT32_MAX : qint64(q);
  }

  const std::uint8_t* FData;
  quint64 FSize;
};

// One in-memory file for the whole fuzzing process, reached by path through /proc.
class TMemoryFile {
 public:
  TMemoryFile() {
    FFd = ::memfd_create("fuzz.mp4", MFD_CLOEXEC);
    if (FFd < 0) FuzzFail("mp4duration", "memfd_create failed");
    FPath = QStringLiteral("/proc/self/fd/%1").arg(FFd);
  }
  const QString& Fill(const std::uint8_t* AData, std::size_t ASize) {
    if (::ftruncate(FFd, 0) != 0) FuzzFail("mp4duration", "ftruncate failed");
    for (std::size_t done = 0; done < ASize;) {
      const ssize_t put = ::pwrite(FFd, AData + done, ASize - done, off_t(done));
      if (put <= 0) FuzzFail("mp4duration", "pwrite failed");
      done += std::size_t(put);
    }
    return FPath;
  }

 private:
  int FFd = -1;
  QString FPath;
};

}  // namespace

int FuzzMp4Duration(const std::uint8_t* AData, std::size_t ASize) {
  static TMemoryFile file;
  const QString& path = file.Fill(AData, ASize);
  TOutcome got;
  try {
    got.Seconds = GetMp4Duration(path);
  } catch (const EError& e) {
    if (e.Kind() != QLatin1String(kEReadError)) FuzzFail("mp4duration", e.what());
    got.ReadError = true;
  }
  const TOutcome expected = TModel(AData, ASize).Run();
  if (got.ReadError != expected.ReadError || got.Seconds != expected.Seconds) {
    char text[160];
    std::snprintf(text, sizeof text, "reader gave %s %lld, the model %s %lld",
                  got.ReadError ? "read error" : "seconds", static_cast<long long>(got.Seconds),
                  expected.ReadError ? "read error" : "seconds", static_cast<long long>(expected.Seconds));
    FuzzFail("mp4duration", text);
  }
  return 0;
}

}  // namespace vorrelin::fuzz

#ifndef VORRELIN_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  return vorrelin::fuzz::FuzzMp4Duration(AData, ASize);
}
#endif
