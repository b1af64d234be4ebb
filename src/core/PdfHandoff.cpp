#include "PdfHandoff.h"

void PdfHandoff::Arm() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_ = !released_;
}

void PdfHandoff::Complete() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
  }
  changed_.notify_all();
}

bool PdfHandoff::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !armed_ || released_; });
  return !released_;
}

void PdfHandoff::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    armed_ = false;
  }
  changed_.notify_all();
}

bool PdfHandoff::released() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return released_;
}
