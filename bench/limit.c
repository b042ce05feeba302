/* The yardstick for the scan and import: the least work that finding every clip's facts and
 * storing them needs. Not product code; kept short on purpose.
 *
 *   bench_limit scan TREE          walk, one statx per clip, duration (cheap); prints the count
 *   bench_limit import DB TREE     the same, plus one prepared insert per clip in one transaction
 *   bench_limit plain TREE         the duration the plain way: libavformat for every clip, the
 *                                  demuxer named by the extension, avformat_find_stream_info with
 *                                  default limits where the header gives no duration
 *   LIMIT_LIST=1 bench_limit ...   also prints "path<TAB>seconds" per clip (for comparisons)
 *
 * Cheap duration: MP4 family by the box reader (pread of box headers up to moov/mvhd); the rest,
 * and an MP4 without a duration there, by libavformat with the demuxer named by the extension:
 * the container duration, else the longest stream duration, else avformat_find_stream_info with
 * small probe and analysis limits.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char *const kExts[][2] = {
    {".mp4", "mov"}, {".m4v", "mov"}, {".mov", "mov"}, {".3gp", "mov"}, {".f4v", "mov"},
    {".avi", "avi"}, {".mkv", "matroska"}, {".wmv", "asf"}, {".flv", "flv"},
    {".ts", "mpegts"}, {".mts", "mpegts"}, {".m2ts", "mpegts"}, {".webm", "matroska"}};
enum { kMp4Family = 5, kExtCount = 13 };

static int plain, list;
static long count;
static sqlite3_stmt *insert;

static uint64_t be(const unsigned char *p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = v << 8 | p[i];
  return v;
}

static int64_t round_div(uint64_t num, uint64_t den) { /* nearest, halves to even */
  uint64_t q = num / den, r = num % den;
  return (int64_t)(r * 2 > den || (r * 2 == den && (q & 1)) ? q + 1 : q);
}

/* moov -> mvhd duration over timescale, 0 when not found. */
static int64_t mp4_duration(int dirfd, const char *name, uint64_t len) {
  int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  unsigned char h[32];
  uint64_t pos = 0, end = len, result = 0;
  int in_moov = 0;
  while (pos + 8 <= end && pread(fd, h, 16, (off_t)pos) >= 8) {
    uint64_t size = be(h, 4), hdr = 8;
    if (size == 1) size = be(h + 8, 8), hdr = 16;
    if (size == 0) size = end - pos;
    if (!in_moov && memcmp(h + 4, "moov", 4) == 0) {
      end = pos + size, pos += hdr, in_moov = 1;
      continue;
    }
    if (in_moov && memcmp(h + 4, "mvhd", 4) == 0) {
      if (pread(fd, h, 32, (off_t)(pos + hdr)) < 20) break;
      int v1 = h[0] == 1;
      uint64_t scale = be(h + (v1 ? 20 : 12), 4), dur = v1 ? be(h + 24, 8) : be(h + 16, 4);
      if (scale && dur) result = (uint64_t)round_div(dur, scale);
      break;
    }
    pos += size;
  }
  close(fd);
  return (int64_t)result;
}

static int64_t av_duration(const char *path, int ext) {
  static const AVInputFormat *formats[kExtCount];
  if (!formats[ext]) formats[ext] = av_find_input_format(kExts[ext][1]);
  AVFormatContext *ctx = avformat_alloc_context();
  if (!plain) ctx->probesize = 64 * 1024, ctx->max_analyze_duration = 100000, ctx->fps_probe_size = 0;
  if (avformat_open_input(&ctx, path, formats[ext], NULL) < 0) return 0;
  int64_t us = ctx->duration;
  for (unsigned i = 0; !plain && us <= 0 && i < ctx->nb_streams; i++) {
    AVStream *s = ctx->streams[i];
    if (s->duration > 0) {
      int64_t d = av_rescale_q(s->duration, s->time_base, AV_TIME_BASE_Q);
      if (d > us) us = d;
    }
  }
  if (us <= 0 && avformat_find_stream_info(ctx, NULL) >= 0) us = ctx->duration;
  avformat_close_input(&ctx);
  return us > 0 ? round_div((uint64_t)us, 1000000) : 0;
}

static void clip(int dirfd, const char *name, const char *path, int ext) {
  struct statx st;
  if (statx(dirfd, name, 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &st) != 0) return;
  int64_t seconds = 0;
  if (ext < kMp4Family && !plain) seconds = mp4_duration(dirfd, name, st.stx_size);
  if (seconds < 1) seconds = av_duration(path, ext);
  count++;
  if (list) printf("%s\t%lld\n", path, (long long)seconds);
  if (!insert) return;

  const char *base = strrchr(path, '/') + 1, *dot = strrchr(base, '.'), *no = base;
  if (base[0] == '(') { /* "(digits)" prefix */
    const char *p = base + 1;
    while (p < dot && *p >= '0' && *p <= '9') p++;
    if (p > base + 1 && p < dot && *p == ')') {
      no = p + 1;
      while (no < dot && *no <= ' ') no++;
    }
  }
  char size[32], when[32];
  double v = (double)st.stx_size;
  int unit = 0;
  while (v >= 1024 && unit < 3) v /= 1024, unit++;
  if (unit == 0) snprintf(size, sizeof size, "%lld B", (long long)st.stx_size);
  else snprintf(size, sizeof size, "%.2f%s", v, unit == 1 ? " KB" : unit == 2 ? " MB" : " GB");
  struct statx_timestamp t = st.stx_btime.tv_sec ? st.stx_btime : st.stx_mtime;
  time_t secs = (time_t)t.tv_sec;
  struct tm tm;
  localtime_r(&secs, &tm);
  size_t n = strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  snprintf(when + n, sizeof when - n, ".%03u", t.tv_nsec / 1000000);

  sqlite3_bind_text(insert, 1, no, (int)(dot - no), SQLITE_STATIC);
  sqlite3_bind_text(insert, 2, path, -1, SQLITE_STATIC);
  sqlite3_bind_text(insert, 3, size, -1, SQLITE_STATIC);
  sqlite3_bind_int64(insert, 4, seconds);
  sqlite3_bind_text(insert, 5, when, -1, SQLITE_STATIC);
  if (sqlite3_step(insert) != SQLITE_DONE) exit(3);
  sqlite3_reset(insert);
}

static void walk(int fd, char *path, size_t len) {
  DIR *dir = fdopendir(fd);
  if (!dir) return;
  for (struct dirent *e; (e = readdir(dir));) {
    if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
    size_t n = strlen(e->d_name);
    if (len + 1 + n >= 4096) continue;
    path[len] = '/';
    memcpy(path + len + 1, e->d_name, n + 1);
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st;
      type = fstatat(fd, e->d_name, &st, 0) ? DT_UNKNOWN : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) {
      int sub = openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub >= 0) walk(sub, path, len + 1 + n);
    } else if (type == DT_REG) {
      const char *dot = strrchr(e->d_name, '.');
      for (int i = 0; dot && i < kExtCount; i++)
        if (strcasecmp(dot, kExts[i][0]) == 0) {
          clip(fd, e->d_name, path, i);
          break;
        }
    }
  }
  closedir(dir);
}

int main(int argc, char **argv) {
  int import = argc == 4 && strcmp(argv[1], "import") == 0;
  plain = argc == 3 && strcmp(argv[1], "plain") == 0;
  if (!import && !plain && !(argc == 3 && strcmp(argv[1], "scan") == 0)) {
    fprintf(stderr, "usage: bench_limit scan TREE | import DB TREE | plain TREE\n");
    return 2;
  }
  list = getenv("LIMIT_LIST") != NULL;
  av_log_set_level(AV_LOG_QUIET);
  sqlite3 *db = NULL;
  if (import) {
    if (sqlite3_open(argv[2], &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS \"express\" (\"id\" INTEGER NOT NULL PRIMARY KEY "
                     "AUTOINCREMENT,\"express_no\" TEXT,\"video_path\" TEXT,\"video_size\" text,"
                     "\"video_length\" INTEGER,\"camera\" TEXT,\"file_size\" TEXT,\"category\" "
                     "INTEGER DEFAULT 0,\"state\" INTEGER DEFAULT 0,\"memo\" TEXT,\"create_time\" "
                     "TEXT DEFAULT CURRENT_TIMESTAMP, camera_slot TEXT DEFAULT 'main', "
                     "record_group_id TEXT); BEGIN",
                     NULL, NULL, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "INSERT INTO express (express_no, video_path, file_size, video_length, "
                           "create_time) VALUES (?1, ?2, ?3, ?4, ?5)",
                           -1, &insert, NULL) != SQLITE_OK) {
      fprintf(stderr, "%s\n", sqlite3_errmsg(db));
      return 1;
    }
  }
  char path[4096];
  const char *tree = argv[argc - 1];
  size_t len = strlen(tree);
  while (len > 1 && tree[len - 1] == '/') len--;
  if (len >= sizeof path) return 2;
  memcpy(path, tree, len);
  path[len] = 0;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    perror(path);
    return 2;
  }
  walk(fd, path, len);
  if (import && (sqlite3_finalize(insert), sqlite3_exec(db, "COMMIT", NULL, NULL, NULL)) != SQLITE_OK) {
    fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_close(db);
  printf("%ld\n", count);
  return 0;
}
