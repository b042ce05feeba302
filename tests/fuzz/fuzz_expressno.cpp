// Fuzz target of ExtractExpressNo. The input is a file name as UTF-8 bytes (first byte even) or
// as raw UTF-16 code units, lone surrogates included (first byte odd). The result must equal
// what a model of the prefix rule gives, and must never keep a code unit at or below U+0020 at
// either end.
#include <QString>
#include <string>

#include "fuzztarget.h"
#include "scan/videofacts.h"

namespace vorrelin::fuzz {

namespace {

bool IsTrimmed(char16_t AChar) { return AChar <= 0x20; }

std::u16string Trim(const std::u16string& AText) {
  std::size_t begin = 0, end = AText.size();
  while (begin < end && IsTrimmed(AText[begin])) ++begin;
  while (end > begin && IsTrimmed(AText[end - 1])) --end;
  return AText.substr(begin, end - begin);
}

int Hex(char16_t AChar) {
  if (AChar >= u'0' && AChar <= u'9') return AChar - u'0';
  if (AChar >= u'a' && AChar <= u'f') return AChar - u'a' + 10;
  if (AChar >= u'A' && AChar <= u'F') return AChar - u'A' + 10;
  return -1;
}

// The value of an integer text as a wide number, or false when it is no integer text: blanks,
// one sign, then decimal digits (within -2^31 .. 2^31 - 1) or "$", "x", "X", "0x", "0X" and at
// most 8 significant hexadecimal digits read as a 32-bit two's-complement value, negated modulo
// 2^32 by "-".
bool IntegerValue(const std::u16string& AText, long long& AValue) {
  std::size_t i = 0;
  while (i < AText.size() && AText[i] == u' ') ++i;
  int sign = 1;
  if (i < AText.size() && (AText[i] == u'-' || AText[i] == u'+')) sign = AText[i++] == u'-' ? -1 : 1;
  const std::u16string rest = AText.substr(i);
  std::size_t digits = 0;
  if (!rest.empty() && (rest[0] == u'$' || rest[0] == u'x' || rest[0] == u'X')) digits = 1;
  else if (rest.size() >= 2 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X')) digits = 2;
  const bool hex = digits > 0;
  const std::u16string number = rest.substr(digits);
  if (number.empty()) return false;
  if (hex) {
    std::size_t first = 0;
    for (char16_t c : number)
      if (Hex(c) < 0) return false;
    while (first < number.size() && number[first] == u'0') ++first;
    if (number.size() - first > 8) return false;
    unsigned long long value = 0;
    for (std::size_t k = first; k < number.size(); ++k) value = value * 16 + unsigned(Hex(number[k]));
    std::uint32_t bits = std::uint32_t(value);
    if (sign < 0) bits = std::uint32_t(0) - bits;
    AValue = std::int32_t(bits);
    return true;
  }
  long long value = 0;
  for (char16_t c : number) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
    if (value > 2147483648LL) return false;
  }
  value *= sign;
  if (value > 2147483647LL) return false;
  AValue = value;
  return true;
}

std::u16string Model(const std::u16string& AName) {
  const std::u16string s = Trim(AName);
  if (s.empty() || s[0] != u'(') return s;
  const std::size_t close = s.find(u')');
  if (close == std::u16string::npos) return s;
  const std::u16string inner = s.substr(1, close - 1);
  long long value = 0;
  if (inner.empty() || !IntegerValue(inner, value) || value < 0) return s;
  return Trim(s.substr(close + 1));
}

}  // namespace

int FuzzExpressNo(const std::uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) return 0;
  QString name;
  if ((AData[0] & 1) == 0) {
    name = QString::fromUtf8(reinterpret_cast<const char*>(AData + 1), qsizetype(ASize - 1));
  } else {
    std::u16string units((ASize - 1) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
      units[i] = char16_t(AData[1 + 2 * i] | AData[2 + 2 * i] << 8);
    name = QString::fromStdU16String(units);
  }
  const QString got = ExtractExpressNo(name);
  if (!got.isEmpty() && (got.front().unicode() <= 0x20 || got.back().unicode() <= 0x20))
    FuzzFail("expressno", "the result is not trimmed");
  if (got.toStdU16String() != Model(name.toStdU16String()))
    FuzzFail("expressno", "the result differs from the model of the prefix rule");
  return 0;
}

}  // namespace vorrelin::fuzz

#ifndef VORRELIN_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  return vorrelin::fuzz::FuzzExpressNo(AData, ASize);
}
#endif
