/*
 * Implements the dialog seam. Dialogs() returns a test double when SetDialogsForTesting has stored
 * one, and otherwise one lazily built TSystemDialogs, whose methods wrap Qt file dialogs, message
 * boxes and the desktop shell. A cancelled or empty choice comes back as std::nullopt.
 */
#include "app/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace vorrelin {

namespace {

// A function-local static, so the pointer is null before any caller uses it, whatever order
// statics are initialised in. It is a non-owning pointer that nothing here deletes.
IDialogs*& TestDialogs() {
  static IDialogs* dialogs = nullptr;
  return dialogs;
}

void ShowMessage(QWidget* AOwner, QMessageBox::Icon AIcon, const QString& ACaption,
                 const QString& AText) {
  QMessageBox box(AIcon, ACaption, AText, QMessageBox::Ok, AOwner);
  box.exec();
}

}  // namespace

IDialogs& Dialogs() {
  // Built on the first call and then kept. A test double set later still wins, because the check
  // below runs on every call.
  static TSystemDialogs systemDialogs;
  if (IDialogs* dialogs = TestDialogs()) return *dialogs;
  return systemDialogs;
}

void SetDialogsForTesting(IDialogs* ADialogs) { TestDialogs() = ADialogs; }

std::optional<QString> TSystemDialogs::OpenDbFile(QWidget* AOwner, const QString& AInitial) {
  QFileDialog dialog(AOwner, QStringLiteral("选择数据库文件"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile: neither the file nor its folder has to exist.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("SQLite 数据库 (*.db);;所有文件 (*)"));
  dialog.setSizeGripEnabled(true);
  if (!AInitial.isEmpty()) dialog.selectFile(AInitial);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  // An accepted dialog with no selection yields nothing rather than an empty path.
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

std::optional<QString> TSystemDialogs::ChooseFolder(QWidget* AOwner, const QString& AProposed) {
  // The non-native dialog has a path field in which the user may type a folder.
  const QString folder = QFileDialog::getExistingDirectory(
      AOwner, QStringLiteral("选择视频保存文件夹"), AProposed,
      QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // getExistingDirectory returns an empty string on cancel, so empty means no choice.
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

void TSystemDialogs::Warning(QWidget* AOwner, const QString& AText) {
  ShowMessage(AOwner, QMessageBox::Warning, QStringLiteral("Warning"), AText);
}

void TSystemDialogs::Error(QWidget* AOwner, const QString& AText) {
  ShowMessage(AOwner, QMessageBox::Critical, QStringLiteral("Error"), AText);
}

void TSystemDialogs::OpenFolder(const QString& AFolder) {
  // A relative folder (the bare "Backup") lies in the current working folder.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(AFolder).absoluteFilePath()));
}

}  // namespace vorrelin
