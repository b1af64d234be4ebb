#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "core/ServerSettings.h"

// The fake server of the server tests (fake_server.py), on 127.0.0.1, with a key and IV made at
// random for this run.
class FakeServer {
 public:
  FakeServer() = default;
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Starts the fake; with `tls` it also serves https with a self-signed certificate for
  // 127.0.0.1 (cert_path()). False when it does not come up.
  bool Start(bool tls = false);
  // How the fake answers from now on, with the JSON text of its replies.
  bool Scenario(const QString& name, const QByteArray& json = "{}");
  // Connections so far, those still open, and every request as the fake decoded it.
  QJsonObject Stats();
  QJsonArray Requests() { return Stats().value("requests").toArray(); }
  int Connections() { return Stats().value("connections").toInt(-1); }
  // Waits until the fake holds no open connection; false after a few seconds.
  bool WaitUntilClosed();

  // Settings that name the fake, over http or https.
  ServerSettings Settings(bool https = false) const;
  QString cert_path() const { return dir_.filePath("cert.pem"); }
  const QByteArray& key() const { return key_; }
  const QByteArray& iv() const { return iv_; }

 private:
  QByteArray Command(const QByteArray& line);
  QByteArray ReadLine();

  QTemporaryDir dir_;
  QProcess process_;
  QByteArray key_;
  QByteArray iv_;
  int http_port_ = 0;
  int https_port_ = 0;
};

// The number of threads of this process.
int ThreadCount();
// Waits until the process has at most `count` threads (threads end a moment after their work);
// false when it has more after a few seconds.
bool ThreadsSettleTo(int count);

// The application object that the network stack and the job manager need, made once.
void EnsureApplication();
