// TVideoFileInfo: everything the system learns about one video file. A plain value, copied whole
// from the scan worker into its hand-over, into the window's list and into the update run.
#pragma once

#include <QString>
#include <QtGlobal>

#include "core/datetime.h"

namespace vorrelin {

struct TVideoFileInfo {
  QString FileNameNoExt;   // name without folder and extension
  QString ExpressNo;       // ExtractExpressNo(FileNameNoExt)
  QString FullPath;        // the path as the scan found it
  TDateTime CreateTime = 0;  // local creation time; 0 when not available
  qint64 SizeBytes = 0;      // 0 when not available
  qint32 DurationSec = 0;    // whole seconds; 0 when not available, never negative
};

}  // namespace vorrelin
