/*
 * One mutex guards three flags: Arm() sets armed_, Complete() clears it, Wait() sleeps until then,
 * and Release() latches released_ for good.
 */
#include "PdfHandoff.h"

void PdfHandoff::Arm() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_ = !released_;
  written_ = false;
}

void PdfHandoff::Complete(bool written) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    // A completion that arrives after Release() counts as not written.
    written_ = written && !released_;
  }
  changed_.notify_all();
}

bool PdfHandoff::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before sleeping, so a Complete() that ran ahead of Wait() is not
  // missed.
  changed_.wait(lock, [this] { return !armed_ || released_; });
  return !released_;
}

void PdfHandoff::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    armed_ = false;
    written_ = false;
  }
  changed_.notify_all();
}

bool PdfHandoff::released() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return released_;
}

bool PdfHandoff::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return armed_;
}

bool PdfHandoff::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}
