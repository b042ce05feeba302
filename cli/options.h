// The command line of vorrelin-import.
#pragma once

#include <QString>
#include <QStringList>

namespace vorrelin {

struct TImportOptions {
  bool Help = false;
  bool Version = false;
  bool DryRun = false;
  bool HasDbPath = false;
  QString DbPath;  // as given; the update run trims it
  QString Folder;  // as given, not yet trimmed
};

// Reads the arguments after the program name into AOptions. Returns false with a reason in
// AError for an unknown option, a missing option value, a missing FOLDER or a second one.
// "--" ends the options, so a folder may begin with '-'.
bool ParseImportArgs(const QStringList& AArgs, TImportOptions& AOptions, QString& AError);

// The help text: every option and every exit code.
QString ImportUsage();

}  // namespace vorrelin
