/*
 * Stdout lines collect in a byte buffer that Flush writes, and stderr lines are written at once.
 * Progress rewrites one stderr line in place with a carriage return and erase-to-end-of-line,
 * throttled by a timer. Every buffered or error write goes through Write, which first erases a
 * shown progress line so output never follows a half-drawn count. The destructor flushes, so
 * buffered lines still reach stdout.
 */
#include "cli/console.h"

#include <cstdio>
#include <unistd.h>

#include "core/clock.h"
#include "core/datetime.h"

namespace vorrelin {

namespace {

constexpr qsizetype kOutBufferBytes = 64 * 1024;
constexpr qint64 kProgressIntervalMs = 100;

// A console line break is LF; texts built for message boxes carry CR LF.
QByteArray ConsoleBytes(const QString& AText) {
  QString text = AText;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QByteArray bytes = text.toUtf8();
  bytes.append('\n');
  return bytes;
}

}  // namespace

// Progress is drawn only when stderr is a terminal. Reserving the buffer here keeps OutLine from
// growing it during a run.
TConsole::TConsole() : FShowProgress(::isatty(STDERR_FILENO) == 1) { FOut.reserve(kOutBufferBytes); }

TConsole::~TConsole() { Flush(); }

QString TConsole::Stamped(const QString& AText) {
  return FormatDateTime(kLogTimePattern, ToDateTime(NowLocal())) + QLatin1String("  ") + AText;
}

void TConsole::OutLine(const QString& AText, bool AFlushNow) {
  FOut.append(ConsoleBytes(AText));
  // A buffer that reaches 64 KiB is written out at once, so memory stays bounded however many
  // lines a run produces.
  if (AFlushNow || FOut.size() >= kOutBufferBytes) Flush();
}

void TConsole::ErrLine(const QString& AText) { Write(stderr, ConsoleBytes(AText)); }

bool TConsole::ProgressDue(bool AForce) const {
  // The first text always shows; later ones show only after 100 ms or when forced. A shown text
  // implies that FSinceProgress was started.
  return FShowProgress &&
         (!FProgressShown || AForce || FSinceProgress.elapsed() >= kProgressIntervalMs);
}

void TConsole::Progress(const QString& AText, bool AForce) {
  if (!ProgressDue(AForce)) return;
  const QByteArray line = "\r\033[K" + AText.toUtf8();
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
  FProgressShown = true;
  FSinceProgress.start();
}

void TConsole::ClearProgress() {
  if (!FProgressShown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  FProgressShown = false;
}

void TConsole::Flush() {
  if (FOut.isEmpty()) return;
  Write(stdout, FOut);
  FOut.resize(0);  // keeps the buffer
}

void TConsole::Write(FILE* AStream, const QByteArray& ABytes) {
  // Both streams may share one terminal: the progress line goes first.
  ClearProgress();
  std::fwrite(ABytes.constData(), 1, size_t(ABytes.size()), AStream);
  std::fflush(AStream);
}

}  // namespace vorrelin
