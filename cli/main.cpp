// vorrelin-import: the scan and the database update without a window, for scheduled imports.
#include <QCoreApplication>
#include <cstdio>

#include "cli/importer.h"
#include "cli/options.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  vorrelin::TImportOptions options;
  QString error;
  // The program name is skipped. A parse error prints the reason, a blank line and the usage on
  // stderr, with exit code 2.
  if (!vorrelin::ParseImportArgs(QCoreApplication::arguments().mid(1), options, error)) {
    std::fprintf(stderr, "vorrelin-import: %s\n\n%s", error.toUtf8().constData(),
                 vorrelin::ImportUsage().toUtf8().constData());
    return vorrelin::kExitUsage;
  }
  // Help wins over version when both are given, and neither needs a folder.
  if (options.Help) {
    std::fputs(vorrelin::ImportUsage().toUtf8().constData(), stdout);
    return vorrelin::kExitOk;
  }
  if (options.Version) {
    std::puts("vorrelin-import " VORRELIN_VERSION);
    return vorrelin::kExitOk;
  }
  return vorrelin::RunImport(options);
}
