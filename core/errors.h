// Errors of the system: every failure carries a kind (the type name the user is shown) and a
// message. Low-level operations throw EError; the user-facing operations catch and report it.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace vorrelin {

// Kinds used by more than one place.
inline constexpr char kEInOutError[] = "EInOutError";
inline constexpr char kEDirectoryNotFound[] = "EDirectoryNotFoundException";
inline constexpr char kEFileNotFound[] = "EFileNotFoundException";
inline constexpr char kEInOutArgument[] = "EInOutArgumentException";
inline constexpr char kEFOpenError[] = "EFOpenError";
inline constexpr char kEReadError[] = "EReadError";
inline constexpr char kEDatabaseError[] = "EDatabaseError";

// Line break inside error messages, as the user sees them in boxes and log lines.
inline constexpr char kCrLf[] = "\r\n";

class EError : public std::exception {
 public:
  EError(QString AKind, QString AMessage);

  const QString& Kind() const noexcept { return FKind; }
  const QString& Message() const noexcept { return FMessage; }
  // "Kind: message" in UTF-8, for diagnostics only.
  const char* what() const noexcept override { return FWhat.constData(); }

 private:
  QString FKind;
  QString FMessage;
  QByteArray FWhat;
};

// The error of a file operation: AText, a line break, then APath in square brackets.
[[noreturn]] void ThrowFileError(const char* AKind, const QString& AText, const QString& APath);
// The same with the system's text for the failure AErrno, as kind EInOutError.
[[noreturn]] void ThrowSystemError(int AErrno, const QString& APath);
// The system's text for the failure AErrno (strerror).
QString SystemErrorText(int AErrno);

// Kind and message of any exception, for reports: an EError gives its own, a standard exception
// its what() with the kind "Exception".
void DescribeError(const std::exception& AError, QString& AKind, QString& AMessage);

}  // namespace vorrelin
