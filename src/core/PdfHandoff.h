#pragma once

#include <condition_variable>
#include <mutex>

// One-shot hand-off per request between the thread that needs a job's PDF and the GUI thread
// that prints it. The requester calls Arm() before it emits the request, then Wait(); the writer
// calls Complete() exactly once per request, on success and on failure alike. Complete() never
// blocks, and completing with nobody waiting is harmless. Release() ends every present and
// future wait for good (the job was cancelled or the program is shutting down), so a waiter
// never outlives the GUI thread's event loop.
//
// Each thread locks and unlocks the internal mutex itself; no lock is ever held across the
// hand-off or released by another thread.
class PdfHandoff {
 public:
  PdfHandoff() = default;
  PdfHandoff(const PdfHandoff&) = delete;
  PdfHandoff& operator=(const PdfHandoff&) = delete;

  // Starts a new request: the next Wait() blocks until Complete() or Release().
  void Arm();
  // Ends the current request: `written` tells whether the PDF reached its file.
  void Complete(bool written);
  // Blocks until the armed request is completed or the hand-off is released. Returns true when
  // it was completed, false when released. Returns at once when nothing is armed.
  bool Wait();
  // Releases every waiter now and later; Arm() no longer blocks anyone.
  void Release();
  bool released() const;
  // Whether a request is armed and not yet completed (or released).
  bool pending() const;
  // Whether the last completed request wrote its PDF (false before any, and after a release).
  bool written() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool released_ = false;
  bool written_ = false;
};
