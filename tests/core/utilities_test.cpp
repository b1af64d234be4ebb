/*
 * Feeds small inputs to the free helper functions and compares the results with values worked out
 * by hand, mostly through tables of cases. The percentile selection is also compared with a slower
 * reference built on two heaps, over seeded random matrices. Output arguments are often preset to
 * an impossible value such as -1 or -99, so that a result that was never written shows up. A few
 * checks depend on the machine: the clock, a temporary folder, and the system's memory and release
 * information.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <random>

#include "core/Keyboard.h"
#include "core/Utilities.h"

namespace {

// The values rise from 1, so the value at rank r, counted from 0, is r + 1 and expected results
// can be read straight off the rank.
std::vector<std::vector<float>> OneRow(int count) {
  std::vector<float> row;
  for (int i = 1; i <= count; ++i)
    row.push_back(float(i));
  return {row};
}

TEST(PercentileValueTest, RanksOfOneRow) {
  struct Case {
    float p, p2;
    float expected, expected_second;
  };
  // The second percentile is looked up in only one part of the values: those above the first
  // result when p2 is larger than p, otherwise those at or below it. In the last case the fraction
  // 0.2 is 10 / 50, the second percentile relative to the first.
  const Case cases[] = {
      {97, 99, 98, 100},  // rank 97 from 0; the second among 99 and 100
      {97, 0, 98, 0},     // no second value asked
      {0, 50, 1, 51},     // above the minimum: 99 values, rank trunc(99 * 0.5) = 49 -> 51
      {50, 10, 51, 11},   // at or below 51: 51 values, rank trunc(51 * 0.2) = 10 -> 11
  };
  const auto matrix = OneRow(100);
  for (const Case& c : cases) {
    // -1 is not among the values 1 to 100, so it survives only if the function leaves the pointer
    // alone, which it must do when p2 is 0.
    float second = -1;
    const float value = PercentileValue(matrix, 1, 100, c.p, 1, 1, c.p2, &second, false);
    EXPECT_EQ(value, c.expected) << c.p;
    if (c.p2 != 0)
      EXPECT_EQ(second, c.expected_second) << c.p << " " << c.p2;
    else
      EXPECT_EQ(second, -1) << "pointer used without p2";
  }
}

// The selection must equal the two-heap tracker it replaces, value by value, whatever the order
// the values arrive in.
float TrackerTop(const std::vector<float>& values, double f) {
  // The lower heap holds the trunc(n * f) + 1 smallest of the n values seen, so its top is the
  // value at rank trunc(n * f). For 5, 1, 3 and f = 0.5 the target is 2 at the end: 5 moves to the
  // upper heap and 3 is returned. It needs at least one value and f below 1, since otherwise the
  // target exceeds the number of values and an empty heap would be popped.
  std::vector<float> lower, upper;  // max-heap, min-heap
  auto less = std::less<float>();
  auto greater = std::greater<float>();
  for (float v : values) {
    if (lower.empty() || !(v > lower.front())) {
      lower.push_back(v);
      std::push_heap(lower.begin(), lower.end(), less);
    } else {
      upper.push_back(v);
      std::push_heap(upper.begin(), upper.end(), greater);
    }
    const size_t n = lower.size() + upper.size();
    const size_t t = size_t(std::trunc(double(n) * f)) + 1;
    // Moving one value is enough: each new value adds one to one of the heaps, and the target
    // grows by at most one.
    if (lower.size() > t) {
      // pop_heap only moves the top to the back of the vector, so the value has to be copied from
      // there before pop_back. push_heap in turn expects the new value already at the back.
      std::pop_heap(lower.begin(), lower.end(), less);
      upper.push_back(lower.back());
      lower.pop_back();
      std::push_heap(upper.begin(), upper.end(), greater);
    } else if (lower.size() < t) {
      std::pop_heap(upper.begin(), upper.end(), greater);
      lower.push_back(upper.back());
      upper.pop_back();
      std::push_heap(lower.begin(), lower.end(), less);
    }
  }
  return lower.front();
}

TEST(PercentileValueTest, MatchesTheHeapTrackerOnSampledRandomMatrices) {
  // The fixed seed gives the same matrices on each run, so a failing trial number can be
  // reproduced.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> small(0, 20);  // many ties
  for (int trial = 0; trial < 40; ++trial) {
    const int rows = 1 + trial % 7, cols = 1 + (trial * 5) % 13;
    std::vector<std::vector<float>> m(rows, std::vector<float>(cols));
    for (auto& row : m)
      for (float& v : row)
        v = float(small(rng)) * 0.5f;
    // Steps alternate between 1 and 2, and the gathering loops skip rows and columns the same way
    // as the call under test is asked to.
    const int step = 1 + trial % 2;
    std::vector<float> gathered;
    for (int r = 0; r < rows; r += step)
      for (int c = 0; c < cols; c += step)
        gathered.push_back(m[r][c]);
    // p runs from 0 to 85.5 and so stays under the 100 that the tracker cannot handle.
    const float p = float(trial % 10) * 9.5f;
    EXPECT_EQ(PercentileValue(m, rows, cols, p, step, step, 0, nullptr, false),
              TrackerTop(gathered, 0.01 * p))
        << trial;
  }
}

TEST(PercentileValueTest, SecondValueEdgeCases) {
  // All values equal the first percentile: the second value is that value.
  const std::vector<std::vector<float>> flat(3, std::vector<float>(4, 5.0f));
  float second = -1;
  EXPECT_EQ(PercentileValue(flat, 3, 4, 50, 1, 1, 90, &second, false), 5.0f);
  EXPECT_EQ(second, 5.0f);
  // A single value: nothing lies above it, so the second value is the result.
  second = -1;
  EXPECT_EQ(PercentileValue({{3.0f}}, 1, 1, 10, 1, 1, 60, &second, false), 3.0f);
  EXPECT_EQ(second, 3.0f);
  // Steps of 2 read every second row and column only.
  const std::vector<std::vector<float>> m = {{1, 100, 2}, {100, 100, 100}, {3, 100, 4}};
  // The corner cells 1, 2, 3 and 4 are the ones read: rank trunc(4 * 0.99) = 3 gives 4. Reading
  // any skipped cell would bring in a 100 and change the result.
  EXPECT_EQ(PercentileValue(m, 3, 3, 99, 2, 2, 0, nullptr, false), 4.0f);
  // Nothing gathered gives 0 instead of reading an empty heap.
  second = -1;
  // The second value must be written as 0 too, not left at -1.
  EXPECT_EQ(PercentileValue(m, 3, 3, 50, 1, 1, 90, &second, true), 0.0f);
  EXPECT_EQ(second, 0.0f);
  EXPECT_EQ(PercentileValue({}, 0, 0, 50, 1, 1, 0, nullptr, false), 0.0f);
}

TEST(UtilitiesTest, FormatTitle) {
  // Each underscore becomes one space and runs of spaces are kept. A word gets a capital only if
  // it has more than one character, so x and a stay small, and in 1st the letter after the digit
  // is not raised.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"_", " "},
      {"my_song", "My Song"},
      {"x_ray", "x Ray"},
      {"a  b", "a  b"},
      {"ab__cd", "Ab  Cd"},
      {"élan vital", "Élan Vital"},
      {"1st_take", "1st Take"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(FormatTitle(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(UtilitiesTest, LinesOfText) {
  // All three line endings split, and empty lines are dropped, so a text of nothing but line
  // breaks gives an empty list.
  EXPECT_EQ(SplitLines("a\r\n\r\nb\n"), QStringList({"a", "b"}));
  EXPECT_EQ(SplitLines("a\rb\n\n\nc"), QStringList({"a", "b", "c"}));
  EXPECT_TRUE(SplitLines("\r\n\n").isEmpty());

  // The first line with content is returned without its surrounding blanks. If there is none, the
  // input comes back unchanged, line breaks included.
  const std::pair<std::string, std::string> first[] = {
      {"\n  one \r\ntwo\n", "one"}, {"", ""}, {"\n\r\n", "\n\r\n"}, {"solo", "solo"}};
  for (const auto& [in, out] : first)
    EXPECT_EQ(FirstLine(in), out);
  // The same rules from the end of the text; the last case checks that multi-byte letters are not
  // damaged by the trimming.
  const std::pair<std::string, std::string> last[] = {
      {"one\ntwo \t\n\n", "two"}, {"", ""}, {"\r\r", "\r\r"}, {"ä\nÖ\n", "Ö"}};
  for (const auto& [in, out] : last)
    EXPECT_EQ(LastLine(in), out);
}

TEST(UtilitiesTest, Numbers) {
  // The result takes the sign of the divisor, unlike fmod: -1 becomes -1 + 12 = 11, and 1 with
  // divisor -12 becomes 1 - 12 = -11.
  EXPECT_EQ(floor_mod(-1.0f, 12.0f), 11.0f);
  EXPECT_EQ(floor_mod(13.0f, 12.0f), 1.0f);
  EXPECT_EQ(floor_mod(1.0f, -12.0f), -11.0f);
  EXPECT_EQ(floor_mod(24.0f, 12.0f), 0.0f);

  EXPECT_TRUE(float_equals(1.0, 1.05, 0.1));
  EXPECT_FALSE(float_equals(1.0, 1.2, 0.1));
  EXPECT_TRUE(float_equals(1.0f, 1.05f, 0.1f));
  EXPECT_FALSE(float_equals(1.0f, 1.2f, 0.1f));
  EXPECT_TRUE(float_equals(std::nan(""), 1.0, 0.1));  // a NaN difference counts as equal

  // The start is set 2.5 s in the past, so the test needs no sleep. The upper bound is wide to
  // allow for a slow machine while still catching a wrong unit.
  const long long start = QDateTime::currentMSecsSinceEpoch() - 2500;
  EXPECT_GE(elapsed_seconds(start), 2.5);
  EXPECT_LT(elapsed_seconds(start), 60.0);
}

TEST(UtilitiesTest, ParabolaVertex) {
  struct Case {
    double x1, y1, x2, y2, x3, y3, px, py;
  };
  // The vertex may be a peak or a low point. Where the three points define no parabola, the middle
  // point is returned, so callers get finite numbers instead of a division by zero.
  const Case cases[] = {
      {0, 0, 1, 1, 2, 0, 1, 1},                // symmetric peak
      {-1, 3.25, 0, 1.25, 2, 3.25, 0.5, 1.0},  // y = (x - 0.5)^2 + 1, uneven spacing
      {1, 5, 1, 6, 1, 7, 1, 6},                // equal x: the middle point
      {0, 1, 1, 2, 2, 3, 1, 2},                // a line: the middle point
      {0, 3, 1, 3, 5, 3, 1, 3},                // a flat line: the middle point
  };
  for (const Case& c : cases) {
    double px = -99, py = -99;
    parabola_interpolation(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, &px, &py);
    EXPECT_NEAR(px, c.px, 1e-12) << c.x1 << " " << c.y1;
    EXPECT_NEAR(py, c.py, 1e-12) << c.x1 << " " << c.y1;
  }

  double px, py;
  parabola_interpolation_even(4, 0, 5, 1, 6, 0, &px, &py);
  EXPECT_DOUBLE_EQ(px, 5.0);
  EXPECT_DOUBLE_EQ(py, 1.0);
  // The vertex lies at x = 3.5 / 3, about 1.17, with y about 4.04, slightly above the highest
  // sample of 4. This variant is tested only with evenly spaced points.
  parabola_interpolation_even(0, 2, 1, 4, 2, 3, &px, &py);  // y = -1.5x^2 + 3.5x + 2
  EXPECT_NEAR(px, 3.5 / 3.0, 1e-12);
  EXPECT_NEAR(py, 2 + 3.5 * 3.5 / 6.0, 1e-12);
  parabola_interpolation_even(0, 1, 1, 2, 2, 3, &px, &py);  // a line has no vertex
  EXPECT_EQ(px, 1.0);
  EXPECT_EQ(py, 2.0);
}

TEST(UtilitiesTest, ClosestPianoKey) {
  // About 453 Hz, midway in Hz between keys 48 and 49; the tie goes to the higher key. Frequencies
  // beyond either end of the keyboard, zero and negatives included, give the nearest end key.
  const double halfway_a4 = 0.5 * (Keyboard::key_freqs_[48] + Keyboard::key_freqs_[49]);
  const std::pair<double, int> cases[] = {
      {0.0, 0},         {-5.0, 0},    {27.5, 0},     {440.0, 48}, {445.0, 48},
      {halfway_a4, 49}, {4186.0, 87}, {10000.0, 87}, {261.0, 39},
  };
  for (const auto& [freq, key] : cases)
    EXPECT_EQ(ClosestPianoKey(freq), key) << freq;
}

TEST(UtilitiesTest, FilesAndFolders) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_TRUE(read_file(dir.filePath("missing")).isEmpty());
  // The length is given because the content holds a zero byte, at which a plain C string would
  // end. Together with the byte 0xff it shows that the file is read as raw bytes.
  const QByteArray content("a\0b\xff", 4);
  {
    // The inner block closes the file, which flushes the data before it is read back.
    QFile f(dir.filePath("data.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  EXPECT_EQ(read_file(dir.filePath("data.bin")), content);
  EXPECT_TRUE(read_file(dir.path()).isEmpty());  // a folder is not a file

  const QString deep = dir.filePath("x/y/z/out.xml");
  const QString shallow = dir.filePath("out.mid");
  // The paths name files, and only their parent folders are created. The empty name, as an output
  // that was not requested would have, must be accepted.
  EnsureFoldersExist({deep, shallow, QString()});
  EXPECT_TRUE(QDir(dir.filePath("x/y/z")).exists());
  EXPECT_FALSE(QFileInfo::exists(deep));  // only the folder is made
  // A file standing where a folder should be is not an error here.
  EnsureFoldersExist({dir.filePath("data.bin/inner/file")});
}

TEST(SystemFactsTest, MemInfo) {
  int available = -1, total = -1;
  EXPECT_TRUE(
      ParseMemInfo("MemTotal:       16315072 kB\nMemFree:  1000 kB\n"
                   "MemAvailable:    8157536 kB\n",
                   &available, &total));
  // Figures are in units of 1024 kB and cut off, not rounded: 16315072 / 1024 is 15932.69 and
  // gives 15932. The available figure comes from MemAvailable, not from MemFree.
  EXPECT_EQ(available, 7966);
  EXPECT_EQ(total, 15932);

  const char* broken[] = {"", "MemTotal: 1024 kB\n", "MemAvailable: 1024 kB\n",
                          "MemTotal: x kB\nMemAvailable: 1024 kB\n"};
  for (const char* text : broken) {
    // On failure neither output may change, even when one of the two lines could be parsed.
    available = total = -1;
    EXPECT_FALSE(ParseMemInfo(text, &available, &total)) << text;
    EXPECT_EQ(available, -1);
    EXPECT_EQ(total, -1);
  }

  // The machine's own figures, with a null pointer accepted anywhere.
  int prompt = -1;
  available = total = -1;
  ASSERT_TRUE(MemoryStats(&prompt, &available, &total));
  EXPECT_GT(total, 0);
  EXPECT_GE(available, 0);
  EXPECT_LE(available, total);
  EXPECT_GE(prompt, 0);
  EXPECT_TRUE(MemoryStats(nullptr, nullptr, nullptr));
}

TEST(SystemFactsTest, OsRelease) {
  const QByteArray text =
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
      "NAME=\"Debian GNU/Linux\"\n"
      "VERSION_ID=\"12\"\n"
      "ID=debian\n"
      "VARIANT='Server Edition'\n"
      "QUOTED=\"say \\\"hi\\\"\"\n";
  // PRETTY_NAME stands before NAME, and VERSION_ID before ID, so a search for the bare text would
  // hit the wrong line; the whole field name has to match. Quotes of both kinds are removed, and
  // an escaped quote inside a value loses its backslash.
  EXPECT_EQ(ParseOsReleaseField(text, "NAME"), "Debian GNU/Linux");
  EXPECT_EQ(ParseOsReleaseField(text, "VERSION_ID"), "12");
  EXPECT_EQ(ParseOsReleaseField(text, "ID"), "debian");
  EXPECT_EQ(ParseOsReleaseField(text, "VARIANT"), "Server Edition");
  EXPECT_EQ(ParseOsReleaseField(text, "QUOTED"), "say \"hi\"");
  EXPECT_EQ(ParseOsReleaseField(text, "VERSION"), "");  // a missing field
  EXPECT_EQ(ParseOsReleaseField(text, "NAM"), "");      // no prefix match
  // This one reads the release information of the machine running the test, so that system has to
  // provide an ID.
  EXPECT_FALSE(OsReleaseField("ID").isEmpty());
}

}  // namespace
