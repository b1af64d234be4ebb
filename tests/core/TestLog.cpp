/*
 * Turns log lines back into text by undoing the Base64 first and the bit rotation second, the
 * rotation table starting afresh on each line.
 */
#include "TestLog.h"

namespace test_log {

QString Unscramble(const QByteArray& base64_line) {
  static const int kLeftRotations[] = {3, 6, 1, 5, 2, 7};
  QByteArray bytes = QByteArray::fromBase64(base64_line);
  for (int i = 0; i < bytes.size(); ++i) {
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    const int r = kLeftRotations[i % 6];
    // Rotates right by r: 0x0A with r = 3 gives 0x01 | 0x140, which the mask cuts to 0x41.
    bytes[i] = static_cast<char>(((b >> r) | (b << (8 - r))) & 0xFF);
  }
  return QString::fromUtf8(bytes);
}

QStringList UnscrambleAll(const QByteArray& content) {
  QStringList lines;
  for (const QByteArray& line : content.split('\n')) {
    if (!line.isEmpty())
      lines << Unscramble(line);
  }
  return lines;
}

}  // namespace test_log
