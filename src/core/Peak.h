#pragma once

// A peak found in a row of values: the indices of its left foot, top and right foot.
struct Peak {
  Peak(int left, int top, int right, double value = -1.0)
      : left_(left), top_(top), right_(right), value_(value) {}

  int left_;
  int top_;
  int right_;
  double value_;
};
