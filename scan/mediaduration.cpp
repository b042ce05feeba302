#include "scan/mediaduration.h"

#include <sys/stat.h>
#include <QFile>
#include <array>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "core/paths.h"
#include "scan/mp4duration.h"
#include "scan/videofacts.h"

namespace vorrelin {

namespace {

// Limits of the stream analysis, needed only by containers that state no duration in their
// header (flv, the transport streams). The duration of a transport stream comes from the
// timestamps at its start and end, so a short look at the start is enough; the defaults (5 MB,
// 5 s, 20 frames for the frame rate) read far more than a duration needs.
constexpr int64_t kProbeSizeBytes = 256 * 1024;
constexpr int64_t kAnalyzeDurationUs = 500000;
constexpr int64_t kFpsProbeFrames = 0;

constexpr int64_t kMicrosecondsPerSecond = 1000000;

// The demuxer to try first, by extension: naming it skips the probing of the file's first
// bytes against every known format.
struct TExtFormat {
  const char16_t* Ext;
  const char* FormatName;
};
constexpr std::array<TExtFormat, 14> kExtFormats = {{
    {u".mp4", "mov"},
    {u".m4v", "mov"},
    {u".mov", "mov"},
    {u".3gp", "mov"},
    {u".f4v", "mov"},
    {u".m4a", "mov"},
    {u".mkv", "matroska"},
    {u".webm", "matroska"},
    {u".avi", "avi"},
    {u".flv", "flv"},
    {u".wmv", "asf"},
    {u".ts", "mpegts"},
    {u".mts", "mpegts"},
    {u".m2ts", "mpegts"},
}};

const AVInputFormat* FormatForExt(const QString& AExt) {
  static const std::array<const AVInputFormat*, kExtFormats.size()> formats = [] {
    std::array<const AVInputFormat*, kExtFormats.size()> found{};
    for (std::size_t i = 0; i < kExtFormats.size(); ++i)
      found[i] = av_find_input_format(kExtFormats[i].FormatName);
    return found;
  }();
  const QString ext = NormalizeExt(AExt);
  for (std::size_t i = 0; i < kExtFormats.size(); ++i)
    if (QStringView(kExtFormats[i].Ext) == ext) return formats[i];
  return nullptr;
}

void SilenceFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Owns an opened AVFormatContext and closes it on every way out.
class TFormatInput {
 public:
  TFormatInput() = default;
  ~TFormatInput() {
    if (FContext) avformat_close_input(&FContext);
  }
  TFormatInput(const TFormatInput&) = delete;
  TFormatInput& operator=(const TFormatInput&) = delete;

  // Opens AUrl with AFormat, or by probing when AFormat is null; false when libavformat fails.
  bool Open(const QByteArray& AUrl, const AVInputFormat* AFormat) {
    AVFormatContext* context = avformat_alloc_context();
    if (!context) return false;
    // Only local files: a playlist or reference file among the clips must not make the
    // demuxer reach out to other protocols.
    av_opt_set(context, "protocol_whitelist", "file", 0);
    context->probesize = kProbeSizeBytes;
    context->max_analyze_duration = kAnalyzeDurationUs;
    context->fps_probe_size = kFpsProbeFrames;
    if (avformat_open_input(&context, AUrl.constData(), AFormat, nullptr) < 0)
      return false;  // libavformat freed the context
    FContext = context;
    return true;
  }

  AVFormatContext* Context() const { return FContext; }

 private:
  AVFormatContext* FContext = nullptr;
};

// The longest stream duration in microseconds, AV_NOPTS_VALUE when no stream states one.
int64_t LongestStreamDuration(const AVFormatContext& AContext) {
  int64_t longest = AV_NOPTS_VALUE;
  for (unsigned i = 0; i < AContext.nb_streams; ++i) {
    const AVStream* stream = AContext.streams[i];
    if (stream->duration <= 0) continue;  // AV_NOPTS_VALUE is negative
    const int64_t us = av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
    if (us > longest) longest = us;
  }
  return longest;
}

// The playing time of an opened input in microseconds, AV_NOPTS_VALUE when it has none: the
// container's duration, else the longest stream's, else what the stream analysis finds (flv and
// the transport streams state theirs only in their packets).
int64_t DurationOf(AVFormatContext& AContext) {
  if (AContext.duration != AV_NOPTS_VALUE && AContext.duration > 0) return AContext.duration;
  const int64_t longest = LongestStreamDuration(AContext);
  if (longest != AV_NOPTS_VALUE) return longest;
  if (avformat_find_stream_info(&AContext, nullptr) < 0) return AV_NOPTS_VALUE;
  return AContext.duration;
}

// Whole seconds of a duration in microseconds; a negative one keeps its sign.
qint32 RoundedSeconds(int64_t AMicroseconds) {
  const bool negative = AMicroseconds < 0;
  const quint64 magnitude = negative ? 0 - quint64(AMicroseconds) : quint64(AMicroseconds);
  const qint32 seconds = ClampSeconds(DivRoundHalfEven(magnitude, kMicrosecondsPerSecond));
  return negative ? -seconds : seconds;
}

}  // namespace

qint32 GetPropertyDuration(const QString& APath) {
  return GetPropertyDuration(APath, ExtensionOf(FileNamePart(APath)));
}

qint32 GetPropertyDuration(const QString& APath, const QString& AExt) {
  if (APath.isEmpty() || APath.contains(QChar(0))) return 0;
  const QByteArray path = QFile::encodeName(APath);
  // A regular file only: a folder is no file, and a named pipe or device would block the read.
  struct stat st;
  if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;

  SilenceFfmpegLog();
  // "file:" keeps a name such as "http:x.ts" in a relative path a local file name.
  const QByteArray url = QByteArrayLiteral("file:") + path;
  const AVInputFormat* named = FormatForExt(AExt);
  if (named) {
    TFormatInput input;
    if (input.Open(url, named)) {
      const int64_t us = DurationOf(*input.Context());
      if (us != AV_NOPTS_VALUE) return RoundedSeconds(us);
    }
  }
  // The transport stream and flv demuxers accept any bytes and then find nothing, so a named
  // demuxer that gives no duration is as good as one that failed to open: probe the content.
  TFormatInput probed;
  if (!probed.Open(url, nullptr) || probed.Context()->iformat == named) return 0;
  const int64_t us = DurationOf(*probed.Context());
  return us == AV_NOPTS_VALUE ? 0 : RoundedSeconds(us);
}

qint32 GetVideoDuration(const QString& APath) {
  return GetVideoDuration(APath, ExtensionOf(FileNamePart(APath)));
}

qint32 GetVideoDuration(const QString& APath, const QString& AExt) {
  qint32 seconds = 0;
  if (IsMp4FamilyExt(AExt)) {
    seconds = GetMp4Duration(APath);
    if (seconds < 1) seconds = GetPropertyDuration(APath, AExt);
  } else {
    seconds = GetPropertyDuration(APath, AExt);
  }
  return seconds < 0 ? 0 : seconds;
}

}  // namespace vorrelin
