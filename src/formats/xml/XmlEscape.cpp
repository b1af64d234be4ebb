/*
 * Copies text one UTF-16 unit at a time, replacing markup characters and dropping what XML
 * forbids. Input is scanned once, so the ampersands of inserted entities are not escaped again.
 */
#include "XmlEscape.h"

namespace xml {

QString EscapeXmlText(const QString& text) {
  QString out;
  out.reserve(text.size());
  const int n = text.size();
  for (int i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate()) {
      // A complete surrogate pair is copied whole and its second half skipped.
      if (i + 1 < n && text.at(i + 1).isLowSurrogate()) {
        out.append(c);
        out.append(text.at(i + 1));
        ++i;
      }
      continue;
    }
    const ushort u = c.unicode();
    // Low halves of valid pairs were consumed above, so one met here is unpaired.
    if (c.isLowSurrogate() || u == 0xFFFE || u == 0xFFFF) {
      continue;
    }
    if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) {
      continue;
    }
    switch (u) {
      case '&':
        out.append(QStringLiteral("&amp;"));
        break;
      case '<':
        out.append(QStringLiteral("&lt;"));
        break;
      case '>':
        out.append(QStringLiteral("&gt;"));
        break;
      case '"':
        out.append(QStringLiteral("&quot;"));
        break;
      case '\'':
        out.append(QStringLiteral("&apos;"));
        break;
      default:
        out.append(c);
    }
  }
  return out;
}

}  // namespace xml
