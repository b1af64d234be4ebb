/*
 * Checks the beat markers, the band at the selected beat and the time selection that PlotsManager
 * puts in its scene. The fixture draws a synthetic job without any view, and the tests then read
 * the resulting items directly or paint one into a small image and measure its pixels. Beats and
 * items point at each other, so a test edits the beats first and calls Show afterwards.
 */
#include <gtest/gtest.h>

#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include "BeatGraphicsItem.h"
#include "ColorMap.h"
#include "PlotsManager.h"
#include "SyntheticJob.h"

namespace {

using editor_test::JobSpec;
using editor_test::MakeJob;

class BeatMarkersTest : public ::testing::Test {
 protected:
  // 704 by 1000 pixels give two pixels to each of the default 352 bins and 500 frames; the bounds
  // 1.0 and 6.0 are the spectrogram's time span, 1.0 + 500 * 0.01.
  void Show(const std::shared_ptr<TranscriptionJob>& job) {
    plots_.job_ = job;
    plots_.Set(job->spectrogram_, rainbow_);
    plots_.DrawScene(704, 1000, false, {1.0, 6.0});
  }
  static ColorMap Rainbow() {
    std::vector<ColorMap> maps;
    AddRainbow(&maps);
    return maps[0];
  }

  // Declared before plots_, which is constructed from it.
  const Spectrogram empty_;
  const ColorMap rainbow_ = Rainbow();
  internal::PlotsManager plots_{empty_};
};

TEST_F(BeatMarkersTest, OneMarkerPerBeat) {
  JobSpec spec;
  spec.beats.bars = 3;
  auto job = MakeJob(spec);
  Show(job);
  ASSERT_EQ(plots_.beat_items_.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    const Beat& beat = job->beats_[i];
    EXPECT_EQ(beat.item_, plots_.beat_items_[i]);
    // The item holds the address of the beat in job->beats_, so the vector must not reallocate
    // while the items exist.
    EXPECT_EQ(beat.item_->beat_, &beat);
    EXPECT_DOUBLE_EQ(beat.item_->x(), plots_.SceneX(beat.time_));
    EXPECT_EQ(plots_.MatchingBeat(beat.item_), beat.item_);
  }
  EXPECT_EQ(plots_.MatchingBeat(nullptr), nullptr);
  auto* note = plots_.scene_.addPixmap(plots_.glowing_note_);
  EXPECT_EQ(plots_.MatchingBeat(note), nullptr);

  job->beats_loaded_ = false;
  plots_.DrawBeats();
  EXPECT_TRUE(plots_.beat_items_.empty());
  plots_.job_.reset();
  plots_.DrawBeats();
  EXPECT_TRUE(plots_.beat_items_.empty());
}

// A marker painted on its own: the widths of its rows show which ellipses it stacks.
class MarkerImage {
 public:
  // Markers paint around x = 0; moving that to column 40 of 80 just fits the widest ellipse, 80
  // pixels for a key change.
  explicit MarkerImage(BeatGraphicsItem* marker)
      : image_(80, marker->height_, QImage::Format_ARGB32) {
    image_.fill(Qt::transparent);
    QPainter painter(&image_);
    painter.translate(40, 0);
    QStyleOptionGraphicsItem option;
    marker->paint(&painter, &option, nullptr);
  }
  // Painted pixels in row y.
  int Width(int y) const {
    // Faint edge pixels count too, which is why the ellipse widths are compared with a tolerance
    // of 2.
    int count = 0;
    for (int x = 0; x < image_.width(); ++x)
      count += qAlpha(image_.pixel(x, y)) > 0;
    return count;
  }
  bool HasBlack(const QRect& rect) const {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) {
        const QRgb p = image_.pixel(x, y);
        if (qAlpha(p) > 200 && qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60)
          return true;
      }
    return false;
  }

 private:
  QImage image_;
};

TEST_F(BeatMarkersTest, EllipsesStackForEachChange) {
  JobSpec spec;
  spec.beats.bars = 3;
  auto job = MakeJob(spec);
  Beat& changes = job->beats_[4];  // downbeat of measure 2
  changes.key_ = 2;
  changes.tempo_ = 90;
  changes.numerator_ = 3;
  changes.denominator_ = 4;
  score_fixtures::Finish(job.get());
  Show(job);
  // Each ellipse is measured at its middle row, where it is widest: the key's spans 20 to 50, so
  // row 35.
  const MarkerImage all(changes.item_);
  EXPECT_NEAR(all.Width(10), 50, 2);   // the downbeat's main ellipse, y 0..20
  EXPECT_NEAR(all.Width(35), 80, 2);   // key, y 20..50
  EXPECT_NEAR(all.Width(65), 60, 2);   // tempo, y 50..80
  EXPECT_NEAR(all.Width(105), 30, 2);  // time signature, y 80..130
  EXPECT_EQ(all.Width(131), 4);        // the bar, from 130 to the bottom
  EXPECT_EQ(all.Width(703), 4);
  EXPECT_NE(all.Width(129), 4);

  const MarkerImage plain(job->beats_[5].item_);  // no change: ellipse and bar only
  EXPECT_NEAR(plain.Width(10), 30, 2);
  EXPECT_EQ(plain.Width(21), 4);
}

// The first beat has no beat before it: an ellipse shows exactly where its own fields change.
TEST_F(BeatMarkersTest, FirstBeatShowsItsOwnChanges) {
  struct Case {
    const char* what;
    int key;
    int tempo;
    int numerator;
    std::vector<std::pair<int, int>> rows;  // (row, painted width) through the stacked ellipses
  };
  // Ellipses close up when one is absent: tempo alone moves up to rows 20 to 50, so row 35 is 60
  // wide and row 65 is the bar. Key 0 is a real key, hence kNoKeyChange for none.
  const Case cases[] = {
      {"nothing", Beat::kNoKeyChange, 0, 0, {{35, 4}, {65, 4}}},
      {"key", 0, 0, 0, {{35, 80}, {65, 4}}},
      {"tempo", Beat::kNoKeyChange, 120, 0, {{35, 60}, {65, 4}}},
      {"key and tempo", 0, 120, 0, {{35, 80}, {65, 60}}},
      {"signature", Beat::kNoKeyChange, 0, 4, {{45, 30}, {75, 4}}},
  };
  for (const Case& c : cases) {
    auto job = MakeJob();
    Beat& first = job->beats_[0];
    first.key_ = c.key;
    first.tempo_ = c.tempo;
    first.numerator_ = c.numerator;
    first.denominator_ = c.numerator != 0 ? 4 : 0;
    // The markers read the beats' own fields for the first beat, so no analysis is needed.
    Show(job);
    const MarkerImage image(first.item_);
    for (const auto& [row, width] : c.rows)
      EXPECT_NEAR(image.Width(row), width, 2) << c.what << ", row " << row;
  }
}

TEST_F(BeatMarkersTest, LabelsAndVerticalTime) {
  JobSpec spec;
  spec.beats.bars = 3;
  auto job = MakeJob(spec);
  job->first_score_measure_ = 1;
  Show(job);
  struct Case {
    int beat;
    const char* label;
  };
  // Only downbeats from first_score_measure_ on name their measure: beat 4 opens the second bar
  // and reads 1.1, while beat 0, in the bar before, reads just 1.
  for (const Case& c :
       {Case{0, "1"}, Case{1, "2"}, Case{4, "1.1"}, Case{5, "2"}, Case{8, "2.1"}, Case{11, "4"}})
    EXPECT_EQ(job->beats_[c.beat].item_->Label(), c.label) << c.beat;
  // The rectangle lies within the downbeat's main ellipse, where the label's black text is drawn
  // while time is horizontal.
  EXPECT_TRUE(MarkerImage(job->beats_[4].item_).HasBlack(QRect(15, 2, 50, 16)));
  plots_.DrawScene(704, 1000, true, {1.0, 6.0});
  EXPECT_FALSE(MarkerImage(job->beats_[4].item_).HasBlack(QRect(15, 2, 50, 16)));
}

TEST_F(BeatMarkersTest, BandAndSelection) {
  auto job = MakeJob();
  Show(job);
  EXPECT_TRUE(plots_.beat_highlight_items_.empty());
  ASSERT_EQ(plots_.selection_items_.size(), 1u);  // made hidden, with no selection
  EXPECT_FALSE(plots_.selection_items_[0]->isVisible());

  plots_.selected_beat_ = &job->beats_[2];
  plots_.SetMode(display::kMeasureMode);
  plots_.DrawBeatHighlight();
  ASSERT_EQ(plots_.beat_highlight_items_.size(), 1u);
  auto* band = static_cast<QGraphicsRectItem*>(plots_.beat_highlight_items_[0]);
  EXPECT_DOUBLE_EQ(band->x(), plots_.SceneX(job->beats_[2].time_));
  EXPECT_TRUE(band->isVisible());
  // Column 15 is the item's x = 0, so column 29 is only 14 pixels away and may be a little less
  // faint than column 0.
  QImage image(30, 20, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.translate(15, 0);
    QStyleOptionGraphicsItem option;
    band->paint(&painter, &option, nullptr);
  }
  EXPECT_GE(qAlpha(image.pixel(15, 10)), 240);  // the centre line
  EXPECT_LE(qAlpha(image.pixel(0, 10)), 20);    // 15 pixels to either side
  EXPECT_LE(qAlpha(image.pixel(29, 10)), 40);
  plots_.SetMode(display::kNoteMode);
  EXPECT_FALSE(band->isVisible());

  plots_.selection_start_ = 2.0;
  plots_.selection_stop_ = 3.5;
  // Showing the selection gives its item the current start and stop times, over the whole height
  // of the scene.
  plots_.SetVisible(display::kSelection, true);
  auto* selection = static_cast<QGraphicsRectItem*>(plots_.selection_items_[0]);
  EXPECT_EQ(selection->rect(),
            QRectF(plots_.SceneX(2.0), 0, plots_.SceneX(3.5) - plots_.SceneX(2.0), 704));
  EXPECT_TRUE(selection->isVisible());
}

}  // namespace
