/*
 * Holds the fixed version and name beside mutable server settings; SetServer leaves support_email
 * to its caller.
 */
#include "Constants.h"

QString Version::ToString() const {
  return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

const Version Constants::sw_version(4, 1, 4);
const QString Constants::program_name = QStringLiteral("IvoryCanvas");
QString Constants::base_url;
int Constants::base_port = -1;
QString Constants::documentation_url;
QString Constants::support_email;

void Constants::SetServer(const QString& url, int port) {
  base_url = url;
  base_port = port;
  // Plain joining adds no separator, so url must already end in "/".
  documentation_url = url.isEmpty() ? QString() : url + QStringLiteral("documentation");
}
