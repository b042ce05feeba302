/*
 * Parses the vorrelin-import arguments in one pass into a freshly reset TImportOptions. Any
 * argument that is empty, is the lone dash, does not start with a dash, or comes after -- counts
 * as the single FOLDER. Known options set their fields. The first error stops parsing and leaves
 * its text in AError. ImportUsage supplies the help text that main prints for --help and after
 * usage errors.
 */
#include "cli/options.h"

namespace vorrelin {

bool ParseImportArgs(const QStringList& AArgs, TImportOptions& AOptions, QString& AError) {
  // The reset means flags from an earlier call cannot leak into this result.
  AOptions = TImportOptions();
  bool haveFolder = false;
  bool optionsEnded = false;
  const auto takeFolder = [&](const QString& AArg) {
    if (haveFolder) {
      AError = QStringLiteral("only one FOLDER may be given: ") + AArg;
      return false;
    }
    AOptions.Folder = AArg;
    haveFolder = true;
    return true;
  };
  for (qsizetype i = 0; i < AArgs.size(); ++i) {
    const QString& arg = AArgs[i];
    // For example, "-- -x" makes -x the folder, while "-x" alone is an unknown option.
    if (optionsEnded || arg.isEmpty() || arg[0] != QLatin1Char('-') || arg == QLatin1String("-")) {
      if (!takeFolder(arg)) return false;
    } else if (arg == QLatin1String("--")) {
      optionsEnded = true;
    } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      AOptions.Help = true;
    } else if (arg == QLatin1String("--version")) {
      AOptions.Version = true;
    } else if (arg == QLatin1String("--dry-run")) {
      AOptions.DryRun = true;
    } else if (arg == QLatin1String("--db")) {
      if (i + 1 >= AArgs.size()) {
        AError = QStringLiteral("option --db needs a PATH");
        return false;
      }
      // The next argument is taken as the path even when it begins with a dash, so "--db
      // --dry-run" stores "--dry-run" as the path.
      AOptions.DbPath = AArgs[++i];
      AOptions.HasDbPath = true;
    } else if (arg.startsWith(QLatin1String("--db="))) {
      // An empty value after the equals sign is accepted and still marks the path as given.
      AOptions.DbPath = arg.mid(5);
      AOptions.HasDbPath = true;
    } else {
      AError = QStringLiteral("unknown option: ") + arg;
      return false;
    }
  }
  // Help or version makes the folder optional. A second folder has already failed in takeFolder.
  if (!haveFolder && !AOptions.Help && !AOptions.Version) {
    AError = QStringLiteral("FOLDER is missing");
    return false;
  }
  return true;
}

QString ImportUsage() {
  return QStringLiteral(
      "usage: vorrelin-import [--db PATH] FOLDER\n"
      "       vorrelin-import --dry-run FOLDER\n"
      "       vorrelin-import --help | --version\n"
      "\n"
      "Scans FOLDER (blanks around it are ignored) for video files and adds every file whose\n"
      "path is not yet stored to table express of the database, after stopping the companion\n"
      "server and backing the database up into the folder Backup beside it. Log lines go to\n"
      "stdout, error texts to stderr.\n"
      "\n"
      "options:\n"
      "  --db PATH   the database file (default: main.db in the program's own folder);\n"
      "              --db=PATH works too\n"
      "  --dry-run   scan only, the database is not touched: one line per video file on\n"
      "              stdout, in the order found, with the fields name without extension,\n"
      "              express number, full path, size, duration in seconds and creation time,\n"
      "              separated by tabs; the log lines go to stderr\n"
      "  --help, -h  show this help and exit\n"
      "  --version   show the version and exit\n"
      "  --          ends the options (for a FOLDER that begins with '-')\n"
      "\n"
      "When stderr is a terminal, the progress of the scan and of the inserts is shown there.\n"
      "\n"
      "exit codes:\n"
      "  0  success, also when no video file was found\n"
      "  1  the database update failed (the reason is on stderr and in the log)\n"
      "  2  usage error, or FOLDER is not an existing folder\n");
}

}  // namespace vorrelin
