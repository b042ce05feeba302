#include "db/companion.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/text.h"
#include "db/runview.h"

namespace vorrelin {

namespace {

TSignalFunction& SignalSeam() {
  static TSignalFunction function;
  return function;
}

std::chrono::milliseconds& WaitSeam() {
  static std::chrono::milliseconds wait = kCompanionWait;
  return wait;
}

int SendSignal(pid_t APid, int ASignal) {
  if (const auto& function = SignalSeam()) return function(int(APid), ASignal);
  return ::kill(APid, ASignal);
}

// Appends the contents of a /proc file to AOut until EOF, AStop is seen or ALimit bytes are
// read; false when the file cannot be opened or read.
bool ReadProcFile(const char* APath, std::string& AOut, char AStop, size_t ALimit) {
  const int fd = ::open(APath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  bool ok = true;
  while (AOut.size() < ALimit) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    AOut.append(buf, size_t(got));
    if (std::memchr(buf, AStop, size_t(got))) break;
  }
  ::close(fd);
  return ok;
}

// The file name at the end of a path: the text after the last '/' (and '\' when asked).
QString FileNameOf(std::string_view APath, bool ABackslashToo) {
  const size_t cut = APath.find_last_of(ABackslashToo ? std::string_view("/\\") : "/");
  if (cut != std::string_view::npos) APath.remove_prefix(cut + 1);
  return QFile::decodeName(QByteArray(APath.data(), qsizetype(APath.size())));
}

// What /proc/PID/stat tells about a process.
struct TProcStat {
  std::string FShortName;  // the kernel's name for it: its executable's, cut to 15 bytes
  char FState = 0;
  bool FKernelThread = false;
  long FThreads = 0;
};

bool ReadProcStat(const std::string& AProcDir, TProcStat& AStat) {
  std::string text;
  if (!ReadProcFile((AProcDir + "/stat").c_str(), text, '\n', 4096)) return false;
  // "pid (name) state ppid pgrp session tty tpgid flags 10 fields num_threads ..."; the name
  // may contain anything.
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  AStat.FShortName = text.substr(open + 1, close - open - 1);
  unsigned long flags = 0;
  if (std::sscanf(text.c_str() + close + 1,
                  " %c %*d %*d %*d %*d %*d %lu %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %ld",
                  &AStat.FState, &flags, &AStat.FThreads) != 3)
    return false;
  constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD
  AStat.FKernelThread = (flags & kKernelThreadFlag) != 0;
  return true;
}

bool IsZombie(const TProcStat& AStat) {
  return AStat.FState == 'Z' || AStat.FState == 'X' || AStat.FState == 'x';
}

// A zombie has ended, only its entry is left; but a zombie main thread whose other threads
// still run is a live process.
bool HasEnded(const TProcStat& AStat) { return IsZombie(AStat) && AStat.FThreads <= 1; }

enum class TMatch { None, Running, Exiting };

// The image name rule for one process: the file name of its executable or of its first
// command-line word. A process that is ending loses both before it closes its files (and
// releases its locks on the database); until it is a zombie it matches by its short name. So
// does a process whose main thread has ended while other threads run on; that one is live.
TMatch MatchProcess(const std::string& AProcDir, const QString& AName, const QString& AShortName) {
  char target[PATH_MAX];
  const ssize_t len = ::readlink((AProcDir + "/exe").c_str(), target, sizeof target);
  bool named =
      len > 0 && AsciiSameText(FileNameOf(std::string_view(target, size_t(len)), false), AName);
  std::string cmdline;
  if (!named) {
    // A Wine path can be long and carry blanks: the first word ends at the first NUL only.
    ReadProcFile((AProcDir + "/cmdline").c_str(), cmdline, '\0', 65536);
    const std::string_view first(cmdline.c_str());
    if (!first.empty() && !AsciiSameText(FileNameOf(first, true), AName)) return TMatch::None;
    named = !first.empty();
  }
  TProcStat stat;
  if (!ReadProcStat(AProcDir, stat) || HasEnded(stat)) return TMatch::None;
  if (named) return TMatch::Running;
  if (stat.FKernelThread) return TMatch::None;
  if (!AsciiSameText(QFile::decodeName(QByteArray::fromStdString(stat.FShortName)), AShortName))
    return TMatch::None;
  return IsZombie(stat) ? TMatch::Running : TMatch::Exiting;
}

// Calls AVisit(pid) for every process other than this one whose image name matches AName,
// ending ones too when AWithEnding is set, until AVisit returns false. An unreadable process
// list counts as empty.
template <typename TVisit>
void ForEachMatchingProcess(const QString& AName, bool AWithEnding, TVisit AVisit) {
  if (AName.isEmpty()) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return;
  constexpr qsizetype kShortNameBytes = 15;  // TASK_COMM_LEN - 1
  const QString shortName = QFile::decodeName(QFile::encodeName(AName).left(kShortNameBytes));
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (pid_t(pid) == self) continue;
    const TMatch match = MatchProcess(std::string("/proc/") + entry->d_name, AName, shortName);
    if (match == TMatch::None || (match == TMatch::Exiting && !AWithEnding)) continue;
    if (!AVisit(pid_t(pid))) return;
  }
}

}  // namespace

int KillProcessByName(const QString& AName) {
  int count = 0;
  ForEachMatchingProcess(AName, false, [&](pid_t APid) {
    if (SendSignal(APid, SIGKILL) == 0) ++count;
    return true;
  });
  return count;
}

bool IsProcessRunning(const QString& AName) {
  bool found = false;
  ForEachMatchingProcess(AName, true, [&](pid_t) {
    found = true;
    return false;
  });
  return found;
}

void StopCompanionServer(IRunView& AView) {
  const QString name = QString::fromLatin1(kCompanionImageName);
  const int killed = KillProcessByName(name);
  if (killed > 0) {
    AView.Log(QStringLiteral("已结束 brennoc.exe 进程 %1 个，等待其释放数据库...").arg(killed));
    // The first poll comes at once; SIGKILLed processes usually vanish within milliseconds.
    const auto start = std::chrono::steady_clock::now();
    while (IsProcessRunning(name) && std::chrono::steady_clock::now() - start < WaitSeam())
      std::this_thread::sleep_for(kCompanionPoll);
  }
  if (IsProcessRunning(name))
    AView.Log(QStringLiteral(
        "警告：brennoc.exe 仍在运行，数据库可能被占用。请手动关闭，或以管理员身份运行本程序。"));
  else if (killed > 0)
    AView.Log(QStringLiteral("brennoc.exe 已退出，数据库已释放。"));
}

void SetSignalFunctionForTesting(TSignalFunction AFunction) { SignalSeam() = std::move(AFunction); }

void SetCompanionWaitForTesting(std::chrono::milliseconds AWait) { WaitSeam() = AWait; }

}  // namespace vorrelin
