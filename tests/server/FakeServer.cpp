/*
 * Runs the Python fake server as a child process and steers it through its standard streams: one
 * line out as a command, one line back as the answer. Start makes the key, the IV and, for https,
 * a certificate, then learns the ports from the first line that comes back, so it has to succeed
 * before the other calls mean anything. Scenario, Stats and WaitUntilClosed all go through Command
 * and ReadLine. The free functions at the end count this process's threads and create the
 * application object.
 */
#include "FakeServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QThread>

namespace {

QByteArray RandomBytes(int count) {
  QByteArray bytes(count, '\0');
  for (char& b : bytes)
    b = static_cast<char>(QRandomGenerator::global()->bounded(256));
  return bytes;
}

}  // namespace

FakeServer::~FakeServer() {
  if (process_.state() == QProcess::NotRunning)
    return;
  // Asks first and closes the input, then kills after 5 s. The second wait reaps the child before
  // its folder is removed.
  process_.write("quit\n");
  process_.closeWriteChannel();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished();
  }
}

bool FakeServer::Start(bool tls) {
  if (!dir_.isValid())
    return false;
  QStringList arguments{QStringLiteral(IVC_TEST_DATA_DIR "/fake_server.py")};
  if (tls) {
    // The certificate names the IP address as an alternative name because the clients connect by
    // address. The key is stored without a passphrase, so that the server can load it unattended.
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              dir_.filePath("key.pem"), "-out", cert_path()});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
      return false;
    arguments << "--tls" << cert_path() << dir_.filePath("key.pem");
  }
  key_ = RandomBytes(16);
  iv_ = RandomBytes(16);
  // Errors of the script appear in the test output, which keeps standard output free for the
  // answers.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start("/usr/bin/python3", arguments);
  if (!process_.waitForStarted(10000))
    return false;
  process_.write(key_.toHex() + ' ' + iv_.toHex() + '\n');
  // The answer has the form "ports 40001 40002", http before https.
  const QList<QByteArray> words = ReadLine().trimmed().split(' ');
  if (words.size() != 3 || words[0] != "ports")
    return false;
  http_port_ = words[1].toInt();
  https_port_ = words[2].toInt();
  return http_port_ > 0 && (!tls || https_port_ > 0);
}

QByteArray FakeServer::ReadLine() {
  QElapsedTimer timer;
  timer.start();
  while (!process_.canReadLine() && timer.elapsed() < 20000) {
    // A quiet second is no failure while the child runs; the limit is 20 s in all. If the child
    // has ended, waiting stops at once and the result is empty unless a whole line is buffered.
    if (!process_.waitForReadyRead(1000) && process_.state() == QProcess::NotRunning)
      break;
  }
  return process_.canReadLine() ? process_.readLine() : QByteArray();
}

QByteArray FakeServer::Command(const QByteArray& line) {
  // One command must bring exactly one line of answer, since the next ReadLine takes the first
  // line it finds.
  process_.write(line + '\n');
  return ReadLine();
}

bool FakeServer::Scenario(const QString& name, const QByteArray& json) {
  // In hex the JSON has no spaces or line breaks that could split the command.
  return Command("scenario " + name.toUtf8() + ' ' + json.toHex()).trimmed() == "ok";
}

QJsonObject FakeServer::Stats() {
  return QJsonDocument::fromJson(Command("stats")).object();
}

bool FakeServer::WaitUntilClosed() {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 5000) {
    // The default of -1 keeps a missing answer from passing as no open connections.
    if (Stats().value("open").toInt(-1) == 0)
      return true;
    QThread::msleep(20);
  }
  return false;
}

ServerSettings FakeServer::Settings(bool https) const {
  ServerSettings s;
  s.base_url = QStringLiteral("%1://127.0.0.1:%2/")
                   .arg(https ? "https" : "http")
                   .arg(https ? https_port_ : http_port_);
  s.aes_key = key_;
  s.aes_iv = iv_;
  s.support_email = QStringLiteral("help@example.org");
  s.problem.clear();
  return s;
}

int ThreadCount() {
  // Linux keeps one folder per thread here.
  return static_cast<int>(
      QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

bool ThreadsSettleTo(int count) {
  QElapsedTimer timer;
  timer.start();
  while (ThreadCount() > count && timer.elapsed() < 3000)
    QThread::msleep(10);
  return ThreadCount() <= count;
}

void EnsureApplication() {
  // The application object keeps references to argc and argv, so they must live as long as it
  // does.
  static int argc = 1;
  static char name[] = "test_server";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: destroyed among the static objects at exit, it would outlive
  // network globals that it still uses.
  if (!QCoreApplication::instance()) {
    new QCoreApplication(argc, argv);  // the instance pointer keeps it
    QCoreApplication::setApplicationName("IvoryCanvas");
  }
}
