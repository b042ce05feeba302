// The window's modal dialogs and the shell's "open", behind one small interface so that tests can
// answer them before they would open (answers queued, calls recorded).
//
// Thread-safety: UI thread only, like every widget.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace vorrelin {

class IDialogs {
 public:
  virtual ~IDialogs() = default;

  // The database file dialog, starting at AInitial; the chosen full path, or nothing when
  // cancelled. The file need not exist.
  virtual std::optional<QString> OpenDbFile(QWidget* AOwner, const QString& AInitial) = 0;
  // The folder chooser, starting at AProposed (empty: no proposal); the chosen folder, or nothing.
  virtual std::optional<QString> ChooseFolder(QWidget* AOwner, const QString& AProposed) = 0;
  // Message boxes with one OK button; they return when closed.
  virtual void Warning(QWidget* AOwner, const QString& AText) = 0;
  virtual void Error(QWidget* AOwner, const QString& AText) = 0;
  // Asks the system shell to open AFolder; the outcome is not reported.
  virtual void OpenFolder(const QString& AFolder) = 0;
};

// The dialogs in use: the real ones unless a test has set its own.
IDialogs& Dialogs();
// Sets the dialogs for tests; nullptr restores the real ones. The caller keeps ownership.
void SetDialogsForTesting(IDialogs* ADialogs);

// The real dialogs: QFileDialog, QMessageBox and QDesktopServices.
class TSystemDialogs : public IDialogs {
 public:
  std::optional<QString> OpenDbFile(QWidget* AOwner, const QString& AInitial) override;
  std::optional<QString> ChooseFolder(QWidget* AOwner, const QString& AProposed) override;
  void Warning(QWidget* AOwner, const QString& AText) override;
  void Error(QWidget* AOwner, const QString& AText) override;
  void OpenFolder(const QString& AFolder) override;
};

}  // namespace vorrelin
