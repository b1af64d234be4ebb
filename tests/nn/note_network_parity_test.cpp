/*
 * Has a Python script write a weight file and a test case into a temporary directory, loads the
 * weights into the shared network containers, runs the C++ network on the stored window and
 * compares its scores with the stored ones. The weights are loaded before the network is built and
 * run. Where Python cannot import torch the test is skipped rather than failed.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "TestPython.h"
#include "nn/AllInWindowNet.h"
#include "nn/NetWeights.h"
#include "nn/WeightFile.h"

namespace {

using test_python::kPython;
using test_python::RunPython;

// The PyTorch twin writes random weights, a random window and its output for that window; the
// C++ network given the same weights and window must give the same scores.
TEST(NoteNetworkParity, AgreesWithThePyTorchTwin) {
  QString output;
  if (!RunPython({"-c", "import torch"}, &output))
    GTEST_SKIP() << kPython << " has no torch: " << output.toStdString();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString script = QStringLiteral(IVC_TEST_DATA_DIR "/../../tools/nn/make_parity_case.py");
  ASSERT_TRUE(RunPython({"-B", script, dir.path(), "--seed", "5"}, &output))
      << output.toStdString();

  QString error;
  ASSERT_TRUE(SetNetWeights(dir.filePath("note_network.weights"), &error)) << error.toStdString();
  WeightFile parity_case;
  ASSERT_TRUE(parity_case.Read(dir.filePath("parity_case.weights"), &error)) << error.toStdString();
  ASSERT_TRUE(parity_case.Matches({{"window", {1, 352, 720}}, {"output", {1, 88, 138}}}, &error))
      << error.toStdString();

  const std::vector<float>& window_values = parity_case.Find("window")->values;
  Tensor window({1, 352, 720});
  // The file keeps the window as one flat run, so row r starts at r * 720; row 2 begins at value
  // 1440.
  for (int r = 0; r < 352; ++r)
    std::copy_n(window_values.begin() + r * 720, 720, window.data_[0][r].begin());
  AllInWindowNet net(720, 12, 7, 7);
  const Tensor out = net.Process(window);
  ASSERT_EQ(out.shape_, (std::vector<int>{1, 88, 138}));

  const std::vector<float>& expected = parity_case.Find("output")->values;
  double worst = 0;
  int spread = 0;  // scores away from the ends, where the comparison is most telling
  for (int k = 0; k < 88; ++k)
    for (int j = 0; j < 138; ++j) {
      const float want = expected[k * 138 + j];
      const float have = out.data_[0][k][j];
      // The floor of 1e-30 keeps the division defined when the expected score is 0. With want 0.5
      // and have 0.50004 the ratio is about 8e-5, which passes.
      const double relative = std::fabs(have - want) / std::max(std::fabs(want), 1e-30f);
      worst = std::max(worst, relative);
      EXPECT_LE(relative, 1e-4) << "key " << k << " step " << j << ": " << have << " vs " << want;
      spread += want > 0.05f && want < 0.95f;
    }
  std::printf("largest relative difference %.3g\n", worst);
  // More than 3036 of the 12144 scores must lie strictly between 0.05 and 0.95; otherwise
  // agreement on saturated scores alone could pass the test.
  EXPECT_GT(spread, 88 * 138 / 4);
}

}  // namespace
