#include "db/updaterun.h"

#include "core/paths.h"
#include "core/text.h"
#include "db/runview.h"

namespace vorrelin {

// Until the full run lands: the guard and the missing-database check only.
void UpdateDatabase(IRunView& AView, const QVector<TVideoFileInfo>& AFiles,
                    const QString& ADbPathText) {
  if (AFiles.isEmpty() || AView.IsDestroying()) return;
  const QString dbPath = TrimText(ADbPathText);
  if (dbPath.isEmpty() || !FileExists(dbPath)) {
    AView.Log(QStringLiteral("更新失败：数据库文件不存在（") + dbPath + QStringLiteral("）"));
    AView.SetStatus(QStringLiteral("更新失败：数据库不存在"));
    AView.SetButtonsEnabled(true);
    return;
  }
  AView.SetButtonsEnabled(true);
}

}  // namespace vorrelin
