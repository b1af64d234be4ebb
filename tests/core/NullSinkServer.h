#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private sound server with one null sink ("ivc_null"), in its own runtime folder so that it
// runs beside any other (also as root) and goes away with the test. Start points PULSE_SERVER of
// this process at it.
class NullSinkServer {
 public:
  NullSinkServer() = default;
  ~NullSinkServer();
  NullSinkServer(const NullSinkServer&) = delete;
  NullSinkServer& operator=(const NullSinkServer&) = delete;

  bool Start();
  // The value of PULSE_SERVER that reaches it, for child processes ("unix:" and the socket).
  QString Address() const { return QStringLiteral("unix:") + socket_; }
  // The source that records what the null sink plays.
  static QString MonitorSource() { return QStringLiteral("ivc_null.monitor"); }

 private:
  QTemporaryDir dir_;
  QString socket_;
  QProcess server_;
};
