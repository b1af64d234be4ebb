#pragma once

#include <QString>
#include <QStringList>

// Running the system interpreter, the one with the training tools' packages (torch, numpy).
namespace test_python {

inline constexpr char kPython[] = "/usr/bin/python3";

// Runs kPython with arguments, standard output and error merged into *output; false when it
// cannot start or fails.
bool RunPython(const QStringList& arguments, QString* output);

}  // namespace test_python
