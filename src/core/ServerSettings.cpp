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

// 32 hex digits, exactly; QByteArray::fromHex alone would skip anything else.
bool ParseKey(const QVariant& value, QByteArray* bytes) {
  if (value.type() != QVariant::String)
    return false;
  static const QRegularExpression kHex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
  const QString text = value.toString().trimmed();
  if (!kHex.match(text).hasMatch())
    return false;
  *bytes = QByteArray::fromHex(text.toLatin1());
  return bytes->size() == 16;
}

}  // namespace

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
  settings.endGroup();
  if (!present)
    return s;

  QString why;
  if (email.type() == QVariant::String)
    s.support_email = email.toString();
  if (url.type() != QVariant::String) {
    why = QStringLiteral("base_url is missing");
  } else if (AcceptableBaseUrl(url.toString(), &why)) {
    s.base_url = url.toString();
  }
  if (why.isEmpty() && port.isValid()) {
    bool ok = false;
    const int value = port.type() == QVariant::String ? port.toString().trimmed().toInt(&ok) : 0;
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
    s.aes_key.fill(0);
    s.aes_iv.fill(0);
    s.aes_key.clear();
    s.aes_iv.clear();
    s.base_url.clear();
    s.base_port = -1;
  }
  return s;
}
