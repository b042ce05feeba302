// The folder walk: every video file below a folder, depth first, in the file system's own
// listing order.
#pragma once

#include <QString>
#include <QStringList>

namespace vorrelin {

// Paths of the files below AFolder whose extension IsVideoExt accepts, each AFolder joined with
// the relative path. Throws EError when AFolder is empty, malformed or not an existing folder.
QStringList ListVideoFiles(const QString& AFolder);

}  // namespace vorrelin
