/*
 * Builds EError values and converts both them and plain standard exceptions into a kind and
 * message pair for reports.
 */
#include "core/errors.h"

#include <cstring>

namespace vorrelin {

// FWhat is built once, so the pointer from what() lives as long as the exception.
EError::EError(QString AKind, QString AMessage)
    : FKind(std::move(AKind)),
      FMessage(std::move(AMessage)),
      FWhat((FKind + QStringLiteral(": ") + FMessage).toUtf8()) {}

void ThrowFileError(const char* AKind, const QString& AText, const QString& APath) {
  throw EError(QString::fromLatin1(AKind),
               AText + QLatin1String(kCrLf) + QLatin1Char('[') + APath + QLatin1Char(']'));
}

void ThrowSystemError(int AErrno, const QString& APath) {
  ThrowFileError(kEInOutError, SystemErrorText(AErrno), APath);
}

QString SystemErrorText(int AErrno) {
  char buf[256];
  // The GNU strerror_r may return buf or a static string; either way the text is copied into the
  // QString.
  return QString::fromLocal8Bit(::strerror_r(AErrno, buf, sizeof buf));
}

void DescribeError(const std::exception& AError, QString& AKind, QString& AMessage) {
  if (const auto* e = dynamic_cast<const EError*>(&AError)) {
    AKind = e->Kind();
    AMessage = e->Message();
    return;
  }
  AKind = QStringLiteral("Exception");
  AMessage = QString::fromUtf8(AError.what());
}

}  // namespace vorrelin
