// Companion server shutdown against real processes: copies of a small helper program run under
// the server's image name, under names that must not match, and under a first command-line
// word that carries the name while the executable is named otherwise.
#include <QtTest>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "db/companion.h"
#include "tests/quietrunview.h"

extern char** environ;

using namespace vorrelin;

namespace {

const QString kCountLine = QStringLiteral("已结束 brennoc.exe 进程 %1 个，等待其释放数据库...");
const QString kExitedLine = QStringLiteral("brennoc.exe 已退出，数据库已释放。");
const QString kWarningLine = QStringLiteral(
    "警告：brennoc.exe 仍在运行，数据库可能被占用。请手动关闭，或以管理员身份运行本程序。");

class TRecordingView : public TQuietRunView {
 public:
  QStringList FLines;
  void Log(const QString& AText) override { FLines << AText; }
};

// How a child of this test process ended: -1 while it still runs, else the signal that ended
// it (0 for a normal exit). Reaps it when it has ended.
int EndSignal(pid_t APid) {
  int status = 0;
  const pid_t got = ::waitpid(APid, &status, WNOHANG);
  if (got == 0) return -1;
  if (got != APid) return -2;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// EndSignal once the child has ended, waiting up to 10 s for a child that was signalled: one
// that matched by its command line alone may still be ending when the step reports it gone.
int AwaitEnd(pid_t APid) {
  const QDeadlineTimer deadline(10000);
  int result = EndSignal(APid);
  for (; result == -1 && !deadline.hasExpired(); result = EndSignal(APid)) QThread::msleep(10);
  return result;
}

// The state letter of /proc/PID/stat, or 0 when the process is gone.
char ProcessState(qint64 APid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : 0;
}

}  // namespace

class Testcompanion : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FDir;
  QList<pid_t> FChildren;

  // The helper copied into the temp folder under AName (once).
  QString Copy(const QString& AName) {
    const QString path = FDir.filePath(AName);
    if (!QFile::exists(path)) {
      if (!QFile::copy(QStringLiteral(COMPANION_HELPER), path)) qFatal("cannot copy the helper");
    }
    return path;
  }

  // Starts the helper copy AName with AArgv0 as its first command-line word (its own path when
  // empty) and AArgument after it; returns its pid.
  pid_t Start(const QString& AName, const QString& AArgv0 = QString(),
              const QByteArray& AArgument = QByteArray()) {
    const QByteArray path = QFile::encodeName(Copy(AName));
    const QByteArray argv0 = AArgv0.isEmpty() ? path : QFile::encodeName(AArgv0);
    char* argv[] = {const_cast<char*>(argv0.constData()),
                    AArgument.isEmpty() ? nullptr : const_cast<char*>(AArgument.constData()),
                    nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) != 0)
      qFatal("cannot start %s", path.constData());
    FChildren << pid;
    // posix_spawn returns after exec; the kernel fills in the command line a moment later.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && ProcessState(pid) != 'Z' &&
           cmdline.open(QIODevice::ReadOnly) && cmdline.read(1).isEmpty()) {
      cmdline.close();
      QThread::msleep(1);
    }
    return pid;
  }

  static void KillLeftovers() {
    SetSignalFunctionForTesting({});
    KillProcessByName(QString::fromLatin1(kCompanionImageName));
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(FDir.isValid());
    // Another user runs the copies in notSignalledWithoutPermission.
    QFile::setPermissions(FDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    KillLeftovers();
  }

  void cleanup() {
    SetSignalFunctionForTesting({});
    SetCompanionWaitForTesting(kCompanionWait);
    for (pid_t pid : std::as_const(FChildren)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    FChildren.clear();
  }

  void cleanupTestCase() { KillLeftovers(); }

  void imageNameRule_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("argv0");
    QTest::addColumn<bool>("matches");
    QTest::newRow("lower case") << "brennoc.exe" << QString() << true;
    QTest::newRow("capitals") << "BRENNOC.EXE" << QString() << true;
    QTest::newRow("mixed case") << "Brennoc.Exe" << QString() << true;
    QTest::newRow("exe matches, command line not") << "brennoc.exe"
                                                   << "server" << true;
    QTest::newRow("command line with folder") << "runner"
                                              << "/some/dir/brennoc.exe" << true;
    QTest::newRow("Wine path") << "runner"
                               << "C:\\x\\BRENNOC.EXE" << true;
    QTest::newRow("Wine path with blanks") << "runner"
                                           << "C:\\Program Files\\Brennoc\\brennoc.exe" << true;
    QTest::newRow("no extension") << "brennoc" << QString() << false;
    QTest::newRow("further extension") << "brennoc.exe.bak" << QString() << false;
    QTest::newRow("name contains it") << "xbrennoc.exe" << QString() << false;
    QTest::newRow("trailing blank") << "brennoc.exe " << QString() << false;
    QTest::newRow("leading blank") << " brennoc.exe" << QString() << false;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("brennoc.exé") << QString() << false;
    QTest::newRow("command line word with arguments") << "runner"
                                                      << "brennoc.exe --serve" << false;
    QTest::newRow("folder named like it") << "runner"
                                          << "/x/brennoc.exe/runner" << false;
  }

  // One process at a time: a match is killed and logged, anything else is left alone silently.
  void imageNameRule() {
    QFETCH(QString, fileName);
    QFETCH(QString, argv0);
    QFETCH(bool, matches);
    const pid_t pid = Start(fileName, argv0);
    const QString name = QString::fromLatin1(kCompanionImageName);
    QCOMPARE(IsProcessRunning(name), matches);

    TRecordingView view;
    StopCompanionServer(view);
    if (matches) {
      QCOMPARE(view.FLines, QStringList({kCountLine.arg(1), kExitedLine}));
      QCOMPARE(AwaitEnd(pid), SIGKILL);
    } else {
      QCOMPARE(view.FLines, QStringList());
      QCOMPARE(EndSignal(pid), -1);
    }
  }

  // Every matching process goes, not only the first; the count says how many.
  void killsEveryMatch() {
    const QList<pid_t> servers = {Start("brennoc.exe"), Start("BRENNOC.EXE"), Start("brennoc.exe"),
                                  Start("runner", "C:\\x\\brennoc.exe")};
    const QList<pid_t> others = {Start("brennoc"), Start("brennoc.exe.bak"), Start("xbrennoc.exe"),
                                 Start("runner")};
    TRecordingView view;
    StopCompanionServer(view);
    QCOMPARE(view.FLines, QStringList({kCountLine.arg(servers.size()), kExitedLine}));
    for (pid_t pid : servers) QCOMPARE(AwaitEnd(pid), SIGKILL);
    for (pid_t pid : others) QCOMPARE(EndSignal(pid), -1);
  }

  // A killed server whose parent never reaps it stays a zombie; it counts as gone, so the step
  // reports the exit instead of waiting and warning, and it is not signalled again.
  void zombieCountsAsGone() {
    QProcess parent;
    parent.start(QStringLiteral(COMPANION_HELPER),
                 {QStringLiteral("--spawn-child"), Copy("brennoc.exe")});
    QVERIFY(parent.waitForReadyRead(10000));
    const qint64 server = parent.readLine().trimmed().toLongLong();
    QVERIFY(server > 0);
    QVERIFY(IsProcessRunning(QString::fromLatin1(kCompanionImageName)));

    TRecordingView view;
    StopCompanionServer(view);
    QCOMPARE(view.FLines, QStringList({kCountLine.arg(1), kExitedLine}));
    QCOMPARE(ProcessState(server), 'Z');
    QCOMPARE(KillProcessByName(QString::fromLatin1(kCompanionImageName)), 0);

    TRecordingView again;
    StopCompanionServer(again);
    QCOMPARE(again.FLines, QStringList());
    parent.kill();
    parent.waitForFinished();
  }

  // A server whose main thread has ended while another thread runs on shows a zombie main
  // thread and no exe link or command line; it is live, and is killed like any other.
  void liveServerWithEndedMainThread() {
    const pid_t pid = Start("brennoc.exe", QString(), "--main-thread-exits");
    QTRY_COMPARE(ProcessState(pid), 'Z');
    QVERIFY(IsProcessRunning(QString::fromLatin1(kCompanionImageName)));
    TRecordingView view;
    StopCompanionServer(view);
    QCOMPARE(view.FLines, QStringList({kCountLine.arg(1), kExitedLine}));
    QCOMPARE(AwaitEnd(pid), SIGKILL);
  }

  // A process that may not be signalled is not counted: the warning alone, with no wait.
  // Root may signal anything, so the refusal comes from the signal seam here; the real refusal
  // is in notSignalledWithoutPermission.
  void refusedSignalWarnsOnly() {
    const pid_t pid = Start("brennoc.exe");
    SetSignalFunctionForTesting([](int, int) {
      errno = EPERM;
      return -1;
    });
    TRecordingView view;
    StopCompanionServer(view);
    QCOMPARE(view.FLines, QStringList({kWarningLine}));
    QCOMPARE(EndSignal(pid), -1);
  }

  // The same with a real refusal: the step run by an unprivileged user against root's server.
  void notSignalledWithoutPermission() {
    if (::geteuid() != 0) QSKIP("needs root to start the step as another user");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) QSKIP("setpriv is not installed");
    const pid_t pid = Start("brennoc.exe");
    QProcess step;
    step.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", Copy("stopper"),
                         "--stop-companion"});
    QVERIFY(step.waitForFinished(30000));
    QCOMPARE(step.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(step.readAllStandardOutput()), kWarningLine + '\n');
    QCOMPARE(EndSignal(pid), -1);
  }

  // A server that outlives the wait: the count line, then the warning.
  void stillRunningAfterTheWait() {
    const pid_t pid = Start("Brennoc.Exe");
    SetSignalFunctionForTesting([](int, int) { return 0; });  // "succeeds" without killing
    SetCompanionWaitForTesting(std::chrono::milliseconds(300));
    TRecordingView view;
    StopCompanionServer(view);
    QCOMPARE(view.FLines, QStringList({kCountLine.arg(1), kWarningLine}));
    QCOMPARE(EndSignal(pid), -1);
  }

  // The program never signals itself, even when it runs under the server's name.
  void neverSignalsItself() {
    const pid_t other = Start("BRENNOC.EXE");
    QProcess self;
    self.start(Copy("brennoc.exe"), {QStringLiteral("--kill-companion")});
    QVERIFY(self.waitForFinished(30000));
    QCOMPARE(self.exitStatus(), QProcess::NormalExit);
    QCOMPARE(self.readAllStandardOutput().trimmed(), QByteArray("1"));
    QCOMPARE(AwaitEnd(other), SIGKILL);  // the helper did not wait for it to go
  }
};

QTEST_GUILESS_MAIN(Testcompanion)
#include "test_companion.moc"
