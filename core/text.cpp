/*
 * Implements the shared trimming and ASCII-only case rules; non-ASCII code units are never changed
 * or folded.
 */
#include "core/text.h"

namespace vorrelin {

QString TrimText(const QString& AText) {
  qsizetype begin = 0;
  qsizetype end = AText.size();
  while (begin < end && AText.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && AText.at(end - 1).unicode() <= 0x20) --end;
  // When nothing is trimmed, the original string is returned as it is.
  if (begin == 0 && end == AText.size()) return AText;
  return AText.mid(begin, end - begin);
}

QString AsciiUpper(QString AText) {
  for (QChar& c : AText) {
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'z') c = QChar(char16_t(u - 32));
  }
  return AText;
}

QString AsciiLower(QString AText) {
  for (QChar& c : AText) {
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z') c = QChar(char16_t(u + 32));
  }
  return AText;
}

bool AsciiSameText(const QString& A, const QString& B) {
  // ASCII folding never changes length, so different sizes cannot match.
  if (A.size() != B.size()) return false;
  for (qsizetype i = 0; i < A.size(); ++i) {
    char16_t a = A.at(i).unicode();
    char16_t b = B.at(i).unicode();
    // Both sides fold to upper case, so "abc" matches "ABC" but "é" matches only itself.
    if (a >= u'a' && a <= u'z') a -= 32;
    if (b >= u'a' && b <= u'z') b -= 32;
    if (a != b) return false;
  }
  return true;
}

}  // namespace vorrelin
