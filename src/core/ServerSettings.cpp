/*
 * Reads the server group from the settings and checks it value by value. Read fetches the raw
 * values, then tests address, port, key and IV in that order; the first failure sets a reason,
 * which skips the remaining tests. An empty reason at the end makes the result configured,
 * otherwise the connection values are wiped.
 */
#include "ServerSettings.h"

#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace {

const QLatin1String kGroup("server");

bool IsLoopbackHost(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
         host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

// The value's text as the user wrote it. The INI reader splits an unquoted value at its commas
// into a list (dropping the blanks around them), and the settings file is rewritten that way, so
// an address with a comma would otherwise be lost; the list is joined again.
bool SettingText(const QVariant& value, QString* text) {
  // A key missing from the file gives an invalid variant, which ends in the last branch and leaves
  // *text alone.
  if (value.type() == QVariant::String)
    *text = value.toString();
  else if (value.type() == QVariant::StringList)
    *text = value.toStringList().join(QLatin1Char(','));
  else
    return false;
  return true;
}

// 32 hex digits, exactly; QByteArray::fromHex alone would skip anything else.
bool ParseKey(const QVariant& value, QByteArray* bytes) {
  QString text;
  if (!SettingText(value, &text))
    return false;
  static const QRegularExpression kHex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
  text = text.trimmed();
  if (!kHex.match(text).hasMatch())
    return false;
  *bytes = QByteArray::fromHex(text.toLatin1());
  return bytes->size() == 16;
}

}  // namespace

// Writes *why only on refusal. The query test is needed beside the slash test: an address ending
// in ?a=/ has its last slash in the query.
bool ServerSettings::AcceptableBaseUrl(const QString& text, QString* why) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty())
    *why = QStringLiteral("base_url is not an address with a host");
  else if (!text.endsWith(QLatin1Char('/')) || url.hasQuery() || url.hasFragment())
    *why = QStringLiteral("base_url does not end in \"/\"");
  else if (!url.userInfo().isEmpty())
    *why = QStringLiteral("base_url carries a user name or password");
  else if (scheme == QLatin1String("https"))
    return true;
  else if (scheme == QLatin1String("http") && IsLoopbackHost(url.host()))
    return true;
  else
    *why = QStringLiteral("base_url is neither https nor http to this machine");
  return false;
}

ServerSettings ServerSettings::Read(QSettings& settings) {
  ServerSettings s;
  settings.beginGroup(kGroup);
  const bool present = !settings.childKeys().isEmpty();
  const QVariant url = settings.value(QStringLiteral("base_url"));
  const QVariant port = settings.value(QStringLiteral("base_port"));
  const QVariant key = settings.value(QStringLiteral("aes_key"));
  const QVariant iv = settings.value(QStringLiteral("aes_iv"));
  const QVariant email = settings.value(QStringLiteral("support_email"));
  // Closed before the early return, so the caller gets the settings back in the group they were
  // in.
  settings.endGroup();
  if (!present)
    return s;

  QString why;
  SettingText(email, &s.support_email);
  QString url_text;
  if (!SettingText(url, &url_text)) {
    why = QStringLiteral("base_url is missing");
  } else if (AcceptableBaseUrl(url_text, &why)) {
    s.base_url = url_text;
  }
  if (why.isEmpty() && port.isValid()) {
    bool ok = false;
    QString port_text;
    // ok stays false for a value that is no number; 0 and 65536 convert but fail the range, while
    // -1 may be written out in the file.
    const int value = SettingText(port, &port_text) ? port_text.trimmed().toInt(&ok) : 0;
    if (ok && (value == -1 || (value >= 1 && value <= 65535)))
      s.base_port = value;
    else
      why = QStringLiteral("base_port is not a port number");
  }
  if (why.isEmpty() && !ParseKey(key, &s.aes_key))
    why = QStringLiteral("aes_key is not 32 hex digits");
  if (why.isEmpty() && !ParseKey(iv, &s.aes_iv))
    why = QStringLiteral("aes_iv is not 32 hex digits");
  s.problem = why;
  if (!s.configured()) {
    // Zeros go over the bytes before clear() lets the buffer go. A key that parsed is dropped too
    // when only the IV fails; support_email stays.
    s.aes_key.fill(0);
    s.aes_iv.fill(0);
    s.aes_key.clear();
    s.aes_iv.clear();
    s.base_url.clear();
    s.base_port = -1;
  }
  return s;
}
