#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reading the log of the run as its receiver does, with the rotation table written out here
// once more: a change of the program's table is a change of the file format and must fail.
namespace test_log {

// The plain text of one scrambled Base64 line (without its line feed).
QString Unscramble(const QByteArray& base64_line);

// The plain lines of a whole log file's content, in order.
QStringList UnscrambleAll(const QByteArray& content);

}  // namespace test_log
