/*
 * Carries a stop signal out of signal context through a pipe: the handler records the number and
 * writes one byte, and a socket notifier on the read end wakes the event loop, which runs the
 * callback. The pipe and the recorded number are file-wide, shared by the handler and the object.
 */
#include "StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <utility>

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler, read on the GUI thread: the handler may only do what is safe in a
// signal handler.
int pipe_fds[2] = {-1, -1};
volatile std::sig_atomic_t received_signal = 0;
struct sigaction previous[std::size(kStopSignals)];

void Handler(int signal_number) {
  // Restoring the default action and raising again ends the process even when the event loop is
  // stuck.
  if (received_signal != 0) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  received_signal = signal_number;
  const char byte = 1;
  // The interrupted code may be about to read errno, which write can change.
  const int saved_errno = errno;
  (void)::write(pipe_fds[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int signal_number)> on_stop)
    : on_stop_(std::move(on_stop)) {
  received_signal = 0;
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;  // the signals keep their default effect
  notifier_ = new QSocketNotifier(pipe_fds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::Received);
  struct sigaction action {};
  action.sa_handler = Handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &action, &previous[i]);
}

StopSignals::~StopSignals() {
  if (!notifier_)
    return;
  // The handlers go back before the pipe closes, so none writes to a closed descriptor.
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &previous[i], nullptr);
  delete notifier_;
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  pipe_fds[0] = pipe_fds[1] = -1;
}

void StopSignals::Received() {
  char byte = 0;
  while (::read(pipe_fds[0], &byte, 1) > 0) {
  }
  if (on_stop_) {
    const auto on_stop = std::move(on_stop_);
    // Emptied before the call, so a later activation cannot run it twice.
    on_stop_ = nullptr;
    on_stop(received_signal);
  }
}
