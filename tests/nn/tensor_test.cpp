/*
 * Pins down how Tensor keeps its nested data and its shape in step: construction from a shape or
 * from data, resizing, zeroing and the mean and variance functions. Shape and data can disagree
 * after construction from uneven data, and Resize brings them together again.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "nn/nn/Tensor.h"

namespace {

Tensor Square12_34() {
  return Tensor(std::vector<std::vector<std::vector<float>>>{{{1, 2}, {3, 4}}});
}

TEST(Tensor, ShapeConstructorZeroFills) {
  Tensor t({2, 3, 4});
  EXPECT_EQ(t.shape_, (std::vector<int>{2, 3, 4}));
  ASSERT_EQ(t.data_.size(), 2u);
  for (const auto& channel : t.data_) {
    ASSERT_EQ(channel.size(), 3u);
    for (const auto& row : channel)
      EXPECT_EQ(row, std::vector<float>(4, 0.0f));
  }
  EXPECT_TRUE(t.MatchesShape());
}

TEST(Tensor, ResizeKeepsValuesThatStillFit) {
  Tensor t = Square12_34();
  // Values keep their row and column: 3 stays at the start of row 1 and does not slide along as it
  // would in a flat buffer.
  t.Resize({1, 3, 3});
  EXPECT_EQ(t.data_[0], (std::vector<std::vector<float>>{{1, 2, 0}, {3, 4, 0}, {0, 0, 0}}));

  Tensor small = Square12_34();
  small.Resize({1, 1, 1});
  EXPECT_EQ(small.data_, (std::vector<std::vector<std::vector<float>>>{{{1}}}));

  Tensor same = Square12_34();
  same.Resize({1, 2, 2});
  EXPECT_EQ(same.data_[0], (std::vector<std::vector<float>>{{1, 2}, {3, 4}}));
  same.Resize(same.shape_);  // resizing to its own shape member changes nothing either
  EXPECT_EQ(same.data_[0], (std::vector<std::vector<float>>{{1, 2}, {3, 4}}));

  same.Zero();
  EXPECT_EQ(same.data_[0], (std::vector<std::vector<float>>{{0, 0}, {0, 0}}));
}

TEST(Tensor, StatisticsArePopulationStatistics) {
  Tensor t(std::vector<std::vector<std::vector<float>>>{{{1, 2, 3, 4}}});
  EXPECT_FLOAT_EQ(t.Mean(), 2.5f);
  float m = 0;
  // The squared deviations sum to 5 and are divided by 4, not by 3, giving 1.25. The mean is also
  // handed back through the pointer, which may be null.
  EXPECT_FLOAT_EQ(t.Variance(&m), 1.25f);
  EXPECT_FLOAT_EQ(m, 2.5f);
  EXPECT_FLOAT_EQ(t.ChannelVariance(0, nullptr), 1.25f);

  Tensor two(std::vector<std::vector<std::vector<float>>>{{{1, 1}}, {{5, 9}}});
  // The channel functions use one channel: 5 and 9 give mean 7 and variance 4, while the mean over
  // both channels is 16 / 4 = 4.
  EXPECT_FLOAT_EQ(two.ChannelMean(1), 7.0f);
  EXPECT_FLOAT_EQ(two.ChannelVariance(1, &m), 4.0f);
  EXPECT_FLOAT_EQ(m, 7.0f);
  EXPECT_FLOAT_EQ(two.Mean(), 4.0f);
  EXPECT_THROW(two.ChannelMean(2), std::out_of_range);
  EXPECT_THROW(two.ChannelVariance(-1, nullptr), std::out_of_range);
}

TEST(Tensor, DataConstructorTakesShapeFromFirstChannel) {
  std::vector<std::vector<std::vector<float>>> data(2);
  data[0].assign(3, std::vector<float>(5, 1.0f));
  // The second channel is smaller than the first, so the shape taken from the first does not
  // describe it until Resize pads it with zeros.
  data[1].assign(1, std::vector<float>(2, 1.0f));
  Tensor t(data);
  EXPECT_EQ(t.shape_, (std::vector<int>{2, 3, 5}));
  EXPECT_FALSE(t.MatchesShape());
  t.Resize(t.shape_);
  EXPECT_TRUE(t.MatchesShape());
}

TEST(TensorDeathTest, ShapeMustHaveThreeEntries) {
  EXPECT_DEATH(Tensor({2, 3}), "shape.size\\(\\) == 3");
  Tensor t({1, 1, 1});
  EXPECT_DEATH(t.Resize({1, 1, 1, 1}), "shape.size\\(\\) == 3");
}

}  // namespace
