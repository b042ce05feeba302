// vorrelin: start-up of the window program. The first argument, if any, is the video folder.
#include <QMessageBox>
#include <memory>

#include "app/application.h"
#include "app/mainwindow.h"
#include "core/errors.h"

int main(int argc, char** argv) {
  vorrelin::TApplication app(argc, argv);
  std::unique_ptr<vorrelin::TfrmMain> frmMain;
  try {
    frmMain = std::make_unique<vorrelin::TfrmMain>();
    frmMain->show();
  } catch (const std::exception& error) {
    // A failed start: the box has no owner window, since there is none.
    QString kind, message;
    vorrelin::DescribeError(error, kind, message);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("启动异常"),
                    kind + QLatin1String(vorrelin::kCrLf) + message, QMessageBox::Ok);
    box.exec();
    return 1;
  }
  const int exitCode = app.exec();
  frmMain.reset();  // stops and waits for a running scan worker
  return exitCode;
}
