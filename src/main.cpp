/*
 * Runs the application and exits with its result.
 */
#include <QString>

#include "IvoryCanvasApp.h"

int main(int argc, char* argv[]) {
  // With parentheses instead of braces this would declare a function.
  IvoryCanvasApp app{QString()};
  return app.Run(argc, argv);
}
