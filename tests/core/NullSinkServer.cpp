/*
 * Starts a sound server as a child process, waits until its socket file appears and only then
 * points this process at it, so a failed Start leaves PULSE_SERVER as it was. The destructor stops
 * the child before the folder that holds its socket is removed.
 */
#include "NullSinkServer.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

bool NullSinkServer::Start() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  if (program.isEmpty() || !dir_.isValid())
    return false;
  socket_ = dir_.filePath(QStringLiteral("native"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
    env.insert(QString::fromLatin1(name), dir_.path());
  server_.setProcessEnvironment(env);
  server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // With -n the default start-up script is skipped, so only the two modules named here are loaded.
  // Staying in the foreground keeps the server a direct child, which the destructor can stop.
  server_.start(program,
                {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                 QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                 QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=error"),
                 QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 "
                                "socket=") +
                     socket_,
                 QStringLiteral("--load=module-null-sink sink_name=ivc_null")});
  if (!server_.waitForStarted(5000))
    return false;
  // A started process may not be listening yet, so this waits up to 100 * 50 ms = 5 s for the
  // socket.
  for (int i = 0; i < 100 && !QFileInfo::exists(socket_); ++i)
    QThread::msleep(50);
  if (!QFileInfo::exists(socket_))
    return false;
  qputenv("PULSE_SERVER", Address().toUtf8());
  return true;
}

NullSinkServer::~NullSinkServer() {
  if (server_.state() == QProcess::NotRunning)
    return;
  server_.terminate();
  // The server is asked to quit first and killed only if it still runs after 3 s.
  if (!server_.waitForFinished(3000)) {
    server_.kill();
    server_.waitForFinished(3000);
  }
}
