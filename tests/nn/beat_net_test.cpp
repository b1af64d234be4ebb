/*
 * Tests the beat-network weights and the ensemble on random weights. The BeatNetworks fixture
 * writes eight sets to a temporary file and keeps the same tensors in memory, so tests can compare
 * loaded values with written ones. From there the tests check the layout's sizes, loading and
 * scaling of one set, errors for damaged files, and that the ensemble gives the mean of its eight
 * networks whatever the thread count.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <mutex>
#include <numeric>
#include <utility>

#include "beat_weight_fixture.h"
#include "core/RunMultithread.h"
#include "nn/BiBeatNetEnsemble.h"
#include "test_tensors.h"

namespace {

// Multiplies the extents. The start value has type size_t, so the product is not formed in int; an
// empty shape counts as one value.
size_t ValueCount(const std::vector<int>& shape) {
  return std::accumulate(shape.begin(), shape.end(), size_t{1},
                         [](size_t a, int b) { return a * static_cast<size_t>(b); });
}

Tensor Features(int frames, unsigned seed) {
  Tensor t = RandomTensor({1, frames, BiBeatNet::kFeatureCount}, seed, 1.0f);
  for (auto& row : t.data_[0])
    for (float& v : row)
      v = std::fabs(v);  // log-compressed magnitudes are not negative
  return t;
}

// Each test gets its own folder and file, and QTemporaryDir removes them when the fixture is
// destroyed.
class BeatNetworks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    sets_ = RandomBeatSets(21);
    path_ = dir_.filePath("beat_networks.weights");
    ASSERT_TRUE(WriteBytes(path_, EncodeWeightFile(sets_)));
  }

  QTemporaryDir dir_;
  std::vector<WeightTensor> sets_;
  QString path_;
};

TEST(BeatNetWeightsLayout, CountsOfTheLayout) {
  const std::vector<WeightSpec> net = BeatNetWeights::NetworkLayout(3);
  // Three layers of two directions with 19 tensors each make 114, and the linear layer adds its
  // weights and bias.
  ASSERT_EQ(net.size(), 116u);
  size_t values = 0, reserved = 0, first_direction = 0, later_direction = 0;
  int first_direction_tensors = 0;
  for (const WeightSpec& spec : net) {
    values += ValueCount(spec.shape);
    if (spec.name.find(".reserved") != std::string::npos)
      reserved += ValueCount(spec.shape);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    if (spec.name.rfind("beat3.bilstm1.forward.", 0) == 0) {
      first_direction += ValueCount(spec.shape);
      ++first_direction_tensors;
    }
    if (spec.name.rfind("beat3.bilstm3.backward.", 0) == 0)
      later_direction += ValueCount(spec.shape);
  }
  // The sum is 2 * 34175 + 4 * 7775 + 50 * 3 + 3 = 99603. The first layer is larger because it
  // takes 314 inputs per step where the later ones take 50.
  EXPECT_EQ(values, 99603u);
  EXPECT_EQ(values, static_cast<size_t>(BeatNetWeights::kValuesPerNetwork));
  EXPECT_EQ(reserved, 600u);
  EXPECT_EQ(first_direction_tensors, 19);
  EXPECT_EQ(first_direction, 34175u);
  EXPECT_EQ(later_direction, 7775u);
  EXPECT_EQ(net.front().name, "beat3.bilstm1.forward.cell_input.bias");
  EXPECT_EQ(net[3].name, "beat3.bilstm1.forward.cell_input.input_weights");
  EXPECT_EQ(net[3].shape, (std::vector<int>{314, 25}));
  EXPECT_EQ(net[8].name, "beat3.bilstm1.forward.input_gate.peephole_weights");
  EXPECT_EQ(net[114].shape, (std::vector<int>{50, 3}));
  EXPECT_EQ(net.back().name, "beat3.linear.bias");
  EXPECT_EQ(BeatNetWeights::FileLayout().size(), 8u * 116u);
}

TEST_F(BeatNetworks, LoaderCopiesItsSetWholeAndScaleSparesReserved) {
  BeatNetWeights weights;
  QString error;
  ASSERT_TRUE(weights.Read(path_, &error)) << error.toStdString();
  BiBeatNet net;
  LoadW5(weights, &net);
  // Every set holds 116 tensors, so set 5 starts at tensor 580.
  const size_t base = 5 * 116;
  // Tensor 34 of the set: bilstm1.backward.cell_input.input_weights, 314 x 25.
  const WeightTensor& input_weights = sets_[base + 19 + 3];
  ASSERT_EQ(input_weights.name, "beat5.bilstm1.backward.cell_input.input_weights");
  const LSTMCells& cell = net.bilstm1_.backward_.cells_[0];
  ASSERT_EQ(cell.input_weights_.size(), 314u);
  // The last stored value must land at [313][24] and value 25 at [1][0], which pins down row-major
  // order with 25 columns.
  EXPECT_EQ(cell.input_weights_[313][24], input_weights.values.back());
  EXPECT_EQ(cell.input_weights_[1][0], input_weights.values[25]);
  EXPECT_EQ(net.linear_.bias_, sets_[base + 115].values);
  EXPECT_EQ(net.bilstm3_.forward_.cells_[3].peephole_weights_.size(), 25u);
  EXPECT_EQ(net.bilstm2_.forward_.cells_[1].reserved_, std::vector<float>(25, 0.0f));

  // A zero would stay zero under any factor, so the reserved entry gets a nonzero value before
  // scaling. The reference cell above points into the network and therefore sees the scaled
  // weights.
  net.bilstm2_.forward_.cells_[1].reserved_[0] = 2.0f;
  net.Scale();
  EXPECT_EQ(cell.input_weights_[313][24], input_weights.values.back() * 0.5318532f);
  EXPECT_EQ(net.linear_.bias_[2], sets_[base + 115].values[2] * 0.5318532f);
  EXPECT_EQ(net.bilstm2_.forward_.cells_[1].reserved_[0], 2.0f);
}

TEST_F(BeatNetworks, MissingOrDamagedWeightsAreAnErrorNamingTheFile) {
  QByteArray good = EncodeWeightFile(sets_);
  // Dropping the last set leaves 928 - 116 = 812 tensors.
  std::vector<WeightTensor> seven(sets_.begin(), sets_.end() - 116);
  std::vector<WeightTensor> reshaped = sets_;
  // Both shapes hold 7850 values, so the file stays well formed and only the comparison with the
  // layout can notice.
  reshaped[3].shape = {25, 314};
  std::vector<WeightTensor> renamed = sets_;
  // Only the names change places; the encoder computes a fresh checksum, so the name check is what
  // has to fail.
  std::swap(renamed[0].name, renamed[1].name);
  QByteArray flipped = good;
  // Flips one bit and leaves the stored checksum as it was.
  flipped[1000] = static_cast<char>(flipped[1000] ^ 0x10);
  struct Case {
    const char* file;
    QByteArray bytes;  // empty: the file is not written
    const char* fault;
  };
  const std::vector<Case> cases = {
      {"absent.weights", QByteArray(), "does not exist"},
      {"truncated.weights", good.left(good.size() / 2), "truncated"},
      {"flipped.weights", flipped, "checksum mismatch"},
      {"seven.weights", EncodeWeightFile(seven), "holds 812 tensors, expected 928"},
      {"reshaped.weights", EncodeWeightFile(reshaped), "has shape 25 x 314, expected 314 x 25"},
      {"renamed.weights", EncodeWeightFile(renamed), "is named"},
  };
  const Tensor input = Features(3, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = dir_.filePath(c.file);
    if (!c.bytes.isEmpty()) {
      ASSERT_TRUE(WriteBytes(path, c.bytes));
    }
    // Construction stands outside the try block: a bad file must be reported by Process and not by
    // the constructor.
    BiBeatNetEnsemble ensemble(path);
    int progress = 0;
    QObject::connect(&ensemble, &BiBeatNetEnsemble::ProgressUpdate, [&](int) { ++progress; });
    try {
      ensemble.Process(input, 2);
      ADD_FAILURE() << "no error";
    } catch (const BeatNetWeightsError& e) {
      const QString text = e.text();
      EXPECT_TRUE(text.contains(path)) << text.toStdString();
      EXPECT_TRUE(text.contains(c.fault)) << text.toStdString();
    }
    EXPECT_EQ(progress, 0);  // no network ran
    EXPECT_TRUE(ensemble.nets_.empty());
  }
}

TEST_F(BeatNetworks, EnsembleRowsSumToOneAndThreadCountsAndCallsAgree) {
  BiBeatNetEnsemble ensemble(path_);
  std::mutex mutex;
  std::vector<int> progress;
  QObject::connect(&ensemble, &BiBeatNetEnsemble::ProgressUpdate, [&](int count) {
    // A functor connected without a receiver runs in the thread that emits the signal, which may
    // be a worker, so the list needs the lock.
    std::lock_guard<std::mutex> lock(mutex);
    progress.push_back(count);
  });
  const Tensor input = Features(40, 2);
  const Tensor one = ensemble.Process(input, 1);
  EXPECT_TRUE(ensemble.nets_.empty());
  EXPECT_TRUE(ensemble.outputs_.empty());
  // Networks may finish in any order, so the counts are sorted before comparing. Seven signals are
  // expected, and none of them carries 1.
  std::sort(progress.begin(), progress.end());
  EXPECT_EQ(progress, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));

  ASSERT_EQ(one.shape_, (std::vector<int>{1, 40, 3}));
  for (const auto& row : one.data_[0]) {
    EXPECT_NEAR(row[0] + row[1] + row[2], 1.0f, 1e-6f);
    for (float v : row)
      EXPECT_TRUE(v > 0.0f && v < 1.0f);
  }
  const Tensor eight = ensemble.Process(input, 8);
  const Tensor again = ensemble.Process(input, 8);
  const Tensor three = ensemble.Process(input, 3);
  // Exact equality means that the result may not depend on the order in which networks finish.
  EXPECT_EQ(one.data_, eight.data_);
  EXPECT_EQ(eight.data_, again.data_);
  EXPECT_EQ(one.data_, three.data_);
  {
    // Beside another stage: fewer networks at once than the thread count asks for.
    ThreadBudget share(3);
    // The budget applies until the end of this block.
    ThreadBudget::Scope scope(&share);
    EXPECT_EQ(ensemble.Process(input, 8).data_, one.data_);
  }

  // The mean of the eight networks, each run alone with its own set.
  BeatNetWeights weights;
  QString error;
  ASSERT_TRUE(weights.Read(path_, &error));
  std::vector<Tensor> singles;
  for (int k = 0; k < 8; ++k) {
    BiBeatNet net;
    weights.Load(k, &net);
    net.Scale();
    singles.push_back(net.Process(input, 1));
  }
  // If the sets gave equal outputs, the mean below would also match an ensemble that loaded one
  // set eight times.
  EXPECT_NE(singles[0].data_, singles[1].data_);
  for (int t = 0; t < 40; ++t)
    for (int c = 0; c < 3; ++c) {
      // Float addition depends on order, so the exact match requires the ensemble to add the
      // outputs in set order as well. The factor 0.125 is exactly one eighth.
      float sum = 0.0f;
      for (const Tensor& s : singles)
        sum += s.data_[0][t][c];
      EXPECT_EQ(one.data_[0][t][c], sum * 0.125f);
    }
}

TEST(BeatNetworkRounds, AsFewNetworksAtOnceAsGiveTheFewestRounds) {
  // threads -> networks at once: 8 networks in ceil(8 / threads) rounds, no more running.
  const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4},
                                       {5, 4}, {7, 4}, {8, 8}, {15, 8}};
  // With 5 threads ceil(8 / 5) gives 2 rounds, and 4 networks at once already manage that. With 3
  // threads it takes 3 rounds, of 3, 3 and 2 networks.
  for (const auto& [threads, at_once] : cases)
    EXPECT_EQ(BiBeatNetEnsemble::NetworksAtOnce(threads), at_once) << threads;
}

TEST_F(BeatNetworks, NoFramesGiveNoFrames) {
  BiBeatNetEnsemble ensemble(path_);
  EXPECT_EQ(ensemble.Process(Tensor({1, 0, 314}), 4).shape_, (std::vector<int>{1, 0, 3}));
}

}  // namespace
