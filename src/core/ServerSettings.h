#pragma once

#include <QByteArray>
#include <QString>

class QSettings;

// Where the maker's server is and the key and IV it shares: the [server] group of the settings
// file, read once and never written. Nothing is built in, and nothing is sent unless every value
// is valid: the address ends in "/" and is https with a host, or http to this machine.
struct ServerSettings {
  QString base_url;
  int base_port = -1;  // -1: the scheme's default port
  QByteArray aes_key;  // 16 bytes once valid; never logged or shown
  QByteArray aes_iv;   // 16 bytes once valid; never logged or shown
  QString support_email;
  // Why the server is not usable, naming the setting but never its value; empty when it is.
  QString problem = QStringLiteral("no [server] settings");

  bool configured() const { return problem.isEmpty(); }

  // Reads and checks the group. A missing group, or any missing or invalid value, leaves the
  // result unconfigured with the reason set; the key and IV are then cleared.
  static ServerSettings Read(QSettings& settings);
  // Whether `url` may serve as the base address; *why gets the reason when not.
  static bool AcceptableBaseUrl(const QString& url, QString* why);
};
