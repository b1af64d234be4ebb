/*
 * Runs two peak finders over short hand-made rows and compares their results with tables of
 * expected indices. ScanPeaks builds its results directly in the caller's element type, so Found
 * serves both as that type and as the expected value. DftPeaks appends plain indices, so a list of
 * ints is enough there.
 */
#include <gtest/gtest.h>

#include <vector>

#include "analysis/DftPeaks.h"
#include "analysis/PeakScan.h"

namespace {

struct Found {
  // The fourth argument is checked on construction and not stored, so each Found, scanned or
  // written in a table, must be made with -1.
  Found(int left, int top, int right, double value) : left(left), top(top), right(right) {
    EXPECT_EQ(value, -1.0);
  }
  bool operator==(const Found& o) const {
    return left == o.left && top == o.top && right == o.right;
  }
  int left, top, right;
};

std::ostream& operator<<(std::ostream& os, const Found& p) {
  return os << "(" << p.left << "," << p.top << "," << p.right << ")";
}

struct PeakCase {
  const char* what;
  std::vector<float> row;
  std::vector<Found> peaks;
};

TEST(PeakScan, TableOfCases) {
  // Indices count from 0. In {0, 2, 1, 0, 0, 3, 1} the first peak ends at index 3, where the
  // bottom is reached, and the next begins at index 4, the last index of the flat part.
  const std::vector<PeakCase> cases = {
      {"empty row", {}, {}},
      {"constant row", {2, 2, 2}, {}},
      {"only rising", {0, 1, 2, 3}, {}},
      {"only falling", {3, 2, 1}, {}},
      {"one peak", {0, 1, 2, 1, 0}, {{0, 2, 4, -1}}},
      {"plateau top is its last index", {0, 2, 2, 2, 1}, {{0, 3, 4, -1}}},
      {"valleys around a flat bottom", {0, 2, 1, 0, 0, 3, 1}, {{0, 1, 3, -1}, {4, 5, 6, -1}}},
      {"ending while rising drops the last rise", {0, 2, 1, 3}, {{0, 1, 2, -1}}},
      {"maximum at index 0 is never a top", {5, 3, 4, 1}, {{1, 2, 3, -1}}},
      {"second fall extends the right valley", {1, 3, 2, 2, 0}, {{0, 1, 4, -1}}},
  };
  for (const PeakCase& c : cases) {
    std::vector<Found> floats;
    ScanPeaks(c.row, &floats);
    EXPECT_EQ(floats, c.peaks) << c.what;
    std::vector<Found> doubles;
    ScanPeaks(std::vector<double>(c.row.begin(), c.row.end()), &doubles);
    EXPECT_EQ(doubles, c.peaks) << c.what << " (doubles)";
  }
}

TEST(DftPeaks, PicksStrictWindowMaximaAndSkipsTheirWindow) {
  struct Case {
    std::vector<double> magnitudes;
    std::vector<int> peaks;
  };
  // In the first row the 3 at index 1 loses to the 5 two places on, while the 6 is three places
  // from that 5 and both are kept.
  const std::vector<Case> cases = {
      {{1, 3, 2, 5, 4, 0, 6}, {3, 6}},
      {{}, {}},
      {{7}, {0}},
      {{2, 2, 1}, {}},  // a tie is not a peak
      {{9, 1, 1, 1, 1, 1, 8}, {0, 6}},
  };
  for (const Case& c : cases) {
    std::vector<int> peaks = {-5};  // appended to, not replaced
    DftPeaks(c.magnitudes, &peaks);
    std::vector<int> expected = {-5};
    expected.insert(expected.end(), c.peaks.begin(), c.peaks.end());
    EXPECT_EQ(peaks, expected);
  }
}

}  // namespace
