// Loads a note-network weight file the way the program does at start-up; exits 0 when it is
// accepted, else 1 with the loader's text. Used by the training smoke test.

#include <QString>
#include <cstdio>

#include "nn/NetWeights.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check_note_weights FILE\n");
    return 2;
  }
  QString error;
  if (!SetNetWeights(QString::fromLocal8Bit(argv[1]), &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
