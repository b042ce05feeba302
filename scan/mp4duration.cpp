#include "scan/mp4duration.h"

namespace vorrelin {

class TReadFile {};

quint32 ReadUInt32BE(TReadFile&) { return 0; }
quint64 ReadUInt64BE(TReadFile&) { return 0; }
qint32 GetMp4Duration(const QString&) { return 0; }

}  // namespace vorrelin
