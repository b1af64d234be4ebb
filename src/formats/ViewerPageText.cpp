/*
 * Loads text resources and assembles the viewer's HTML page from them. BuildPage encodes the
 * address and token as script literals, puts them into the script, and then puts the script into
 * the template. DataAddressLength measures the result, so that a caller can refuse a page beyond
 * the limit before loading it.
 */
#include "ViewerPageText.h"

#include <QByteArray>
#include <QFile>

QString ResourceText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  QByteArray bytes = file.readAll();
  const int zero = bytes.indexOf('\0');
  if (zero >= 0)
    bytes.truncate(zero);
  return QString::fromUtf8(bytes);
}

namespace viewer_page {

const char kAddressLiteral[] = "\"musicXmlSample.xml\"";
const char kTokenLiteral[] = "\"ivcReportToken\"";

QString ScriptStringLiteral(const QString& text) {
  QString out;
  out.reserve(text.size() + 2);
  out += QLatin1Char('"');
  for (const QChar c : text) {
    const ushort u = c.unicode();
    switch (u) {
      case '"':
        out += QLatin1String("\\\"");
        break;
      case '\\':
        out += QLatin1String("\\\\");
        break;
      case '\n':
        out += QLatin1String("\\n");
        break;
      case '\r':
        out += QLatin1String("\\r");
        break;
      case '\t':
        out += QLatin1String("\\t");
        break;
      default:
        if (u < 0x20 || u == '<' || u == '>' || u == '&' || u == 0x2028 || u == 0x2029)
          out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  out += QLatin1Char('"');
  return out;
}

QString BuildPage(const QString& html_template, QString script, const QString& address,
                  const QString& token) {
  // The search text includes the quotes because the replacement brings its own.
  script.replace(QLatin1String(kAddressLiteral), ScriptStringLiteral(address), Qt::CaseSensitive);
  script.replace(QLatin1String(kTokenLiteral), ScriptStringLiteral(token), Qt::CaseSensitive);
  return html_template.arg(script);
}

qint64 DataAddressLength(const QString& page) {
  // Mirrors QByteArray::toPercentEncoding, which the web view uses: only unreserved characters
  // stay as they are.
  static const char kPrefix[] = "data:text/html;charset=UTF-8,";
  // sizeof counts the terminating zero, hence the minus one: 29 characters.
  qint64 length = sizeof(kPrefix) - 1;
  for (const char byte : page.toUtf8()) {
    const bool unreserved = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    // An escaped byte takes three characters, such as %3C, so a two-byte "é" adds six.
    length += unreserved ? 1 : 3;
  }
  return length;
}

}  // namespace viewer_page
