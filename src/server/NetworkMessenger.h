#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class BackgroundDone;

// One POST of the server exchange, run by RunInBackground on a temporary thread while the caller
// waits. Everything of the network (manager, request, reply, timer) is made and destroyed inside
// Run, on that thread; the results are plain members that the caller reads once the thread has
// ended. The reply is outside input: at most kMaxReplyBytes of it are kept, and the time-out
// runs from the post, whatever arrives meanwhile.
class NetworkMessenger : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxReplyBytes = 1 << 20;

  NetworkMessenger() = default;

  // What to post: the address, the form body, and the time-out in seconds. Sends nothing.
  void SetRequest(const QUrl& url, const QByteArray& body, double timeout_s);
  // Posts and waits, in a local event loop, until the reply has finished, it grew past
  // kMaxReplyBytes, or the time-out fired; the last two abort it.
  void Run(BackgroundDone* done);

  // Results of Run.
  QByteArray reply_;  // the body as received, up to kMaxReplyBytes
  bool timed_out_ = false;
  bool too_large_ = false;
  bool network_accessible_ = false;  // the network stack's own view, sampled at the post

 private:
  QUrl url_;
  QByteArray body_;
  double timeout_s_ = 15.0;
};
