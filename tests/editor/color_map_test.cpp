/*
 * Checks the built-in colour tables, the lookup from an amplitude to a table entry, and the pixmap
 * tiles that PlotsManager::Set makes from a spectrogram. Spectrograms with the linear display
 * statistics let the tests work out each expected entry by hand, and the tile tests then look for
 * those entries at known pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <limits>

#include "ColorMap.h"
#include "PlotsManager.h"
#include "SyntheticJob.h"

namespace {

using editor_test::MakeSpectrogram;
using editor_test::SpectrogramSpec;

// The order counts: the tests take index 0 as the rainbow and index 1 as the red map.
std::vector<ColorMap> BuiltInMaps() {
  std::vector<ColorMap> maps;
  AddRainbow(&maps);
  AddMonoRed(&maps);
  return maps;
}

TEST(ColorMapTest, BuiltInTables) {
  const std::vector<ColorMap> maps = BuiltInMaps();
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0].Name(), "Rainbow");
  EXPECT_EQ(maps[1].Name(), "Monochrome (Red)");
  struct Case {
    int map;
    int entry;
    std::uint32_t color;
  };
  // Entries hold 0xRRGGBB, so the rainbow runs from dark blue, 0x00007F, to dark red, 0x7F0000.
  const Case cases[] = {
      {0, 0, 0x00007F}, {0, 1, 0x000083},   {0, 128, 0x7DFF79}, {0, 255, 0x7F0000},
      {1, 0, 0x000000}, {1, 128, 0xD31515}, {1, 255, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(maps[c.map].table_.size(), 256u);
    EXPECT_EQ(maps[c.map].table_[c.entry], c.color)
        << maps[c.map].Name().toStdString() << " entry " << c.entry;
  }
}

// Amplitudes map through the display statistics to entries; values that the statistics do not
// cover (as data files can hold) give an end of the table instead of a wrapped or undefined
// index.
TEST(ColorMapTest, LookupStaysInRange) {
  const ColorMap rainbow = BuiltInMaps()[0];
  SpectrogramSpec spec;
  spec.frames = 4;
  // One cell of 100 sets the maximum, and with it the knee and the ceiling.
  spec.amplitude = [](int bin, int frame) { return bin == 0 && frame == 0 ? 100.0f : 0.0f; };
  const Spectrogram s = MakeSpectrogram(spec);
  ASSERT_EQ(s.max_, 100.0f);
  Spectrogram zero_ceiling = s;
  zero_ceiling.ceiling_value_ = 0.0f;
  Spectrogram no_statistics = s;  // as read from a file whose statistics were never computed
  no_statistics.ceiling_value_ = 0.0f;
  no_statistics.percentile_value_ = 0.0f;
  no_statistics.max_ = 0.0f;

  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    const Spectrogram* spectrogram;
    float amplitude;
    int entry;
  };
  // 50 of 100 gives trunc(127.5) = 127. With only the ceiling at 0 a positive amplitude takes the
  // last entry, but with all three statistics at 0 it takes entry 0.
  const Case cases[] = {
      {"zero", &s, 0.0f, 0},
      {"maximum", &s, 100.0f, 255},
      {"half", &s, 50.0f, 127},
      {"above the maximum", &s, 1000.0f, 255},
      {"negative", &s, -1.0f, 0},
      {"NaN", &s, nan, 0},
      {"infinity", &s, inf, 255},
      {"minus infinity", &s, -inf, 0},
      {"ceiling of 0, positive", &zero_ceiling, 5.0f, 255},
      {"ceiling of 0, zero", &zero_ceiling, 0.0f, 0},
      {"no statistics", &no_statistics, 5.0f, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rainbow.Color(*c.spectrogram, c.amplitude), rainbow.table_[c.entry]) << c.what;
}

class TilesTest : public ::testing::Test {
 protected:
  const Spectrogram empty_;
  internal::PlotsManager plots_{empty_};
  const ColorMap rainbow_ = BuiltInMaps()[0];
};

TEST_F(TilesTest, TileWidthsAndHeights) {
  struct Case {
    int frames;
    std::vector<int> widths;
  };
  // A tile holds at most 3640 frames, so 3641 leave a second tile one pixel wide. No frames make
  // no tiles, yet the spectrogram still counts as shown.
  const Case cases[] = {{3640, {3640}}, {3641, {3640, 1}}, {7280, {3640, 3640}}, {0, {}}};
  for (const Case& c : cases) {
    SpectrogramSpec spec;
    spec.frames = c.frames;
    // 88 semitones at one bin each give the tile height of 88 below.
    spec.bins_per_semitone = 1.0;
    const Spectrogram s = MakeSpectrogram(spec);
    plots_.Set(s, rainbow_);
    std::vector<int> widths;
    for (const QPixmap& tile : plots_.tiles_) {
      widths.push_back(tile.width());
      EXPECT_EQ(tile.height(), 88) << c.frames << " frames";
    }
    EXPECT_EQ(widths, c.widths) << c.frames << " frames";
    EXPECT_TRUE(plots_.spectrogram_shown_);
    EXPECT_EQ(plots_.spectrogram_, &s);
  }
}

// Bin 0 of each tile's first frame is its bottom-left pixel, the last bin of its last frame its
// top-right one; a second Set replaces every tile.
TEST_F(TilesTest, OrientationAndReplacement) {
  SpectrogramSpec spec;
  spec.frames = 3641;
  spec.bins_per_semitone = 1.0;
  // The first tile holds frames 0 to 3639 and the second frame 3640 alone, whose single column
  // therefore needs both marks.
  spec.amplitude = [](int bin, int frame) {
    if (bin == 0 && (frame == 0 || frame == 3640))
      return 50.0f;
    if (bin == 87 && (frame == 3639 || frame == 3640))
      return 100.0f;
    return 0.0f;
  };
  const Spectrogram s = MakeSpectrogram(spec);
  plots_.Set(s, rainbow_);
  ASSERT_EQ(plots_.tiles_.size(), 2u);
  for (const QPixmap& tile : plots_.tiles_) {
    const QImage image = tile.toImage();
    const int w = image.width();
    const int h = image.height();
    // The mask drops the alpha byte, which the table entries do not carry.
    EXPECT_EQ(image.pixel(0, h - 1) & 0xFFFFFF, rainbow_.table_[127]) << "width " << w;
    EXPECT_EQ(image.pixel(w - 1, 0) & 0xFFFFFF, rainbow_.table_[255]) << "width " << w;
    // In a tile one pixel wide the other two corners are the marked pixels themselves.
    if (w > 1) {
      EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, rainbow_.table_[0]);
      EXPECT_EQ(image.pixel(w - 1, h - 1) & 0xFFFFFF, rainbow_.table_[0]);
    }
  }

  SpectrogramSpec second;
  second.frames = 100;
  second.bins_per_semitone = 1.0;
  const Spectrogram t = MakeSpectrogram(second);
  // Fewer frames than before, so a tile left over from the first Set would show in the count.
  plots_.Set(t, rainbow_);
  ASSERT_EQ(plots_.tiles_.size(), 1u);
  EXPECT_EQ(plots_.tiles_[0].width(), 100);
  EXPECT_EQ(plots_.spectrogram_, &t);
}

}  // namespace
