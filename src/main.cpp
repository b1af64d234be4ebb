#include <QCoreApplication>
#include <QTextStream>

#include "core/Constants.h"

// Start-up and the command line are not built yet: the program only knows its version.
int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  out << Constants::program_name << " " << Constants::sw_version.ToString() << "\n";
  out << "This build has no transcription pipeline yet.\n";
  return 1;
}
