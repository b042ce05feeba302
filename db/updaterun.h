// The update run: companion shutdown, backup, table check and the inserts of every scanned file
// whose path is not yet stored, in one transaction.
#pragma once

#include <QString>
#include <QVector>

#include "scan/videofileinfo.h"

namespace vorrelin {

class IRunView;

// ADbPathText is the database path field as the user left it (the run trims it). Reports every
// failure through AView and never throws.
void UpdateDatabase(IRunView& AView, const QVector<TVideoFileInfo>& AFiles,
                    const QString& ADbPathText);

}  // namespace vorrelin
