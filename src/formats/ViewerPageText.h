#pragma once

#include <QString>

// The whole content of a file or Qt resource (compressed resources come out decompressed) up to
// its first zero byte, decoded as UTF-8; an empty string when it cannot be opened.
QString ResourceText(const QString& path);

// The text of the viewer page, built from its two resources. Pure functions, so that the
// address handling can be tested without a web engine.
namespace viewer_page {

// The string literals of the script resource (quotes included) that the page replaces whole
// with the MusicXML file's address and with the page's report token.
extern const char kAddressLiteral[];
extern const char kTokenLiteral[];
// Longest data address the web view loads: it hands the page over as percent-encoded UTF-8.
constexpr qint64 kMaxDataAddressLength = 2 * 1024 * 1024;

// A JSON-encoded string literal (quotes included) holding `text`, safe in a script element too:
// quotes, backslashes and control characters are escaped, and so are '<', '>', '&' and the two
// line and paragraph separators, so that no text can end the script or the string.
QString ScriptStringLiteral(const QString& text);
// The page: the template's placeholder "%1" replaced by the script, in which the address and
// token literals are replaced by literals of `address` and `token`. The script's own text is not
// scanned for placeholders.
QString BuildPage(const QString& html_template, QString script, const QString& address,
                  const QString& token);
// The length of the data address that the web view makes of `page`.
qint64 DataAddressLength(const QString& page);

}  // namespace viewer_page
