#include "core/errors.h"

namespace vorrelin {

EError::EError(QString AKind, QString AMessage)
    : FKind(std::move(AKind)),
      FMessage(std::move(AMessage)),
      FWhat((FKind + QStringLiteral(": ") + FMessage).toUtf8()) {}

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
