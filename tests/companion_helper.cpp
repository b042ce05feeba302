// A small program for the companion tests, copied under the server's image name and under
// names that must not match.
//   (no arguments)          sleeps up to two minutes, so a leftover ends by itself
//   --spawn-child PATH      starts PATH, prints its pid, then sleeps and never reaps it
//   --main-thread-exits     sleeps in a second thread after the main thread has ended
//   --kill-companion        prints what KillProcessByName("brennoc.exe") returned
//   --stop-companion        runs StopCompanionServer and prints its log lines
#include <pthread.h>
#include <spawn.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <thread>

#include "db/companion.h"
#include "tests/quietrunview.h"

extern char** environ;

namespace {

class TConsoleView : public vorrelin::TQuietRunView {
 public:
  void Log(const QString& AText) override { std::printf("%s\n", AText.toUtf8().constData()); }
};

void SleepAWhile() {
  for (int i = 0; i < 120; ++i) ::sleep(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--spawn-child") == 0) {
    char* childArgv[] = {argv[2], nullptr};
    pid_t child = 0;
    // posix_spawn returns once the child has run exec, so its name is in place.
    if (::posix_spawn(&child, argv[2], nullptr, nullptr, childArgv, environ) != 0) return 2;
    std::printf("%d\n", int(child));
    std::fflush(stdout);
    SleepAWhile();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--main-thread-exits") == 0) {
    std::thread(SleepAWhile).detach();
    ::pthread_exit(nullptr);
  }
  if (argc == 2 && std::strcmp(argv[1], "--kill-companion") == 0) {
    std::printf("%d\n",
                vorrelin::KillProcessByName(QString::fromLatin1(vorrelin::kCompanionImageName)));
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--stop-companion") == 0) {
    TConsoleView view;
    vorrelin::StopCompanionServer(view);
    return 0;
  }
  SleepAWhile();
  return 0;
}
