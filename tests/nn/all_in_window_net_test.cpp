#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "nn/AllInWindowNet.h"
#include "nn/NetWeights.h"
#include "weight_file_bytes.h"

namespace {

class AllInWindowNetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QString error;
    ASSERT_TRUE(testing_weights::SetRandomNoteNetWeights(3, &error)) << error.toStdString();
  }

  // A spectrogram-like window: non-negative, with a few strong rows.
  static Tensor RandomWindow(int rows, int frames) {
    testing_weights::Lcg rng(11);
    Tensor window({1, rows, frames});
    for (int r = 0; r < rows; ++r) {
      const float gain = rng.Next() > 0.6f ? 400.0f : 20.0f;
      for (int c = 0; c < frames; ++c)
        window.data_[0][r][c] = gain * (rng.Next() + 1.0f);
    }
    return window;
  }
};

TEST_F(AllInWindowNetTest, StandardWindowGives88KeysBy138StepsOfScores) {
  AllInWindowNet net(720, 12, 7, 7);
  const auto t0 = std::chrono::steady_clock::now();
  const Tensor out = net.Process(RandomWindow(352, 720));
  std::printf("%.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  ASSERT_EQ(out.shape_, (std::vector<int>{1, 88, 138}));
  ASSERT_TRUE(out.MatchesShape());
  float lo = 1, hi = 0;
  for (const auto& row : out.data_[0])
    for (float v : row) {
      ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  EXPECT_LT(lo, hi);  // the weights reach the output: not one constant
}

// Beyond the end of the audio the window is all zeros: its variance is 0, the layer norm divides
// by the square root of epsilon, and the scores stay finite.
TEST_F(AllInWindowNetTest, AllZeroWindowGivesFiniteScores) {
  AllInWindowNet net(720, 12, 7, 7);
  const Tensor out = net.Process(Tensor({1, 352, 720}));
  ASSERT_EQ(out.shape_, (std::vector<int>{1, 88, 138}));
  for (const auto& row : out.data_[0])
    for (float v : row)
      ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << v;
}

// Channels spread over threads give the very values of one thread, which makes the first layers
// a few rows at a time: heights that fill those steps, that leave a short last one, and that give
// one pooled row. Windows of fewer rows keep the test quick; the shapes follow from the input,
// the slice only needs its columns.
TEST_F(AllInWindowNetTest, RunOnFourThreadsEqualsProcess) {
  const std::pair<int, int> heights[] = {{64, 16}, {61, 15}, {3, 1}};
  for (const auto& [rows, keys] : heights) {
    SCOPED_TRACE(rows);
    const Tensor window = RandomWindow(rows, 720);
    AllInWindowNet net(720, 12, 7, 7);
    const Tensor one = net.Process(window);
    AllInWindowNet copy = net;  // the note finder copies networks before their first call
    const Tensor four = copy.Run(window, 4);
    ASSERT_EQ(one.shape_, (std::vector<int>{1, keys, 138}));
    EXPECT_EQ(four.shape_, one.shape_);
    EXPECT_EQ(four.data_, one.data_);
    EXPECT_EQ(net.Run(window, 4).data_, one.data_);  // and a second call on the same network
  }
}

// The arguments place the final slice: 3 pooled columns per unit of context on each side.
TEST_F(AllInWindowNetTest, ContextArgumentsPlaceTheSlice) {
  const Tensor window = RandomWindow(8, 720);
  const Tensor standard = AllInWindowNet(720, 12, 7, 7).Process(window);
  const Tensor wider = AllInWindowNet(720, 12, 6, 6).Process(window);
  ASSERT_EQ(wider.shape_, (std::vector<int>{1, 2, 144}));
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 138; ++j)
      EXPECT_EQ(wider.data_[0][k][j + 3], standard.data_[0][k][j]);
}

}  // namespace
