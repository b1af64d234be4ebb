// The C++ beat networks against the PyTorch mirror of tools/nn, on random weights that the
// mirror wrote. Runs /usr/bin/python3, so it is kept out of the sanitizer run.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

#include "nn/BiBeatNetEnsemble.h"

namespace {

constexpr float kTolerance = 1e-5f;

// Turns a flat row-major tensor with two extents into a batch of one: value (r, c) sits at r *
// columns + c.
Tensor Rows(const WeightTensor& t) {
  Tensor out({1, t.shape[0], t.shape[1]});
  for (int r = 0; r < t.shape[0]; ++r)
    for (int c = 0; c < t.shape[1]; ++c)
      out.data_[0][r][c] = t.values[static_cast<size_t>(r) * t.shape[1] + c];
  return out;
}

// Walks the rows and columns of a and reads b at the same places, so the two shapes have to agree.
float MaxDifference(const Tensor& a, const Tensor& b) {
  EXPECT_EQ(a.shape_, b.shape_);
  float worst = 0.0f;
  for (size_t r = 0; r < a.data_[0].size(); ++r)
    for (size_t c = 0; c < a.data_[0][r].size(); ++c)
      worst = std::max(worst, std::fabs(a.data_[0][r][c] - b.data_[0][r][c]));
  return worst;
}

TEST(BeatNetParity, OneNetworkAndTheEnsembleMatchTheMirror) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(IVC_TEST_DATA_DIR "/beat_net_parity_fixture.py"), dir.path()});
  // The script has to end before its files are read: it leaves the test vectors and the network
  // weights in the temporary folder. The wait is limited to two minutes.
  ASSERT_TRUE(python.waitForFinished(120000));
  // The exit code only means something after a normal exit, so this check comes first.
  ASSERT_EQ(python.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

  WeightFile vectors;
  QString error;
  ASSERT_TRUE(vectors.Read(dir.filePath("vectors.weights"), &error)) << error.toStdString();
  const Tensor input = Rows(*vectors.Find("input"));
  const Tensor net0 = Rows(*vectors.Find("net0"));
  const Tensor mean = Rows(*vectors.Find("mean"));
  ASSERT_EQ(input.shape_[2], 314);

  const QString weights_path = dir.filePath("beat_networks.weights");
  BeatNetWeights weights;
  ASSERT_TRUE(weights.Read(weights_path, &error)) << error.toStdString();
  BiBeatNet net;
  LoadW0(weights, &net);
  // A network used alone must be scaled by hand after loading; the ensemble below receives only
  // the path and does its own loading.
  net.Scale();
  const float one = MaxDifference(net.Process(input, 1), net0);
  EXPECT_LT(one, kTolerance);

  BiBeatNetEnsemble ensemble(weights_path);
  const float all = MaxDifference(ensemble.Process(input, 4), mean);
  EXPECT_LT(all, kTolerance);
  std::printf("largest difference to the mirror: one network %.3g, ensemble %.3g\n", one, all);
}

}  // namespace
