#pragma once

#include <QString>

namespace xml {

// The text as XML character data, safe in element content and in double-quoted attribute
// values: & < > " ' become entity references, and characters that XML 1.0 does not allow
// (control characters other than tab, line feed and carriage return, unpaired surrogates,
// U+FFFE and U+FFFF) are left out, since a document holding them is not well-formed.
QString EscapeXmlText(const QString& text);

}  // namespace xml
