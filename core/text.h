// Text rules shared by the whole system: trimming and the ASCII case rule.
#pragma once

#include <QString>

namespace vorrelin {

// Removes every code unit at or below U+0020 from both ends; nothing else.
QString TrimText(const QString& AText);

// Only A-Z / a-z change case; every other code unit stays as it is.
QString AsciiUpper(QString AText);
QString AsciiLower(QString AText);
bool AsciiSameText(const QString& A, const QString& B);

}  // namespace vorrelin
