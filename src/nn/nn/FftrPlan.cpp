/*
 * Ties one kiss_fftr state to the lifetime of a plan; a null state never outlives the constructor.
 */
#include "nn/nn/FftrPlan.h"

#include <cstdlib>
#include <iostream>
#include <new>

FftrPlan::FftrPlan(int n, bool inverse)
    : cfg_(kiss_fftr_alloc(n, inverse ? 1 : 0, nullptr, nullptr)) {
  if (cfg_ == nullptr) {
    std::cout << "Out of memory." << std::endl;
    throw std::bad_alloc();
  }
}

FftrPlan::~FftrPlan() {
  kiss_fftr_free(cfg_);
}
