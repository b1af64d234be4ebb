/*
 * Checks the list of tensors that the note network's weight file must hold, and how SetNetWeights
 * moves such a file into the process-wide containers. The list's order also fixes the index of
 * each tensor in the generated set, so the loading test can pick tensors by number. That test
 * encodes the set to bytes, damages some copies, writes them to a temporary directory and checks
 * the containers, the error text and the recorded status after the loads.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "nn/AllInWindowNet.h"
#include "nn/NetWeights.h"
#include "weight_file_bytes.h"

namespace {

using testing_weights::NamedValues;

// A failed write is reported with ADD_FAILURE because the ASSERT macros return void and cannot be
// used in a function with a result. The path is returned even then, so the caller carries on.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
    ADD_FAILURE() << "cannot write " << path.toStdString();
  // The QFile is closed when it goes out of scope here, so the bytes are on disk before the caller
  // loads the path.
  return path;
}

// Reads the extents from the first element on each level, so the kernel must not be empty on any
// level and is taken to be regular.
std::vector<int> Shape(const ConvWeights& k) {
  return {static_cast<int>(k.size()), static_cast<int>(k[0].size()),
          static_cast<int>(k[0][0].size()), static_cast<int>(k[0][0][0].size())};
}

// Joins the rows in [out][in][row][column] order, the order of the file's values, so the result
// compares directly with a tensor's flat list.
std::vector<float> Flatten(const ConvWeights& k) {
  std::vector<float> out;
  for (const auto& per_input : k)
    for (const auto& plane : per_input)
      for (const auto& row : plane)
        out.insert(out.end(), row.begin(), row.end());
  return out;
}

TEST(NetWeights, FileLayoutHoldsEveryGroupInOrder) {
  const std::vector<WeightSpec>& specs = NoteNetWeightSpecs();
  // Four tensors for the first group and six for each of the 13 groups after it make 82. The first
  // tensor of group k, for k from 2, is at 4 + 6 * (k - 2).
  ASSERT_EQ(specs.size(), 4u + 13u * 6u);
  size_t total = 0, kernels = 0;
  for (const WeightSpec& spec : specs) {
    size_t n = 1;
    for (int e : spec.shape)
      n *= static_cast<size_t>(e);
    total += n;
    // Only the convolution kernels have four extents; biases and normalization values make up the
    // other 2573 of the total.
    if (spec.shape.size() == 4)
      kernels += n;
  }
  EXPECT_EQ(total, 363634u);
  EXPECT_EQ(kernels, 361061u);
  EXPECT_EQ(specs[0].name, "conv_1_conv_bias");
  EXPECT_EQ(specs[1].name, "conv_1_conv_weight");
  EXPECT_EQ(specs[1].shape, (std::vector<int>{12, 1, 7, 1}));
  EXPECT_EQ(specs[3].name, "conv_1_layer_norm_scaling_weight");
  EXPECT_EQ(specs[4].name, "conv_2_batch_norm_bias");
  EXPECT_EQ(specs[4].shape, (std::vector<int>{12}));
  EXPECT_EQ(specs[5].name, "conv_2_batch_norm_running_mean");
  EXPECT_EQ(specs[6].name, "conv_2_batch_norm_running_var");
  EXPECT_EQ(specs[7].name, "conv_2_batch_norm_weight");
  EXPECT_EQ(specs[8].name, "conv_2_conv_bias");
  EXPECT_EQ(specs[8].shape, (std::vector<int>{25}));
  EXPECT_EQ(specs[9].shape, (std::vector<int>{25, 12, 1, 7}));
  EXPECT_EQ(specs.back().name, "conv_14_conv_weight");
  EXPECT_EQ(specs.back().shape, (std::vector<int>{1, 2, 1, 1}));
  EXPECT_EQ(Shape(conv_11_conv_weight), (std::vector<int>{50, 50, 41, 1}));
  EXPECT_EQ(Shape(conv_13_conv_weight), (std::vector<int>{2, 50, 1, 45}));
}

// One test, because the containers are process-wide: damaged files first (nothing may change),
// then a good file, then damaged files again (the loaded values stay, but the state says that
// the last load failed).
TEST(NetWeights, SetNetWeightsFillsEveryContainerOrRejectsTheFileWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<NamedValues> good = testing_weights::RandomNoteNetTensors(7);

  std::vector<NamedValues> short_bias = good;
  // The shape and the values shrink together, so the tensor agrees with itself and differs only
  // from the expected list. The message counts from 1, hence tensor 9 for index 8.
  short_bias[8].shape = {24};  // conv_2_conv_bias one value short
  short_bias[8].values.pop_back();
  std::vector<NamedValues> wrong_name = good;
  wrong_name[5].name = "conv_2_batch_norm_running_average";
  std::vector<NamedValues> missing_group = good;
  // Drops the six tensors of the last group, which leaves 76 of 82.
  missing_group.resize(missing_group.size() - 6);
  QByteArray bad_checksum = testing_weights::Encode(good);
  // Flips a single bit and leaves the size as it was, so the length gives no hint of the damage.
  bad_checksum[1000] = static_cast<char>(bad_checksum[1000] ^ 0x40);

  const struct {
    const char* file;
    QByteArray bytes;
    const char* message;
  } damaged[] = {
      {"short.weights", testing_weights::Encode(short_bias),
       "tensor 9 (\"conv_2_conv_bias\") has shape 24, expected 25"},
      {"name.weights", testing_weights::Encode(wrong_name),
       "tensor 6 is named \"conv_2_batch_norm_running_average\", expected "
       "\"conv_2_batch_norm_running_mean\""},
      {"group.weights", testing_weights::Encode(missing_group), "holds 76 tensors, expected 82"},
      {"checksum.weights", bad_checksum, "checksum mismatch"},
      {"truncated.weights", testing_weights::Encode(good).left(5000),
       "needs more values than the file holds"},
  };
  auto expect_rejected = [&](const std::vector<float>& bias_before) {
    for (const auto& c : damaged) {
      SCOPED_TRACE(c.file);
      const QString path = WriteFile(dir, c.file, c.bytes);
      QString error;
      EXPECT_FALSE(SetNetWeights(path, &error));
      // The prefix must name the path and the rest must give the cause, so both ends of the
      // message are checked.
      EXPECT_TRUE(error.startsWith(QString("weight file \"%1\": ").arg(path)))
          << error.toStdString();
      EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
      EXPECT_FALSE(NoteNetWeightsStatus().loaded);
      EXPECT_EQ(NoteNetWeightsStatus().error, error);
      EXPECT_EQ(conv_2_conv_bias, bias_before);
    }
    QString error;
    EXPECT_FALSE(SetNetWeights(dir.filePath("absent.weights"), &error));
    EXPECT_TRUE(error.contains("absent.weights\": the file does not exist")) << error.toStdString();
  };

  // Flatten returns a copy, taken before the damaged files are tried, so a write to this kernel
  // shows in the comparison below.
  const std::vector<float> kernel_before = Flatten(conv_7_conv_weight);
  expect_rejected(conv_2_conv_bias);
  EXPECT_EQ(Flatten(conv_7_conv_weight), kernel_before);

  // A build without the weight file has no resource, and says so.
  QString error;
  // Both outcomes are accepted, since a build may hold the resource. If it loads, the good file
  // below replaces its values before they are checked.
  if (!SetNetWeights(&error)) {
    EXPECT_EQ(error,
              QString("weight file \"%1\": the file does not exist").arg(kNoteNetWeightsResource));
  }

  const QString path = WriteFile(dir, "good.weights", testing_weights::Encode(good));
  for (int pass = 0; pass < 2; ++pass) {  // a second load writes the same values again
    ASSERT_TRUE(SetNetWeights(path, &error)) << error.toStdString();
    EXPECT_TRUE(NoteNetWeightsStatus().loaded);
    EXPECT_TRUE(NoteNetWeightsStatus().error.isEmpty());
    EXPECT_EQ(conv_1_conv_bias, good[0].values);
    EXPECT_EQ(Flatten(conv_1_conv_weight), good[1].values);
    EXPECT_EQ(conv_1_layer_norm_scaling_bias, good[2].values);
    EXPECT_EQ(conv_1_layer_norm_scaling_weight, good[3].values);
    EXPECT_EQ(conv_2_batch_norm_bias, good[4].values);
    EXPECT_EQ(conv_2_batch_norm_running_mean, good[5].values);
    EXPECT_EQ(conv_2_batch_norm_running_var, good[6].values);
    EXPECT_EQ(conv_2_batch_norm_weight, good[7].values);
    EXPECT_EQ(conv_2_conv_bias, good[8].values);
    EXPECT_EQ(Flatten(conv_2_conv_weight), good[9].values);
    // Row-major: [out][in][row][column], the column fastest.
    EXPECT_EQ(conv_2_conv_weight[1][2][0][3], good[9].values[(1 * 12 + 2) * 7 + 3]);
    // Group 11 starts at 4 + 6 * 9 = 58 and its kernel is the sixth tensor, hence 63. The next
    // check reads value (3 * 50 + 4) * 41 + 5 = 6319.
    EXPECT_EQ(Flatten(conv_11_conv_weight), good[63].values);
    EXPECT_EQ(conv_11_conv_weight[3][4][5][0], good[63].values[(3 * 50 + 4) * 41 + 5]);
    EXPECT_EQ(Flatten(conv_14_conv_weight), good.back().values);
    // The running variance is third of the six tensors in a group, so in the last group it is
    // fourth from the end.
    EXPECT_EQ(conv_14_batch_norm_running_var, good[good.size() - 4].values);
  }
  EXPECT_EQ(Shape(conv_11_conv_weight), (std::vector<int>{50, 50, 41, 1}));

  expect_rejected(good[8].values);
}

}  // namespace
