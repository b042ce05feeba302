// The fuzz targets of the system, each a function over one input of bytes. Built into a libFuzzer
// program each (VORRELIN_FUZZ with clang) and into the corpus replay test of every build.
// A target aborts with a message on stderr when a property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vorrelin::fuzz {

// The MP4 box reader on a file holding AData, checked against an in-memory model of the walk.
int FuzzMp4Duration(const std::uint8_t* AData, std::size_t ASize);

// ExtractExpressNo on AData as UTF-8 text (first byte even) or UTF-16 code units (first byte odd),
// checked against a model of the prefix rule.
int FuzzExpressNo(const std::uint8_t* AData, std::size_t ASize);

// Prints AWhat and aborts: the fuzzer keeps the input, the replay test fails.
[[noreturn]] inline void FuzzFail(const char* ATarget, const char* AWhat) {
  std::fprintf(stderr, "fuzz_%s: %s\n", ATarget, AWhat);
  std::abort();
}

}  // namespace vorrelin::fuzz
