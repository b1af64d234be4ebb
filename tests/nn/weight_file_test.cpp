/*
 * Feeds the weight file reader with files built byte by byte in memory and checks what a good file
 * yields, which message a damaged one gives, how the tensors compare with an expected list and how
 * a file on disk is read. TwoTensors supplies the good file, which two of the damaged cases and
 * the disk test reuse. Parse or Read has to succeed first; tensors, Find and Matches then look at
 * what the WeightFile holds. The label given to Parse, or the path given to Read, comes back at
 * the front of the error text.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "nn/WeightFile.h"
#include "weight_file_bytes.h"

namespace {

using testing_weights::Bytes;

// The result has 118 bytes: 16 of header, 40 for the bias (4 + 16 of name, 4 of rank, 4 of extent,
// 12 of values), 58 for the weight (4 + 18, 4, 16, 16) and 4 of checksum. The bad checksum case
// counts back from this end.
QByteArray TwoTensors() {
  return Bytes()
      .Header(2)
      .Tensor("conv_1_conv_bias", {3}, {0.5f, -1.0f, 2.0f})
      .Tensor("conv_1_conv_weight", {2, 1, 1, 2}, {1, 2, 3, 4})
      .WithChecksum();
}

TEST(WeightFile, ReadsWhatTheLayoutDescribes) {
  WeightFile file;
  QString error;
  ASSERT_TRUE(file.Parse(TwoTensors(), "mem", &error)) << error.toStdString();
  ASSERT_EQ(file.tensors().size(), 2u);
  EXPECT_EQ(file.tensors()[0].name, "conv_1_conv_bias");
  EXPECT_EQ(file.tensors()[0].shape, (std::vector<int>{3}));
  EXPECT_EQ(file.tensors()[0].values, (std::vector<float>{0.5f, -1.0f, 2.0f}));
  const WeightTensor* weight = file.Find("conv_1_conv_weight");
  ASSERT_NE(weight, nullptr);
  EXPECT_EQ(weight->shape, (std::vector<int>{2, 1, 1, 2}));
  EXPECT_EQ(weight->values, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(file.Find("conv_2_conv_bias"), nullptr);

  EXPECT_TRUE(
      file.Matches({{"conv_1_conv_bias", {3}}, {"conv_1_conv_weight", {2, 1, 1, 2}}}, &error));
}

// WithChecksum closes the built files with this same function, so a wrong polynomial shared by
// both sides could pass the other tests. The fixed number is the usual check value of CRC-32 for
// the digits 1 to 9.
TEST(WeightFile, Crc32IsZlibs) {
  EXPECT_EQ(WeightFile::Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(WeightFile::Crc32("", 0), 0u);
}

// The bytes come from a function, so a file is built inside the loop, under the trace that names
// its case.
struct DamagedCase {
  const char* what;
  std::function<QByteArray()> bytes;
  const char* message;  // part of the error text
};

TEST(WeightFile, RejectsDamagedFilesWhole) {
  // Static, so that the lambdas below can use it without a capture.
  static const float nan = std::numeric_limits<float>::quiet_NaN();
  const DamagedCase cases[] = {
      {"empty", [] { return QByteArray(); }, "not a weight file"},
      {"wrong magic",
       [] { return Bytes().Raw("IVCNNWTX").U32(1).U32(1).Tensor("a", {1}, {1}).WithChecksum(); },
       "not a weight file"},
      {"newer version",
       [] { return Bytes().Raw("IVCNNWTS").U32(2).U32(1).Tensor("a", {1}, {1}).WithChecksum(); },
       "format version 2"},
      {"header cut", [] { return QByteArray("IVCNNWTS\x01\x00", 10); }, "truncated in its header"},
      {"no tensors", [] { return Bytes().Header(0).WithChecksum(); }, "claims 0 tensors"},
      {"count beyond the file",
       [] { return Bytes().Header(0xFFFFFFFFu).Tensor("a", {1}, {1}).WithChecksum(); },
       "claims 4294967295 tensors"},
      {"empty name", [] { return Bytes().Header(1).Tensor("", {1}, {1}).WithChecksum(); },
       "name length 0"},
      {"long name",
       [] { return Bytes().Header(1).Tensor(std::string(256, 'a'), {1}, {1}).WithChecksum(); },
       "name length 256"},
      {"name with a slash", [] { return Bytes().Header(1).Tensor("a/b", {1}, {1}).WithChecksum(); },
       "its name holds a character"},
      {"rank 0",
       [] {
         // The 16 bytes of values keep the file long enough, so the rank itself has to be what is
         // refused.
         return Bytes().Header(1).Tensor("a", {}, {1, 2, 3, 4}).WithChecksum();
       },
       "rank 0"},
      {"rank 5",
       [] {
         return Bytes().Header(1).Tensor("a", {1, 1, 1, 1, 1}, {1, 2}).WithChecksum();
       },
       "rank 5"},
      {"zero extent",
       [] {
         return Bytes().Header(1).Tensor("a", {2, 0}, {1, 2}).WithChecksum();
       },
       "extent 0"},
      {"shape larger than the file",
       [] {
         // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits; a reader that multiplied so would
         // think that no values are needed.
         return Bytes().Header(1).Tensor("a", {65536, 65536}, {1, 2, 3}).WithChecksum();
       },
       "needs more values than the file holds"},
      {"one value short",
       [] {
         // Three values and the checksum make 16 bytes, just what four values take. The checksum
         // is therefore read as the fourth value and nothing is left for the real one.
         return Bytes().Header(1).Tensor("a", {4}, {1, 2, 3}).WithChecksum();
       },
       "truncated before its checksum"},
      {"one value short before another tensor",
       [] {
         // The fourth value of "a" is taken from the name length of "b", whose bits are a tiny but
         // finite float. Tensor 2 then starts one field late, at the bytes 62 01 00 00, which give
         // a name length of 354.
         return Bytes().Header(2).Tensor("a", {4}, {1, 2, 3}).Tensor("b", {1}, {1}).WithChecksum();
       },
       "tensor 2"},
      {"not finite",
       [] {
         // Values are counted from 0 in this message, while tensors are counted from 1.
         return Bytes().Header(1).Tensor("a", {2}, {1, nan}).WithChecksum();
       },
       "value 1 is not a finite number"},
      {"no checksum",
       [] { return Bytes().Header(1).Tensor("a", {1}, {1}).WithChecksum().chopped(4); },
       "truncated before its checksum"},
      {"bytes after the checksum", [] { return TwoTensors() + "x"; },
       "1 bytes follow the checksum"},
      {"bad checksum",
       [] {
         QByteArray b = TwoTensors();
         // The last four bytes are the checksum and the four before them the float 4.0, lowest
         // byte first. Flipping its lowest bit leaves a finite number, so the checksum is what has
         // to catch it.
         b[b.size() - 8] = static_cast<char>(b[b.size() - 8] ^ 0x01);  // a bit of the last value
         return b;
       },
       "checksum mismatch"},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.what);
    WeightFile file;
    QString error;
    EXPECT_FALSE(file.Parse(c.bytes(), "damaged.weights", &error));
    // A tensor that was read before the damage must not stay visible either.
    EXPECT_TRUE(file.tensors().empty());
    EXPECT_TRUE(error.startsWith("weight file \"damaged.weights\": ")) << error.toStdString();
    EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
  }
}

// The cases cover a name, an extent, a shape with the same number of values in another order, and
// a list that is too short or too long.
TEST(WeightFile, MatchesNamesTheFirstDifference) {
  WeightFile file;
  QString error;
  ASSERT_TRUE(file.Parse(TwoTensors(), "x.weights", &error));
  const struct {
    std::vector<WeightSpec> expected;
    const char* message;
  } cases[] = {
      {{{"conv_1_conv_bias", {3}}, {"conv_1_conv_weights", {2, 1, 1, 2}}},
       "tensor 2 is named \"conv_1_conv_weight\", expected \"conv_1_conv_weights\""},
      {{{"conv_1_conv_bias", {4}}, {"conv_1_conv_weight", {2, 1, 1, 2}}},
       "tensor 1 (\"conv_1_conv_bias\") has shape 3, expected 4"},
      {{{"conv_1_conv_bias", {3}}, {"conv_1_conv_weight", {2, 1, 2, 1}}}, "expected 2 x 1 x 2 x 1"},
      {{{"conv_1_conv_bias", {3}}}, "holds 2 tensors, expected 1"},
      {{{"conv_1_conv_bias", {3}}, {"conv_1_conv_weight", {2, 1, 1, 2}}, {"more", {1}}},
       "holds 2 tensors, expected 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_FALSE(file.Matches(c.expected, &error));
    EXPECT_TRUE(error.startsWith("weight file \"x.weights\": ")) << error.toStdString();
    EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
  }
}

TEST(WeightFile, ReadNamesTheFileItCouldNotRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString missing = dir.filePath("none.weights");
  WeightFile file;
  QString error;
  EXPECT_FALSE(file.Read(missing, &error));
  EXPECT_EQ(error, QString("weight file \"%1\": the file does not exist").arg(missing));

  const QString good = dir.filePath("good.weights");
  QFile out(good);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(TwoTensors());
  // Closing flushes the buffered bytes, so that Read finds the whole file.
  out.close();
  EXPECT_TRUE(file.Read(good, &error)) << error.toStdString();
  EXPECT_EQ(file.tensors().size(), 2u);
  EXPECT_EQ(file.label(), good);
}

}  // namespace
