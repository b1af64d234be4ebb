#pragma once

#include <kiss_fftr.h>

// Owns one real-FFT state of the FFT library. A state holds scratch space, so every thread that
// transforms needs plans of its own; a plan is never shared.
class FftrPlan {
 public:
  // n points (even), forward or inverse (unscaled). When the state cannot be allocated, prints
  // "Out of memory." and throws std::bad_alloc.
  FftrPlan(int n, bool inverse);
  ~FftrPlan();
  FftrPlan(const FftrPlan&) = delete;
  FftrPlan& operator=(const FftrPlan&) = delete;

  kiss_fftr_cfg get() const { return cfg_; }

 private:
  kiss_fftr_cfg cfg_;
};
