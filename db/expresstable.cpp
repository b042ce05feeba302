#include "db/expresstable.h"

#include "db/runview.h"

namespace vorrelin {

const std::array<TExpressColumn, 12> ExpressColumns = {{
    {"express_no", "TEXT"},
    {"video_path", "TEXT"},
    {"video_size", "TEXT"},
    {"video_length", "INTEGER"},
    {"camera", "TEXT"},
    {"file_size", "TEXT"},
    {"category", "INTEGER DEFAULT 0"},
    {"state", "INTEGER DEFAULT 0"},
    {"memo", "TEXT"},
    {"create_time", "TEXT"},
    {"camera_slot", "TEXT DEFAULT 'main'"},
    {"record_group_id", "TEXT"},
}};

void EnsureExpressTable(QSqlDatabase&, IRunView&) {}

}  // namespace vorrelin
