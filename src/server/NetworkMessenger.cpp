/*
 * Posts one form body and gathers the reply inside a local event loop. Arriving data, the end of
 * the reply and the timer all act on that loop: drain moves bytes into reply_, and finish,
 * overflow or time-out ends the wait. SetRequest must come before Run, which resets the results
 * first.
 */
#include "NetworkMessenger.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QtDebug>
#include <algorithm>
#include <memory>

#include "core/RunInBackground.h"

namespace {

// How much the network stack may hold unread; the reply is drained as it comes.
constexpr qint64 kReadBuffer = 64 * 1024;

}  // namespace

void NetworkMessenger::SetRequest(const QUrl& url, const QByteArray& body, double timeout_s) {
  url_ = url;
  body_ = body;
  timeout_s_ = timeout_s;
}

void NetworkMessenger::Run(BackgroundDone* done) {
  reply_.clear();
  timed_out_ = false;
  too_large_ = false;

  QNetworkAccessManager manager;
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  network_accessible_ = manager.networkAccessible() == QNetworkAccessManager::Accessible;
  QT_WARNING_POP
  QNetworkRequest request(url_);
  request.setRawHeader("SheetMusicProgram", "NoBrowser");
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/x-www-form-urlencoded"));
  // A redirect is not followed: it finishes as an ordinary reply, and the body is not posted to
  // another address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);

  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  std::unique_ptr<QNetworkReply> reply(manager.post(request, body_));
  reply->setReadBufferSize(kReadBuffer);
  QNetworkReply* r = reply.get();

  const auto drain = [this, r]() {
    while (!too_large_ && r->bytesAvailable() > 0) {
      // Asking for one byte more than fits reveals an overflow: with 1048570 bytes held, room is
      // 6, and a chunk of 7 proves the reply too long.
      const qint64 room = kMaxReplyBytes - reply_.size();
      const QByteArray chunk = r->read(std::min<qint64>(r->bytesAvailable(), room + 1));
      if (chunk.isEmpty())
        break;
      if (chunk.size() > room) {
        // Set before abort(), which emits finished and so also ends the loop.
        too_large_ = true;
        reply_.clear();
        r->abort();
        break;
      }
      reply_ += chunk;
    }
  };
  QObject::connect(r, &QNetworkReply::readyRead, &loop, drain);
  QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The errors are not ignored: the stack then aborts the request and the reply ends empty.
  QObject::connect(r, &QNetworkReply::sslErrors, &loop, [](const QList<QSslError>& errors) {
    QStringList texts;
    for (const QSslError& error : errors)
      texts << error.errorString();
    qWarning().noquote() << "ssl errors: " + texts.join(QStringLiteral("; "));
  });
  QObject::connect(&timer, &QTimer::timeout, &loop, [this, r, &loop]() {
    timed_out_ = true;
    r->abort();
    loop.quit();
  });
  timer.start(static_cast<int>(timeout_s_ * 1000));
  // If the reply had already finished, its quit would have come before exec() and the loop would
  // wait for the timer.
  if (!r->isFinished())
    loop.exec();
  timer.stop();
  // Takes what was still buffered when finished arrived. After a time-out reply_ may hold only
  // part of the body, so timed_out_ has to be checked first.
  if (!timed_out_)
    drain();
  if (!r->isFinished())
    r->abort();
  if (too_large_)
    reply_.clear();
  // The reply is a child of the manager, so it goes while the manager still exists.
  reply.reset();
  (void)done;  // RunInBackground releases the caller once Run has returned
}
