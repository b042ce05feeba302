#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::fputs("usage: vorrelin-import [--dry-run] [--db PATH] FOLDER\n", stderr);
  return 2;
}
