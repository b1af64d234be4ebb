#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a call on the thread that creates this object (the GUI
// thread), from its event loop, so that a run told to stop can end through that loop and clean
// up behind it. A second signal before the run has ended ends the process at once, as if there
// were no handler. One object at a time; the previous handlers return with its destruction.
class StopSignals : public QObject {
  Q_OBJECT
 public:
  // `on_stop` receives the signal's number, once.
  explicit StopSignals(std::function<void(int signal_number)> on_stop);
  ~StopSignals() override;

 private:
  void Received();

  std::function<void(int)> on_stop_;
  QSocketNotifier* notifier_ = nullptr;
};
