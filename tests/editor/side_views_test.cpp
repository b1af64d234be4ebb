/*
 * Checks the two rulers, the piano keyboard and the time axis, by drawing them into their scenes
 * and reading back positions, texts and pixels. The keyboard fixture draws its keys 10 pixels
 * apart, so expected positions can be worked out by hand. The timeline fixture builds frames for a
 * chosen span with SetTimes, which has to come before DrawScene, and then finds ticks and labels
 * by searching the scene's items. The screenshot tests show the same scenes in a view and measure
 * the shares of their colours.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "ImageChecks.h"
#include "KeyboardManager.h"
#include "SideGraphicsView.h"
#include "SyntheticJob.h"
#include "TimelineManager.h"

namespace {

using editor_test::MakeSpectrogram;
using editor_test::SpectrogramSpec;

// As the window shows a ruler: no frame, no scroll bars.
bool ShowRuler(SideGraphicsView* view, int width, int height) {
  // With neither scroll bars nor a frame the viewport fills the whole view, so the grabbed image
  // holds only the ruler. The result is false if the window is not exposed in time, and callers
  // stop there.
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setFrameShape(QFrame::NoFrame);
  view->resize(width, height);
  view->show();
  return QTest::qWaitForWindowExposed(view);
}

// 352 bins drawn along 880 pixels: key centres 10 pixels apart, A0 at 6.25.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SpectrogramSpec spec;
    spec.frames = 10;
    spectrogram_ = MakeSpectrogram(spec);
    keyboard_.Set(spectrogram_);
    keyboard_.DrawScene(880, false);
    // At 352 bins on 880 pixels a bin takes 2.5 pixels and a key four bins. Centre() relies on
    // these two values; a fatal failure here keeps the test body from running with wrong
    // positions.
    ASSERT_DOUBLE_EQ(keyboard_.key_spacing_, 10.0);
    ASSERT_DOUBLE_EQ(keyboard_.first_key_position_, 6.25);
  }
  // Key 0 is A0, so C1 is key 3 and C4 is key 39, centred at 396.25.
  static double Centre(int key) { return key * 10.0 + 6.25; }

  Spectrogram spectrogram_;
  internal::KeyboardManager keyboard_;
};

TEST_F(KeyboardTest, HitTest) {
  struct Case {
    const char* what;
    double x;
    double y;
    int key;
  };
  // A black key ends between y = 56 and y = 57; below that, its column belongs to the white key
  // before it. Ties go to the lower key: C1 and C#1 meet at (36.25 + 46.25) / 2 = 41.25, which
  // gives 3. Positions off either end are held to keys 0 and 87.
  const Case cases[] = {
      {"black key A#0, on the black key", Centre(1), 56, 1},
      {"black key A#0, below it: the lower white neighbour", Centre(1), 57, 0},
      {"black key C#4, below it", Centre(40), 70, 39},
      {"half-way C1 / C#1", (Centre(3) + Centre(4)) / 2, 10, 3},
      {"half-way B0 / C1 on the white part", (Centre(2) + Centre(3)) / 2, 70, 2},
      {"white key E4", Centre(43), 70, 43},
      {"far below", -1e6, 10, 0},
      {"far above", 1e6, 10, 87},
      {"far above, white part", 1e6, 70, 87},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keyboard_.KeyIndex(c.x, c.y), c.key) << c.what;
}

TEST_F(KeyboardTest, OctaveLabels) {
  std::vector<QString> texts;
  for (QGraphicsSimpleTextItem* label : keyboard_.labels_)
    texts.push_back(label->text());
  // C8 is key 87, the last one, and gets no label, so seven remain.
  const std::vector<QString> expected = {"C1", "C2", "C3", "C4", "C5", "C6", "C7"};
  EXPECT_EQ(texts, expected);
  // A redraw starts from nothing.
  keyboard_.DrawScene(880, true);
  EXPECT_EQ(keyboard_.labels_.size(), 7u);
}

TEST_F(KeyboardTest, HighlightGenerations) {
  keyboard_.HighlightKey(10);
  // The number of the first highlight, which is out of date once key 12 is highlighted. Hiding
  // takes effect only for the current number, so a late request for key 10 cannot remove the
  // highlight of key 12.
  const int older = keyboard_.highlight_generation_;
  keyboard_.HighlightKey(12);
  ASSERT_TRUE(keyboard_.highlight_item_->isVisible());
  // The highlight starts 4 pixels left of the key's centre: 126.25 - 4 = 122.25.
  EXPECT_DOUBLE_EQ(keyboard_.highlight_item_->x(), Centre(12) - 4.0);
  keyboard_.HideHighlight(older);
  EXPECT_TRUE(keyboard_.highlight_item_->isVisible());
  keyboard_.HideHighlight(keyboard_.highlight_generation_);
  EXPECT_FALSE(keyboard_.highlight_item_->isVisible());
}

// Timers never fire early, so only lower bounds are checked.
TEST_F(KeyboardTest, QuickHighlightsStayUntilAfterTheLast) {
  QElapsedTimer clock;
  clock.start();
  keyboard_.HighlightKey(10);
  // The waits run the event loop, so the timers can fire. The first highlight is due to end at
  // about 900 ms and the second at about 1400 ms, which makes 1000 ms a moment when only the
  // second should still count.
  QTest::qWait(500);
  keyboard_.HighlightKey(20);
  const qint64 second = clock.elapsed();
  // Past the first highlight's 900 ms.
  while (clock.elapsed() < 1000)
    QTest::qWait(20);
  EXPECT_TRUE(keyboard_.highlight_item_->isVisible());
  // The 10 s limit turns a highlight that never goes away into a failure instead of an endless
  // loop.
  while (keyboard_.highlight_item_->isVisible() && clock.elapsed() < 10000)
    QTest::qWait(10);
  EXPECT_FALSE(keyboard_.highlight_item_->isVisible());
  EXPECT_GE(clock.elapsed() - second, 900);
}

// The rulers as a person sees them: the keyboard's white and black keys, the timeline's grey
// strip with black ticks and labels.
TEST_F(KeyboardTest, Screenshot) {
  SideGraphicsView view(&keyboard_.scene_);
  ASSERT_TRUE(ShowRuler(&view, 1100, 80));
  view.centerOn(440, 40);
  const QImage image = editor_test::SaveGrab(&view, "keyboard");
  // Along a row through the black keys both colours alternate; below them only white shows,
  // with the key borders.
  const QPoint left = view.mapFromScene(0, 0);
  // The view is wider than the 880 pixels of keys, so the row is measured from where scene point
  // (0, 0) lands. Height 30 crosses the black keys, while height 70 lies below them.
  const QRect black_row(left.x(), left.y() + 30, 880, 1);
  EXPECT_GT(editor_test::ShareNear(image, black_row, QColor("#000000"), 4), 0.25);
  EXPECT_GT(editor_test::ShareNear(image, black_row, QColor("#EEEEEE"), 4), 0.25);
  const QRect white_row(left.x(), left.y() + 70, 880, 1);
  EXPECT_GT(editor_test::ShareNear(image, white_row, QColor("#EEEEEE"), 4), 0.75);
}

class TimelineTest : public ::testing::Test {
 protected:
  // Frames from `start` to `last` seconds, 10 ms apart.
  void SetTimes(double start, double last) {
    SpectrogramSpec spec;
    spec.start = start;
    // Both ends count, so 0 to 10 s gives 1001 frames and equal times give one. Rounding keeps a
    // quotient just below a whole number from losing a frame.
    spec.frames = static_cast<int>(std::lround((last - start) / 0.01)) + 1;
    spectrogram_ = MakeSpectrogram(spec);
    timeline_.Set(spectrogram_);
  }
  std::vector<double> MajorTicks() const {
    std::vector<double> xs;
    for (QGraphicsItem* item : timeline_.scene_.items()) {
      auto* line = dynamic_cast<QGraphicsLineItem*>(item);
      // Major ticks are told apart only by their pen width of 2. The scene returns items in
      // stacking order, so the positions are sorted before use.
      if (line != nullptr && line->pen().width() == 2)
        xs.push_back(line->line().x1());
    }
    std::sort(xs.begin(), xs.end());
    return xs;
  }
  // Left to right.
  std::vector<QString> Labels() const {
    std::vector<std::pair<double, QString>> labels;
    for (QGraphicsItem* item : timeline_.scene_.items()) {
      if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item))
        labels.emplace_back(text->x(), text->text());
    }
    std::sort(labels.begin(), labels.end());
    std::vector<QString> texts;
    for (const auto& label : labels)
      texts.push_back(label.second);
    return texts;
  }

  Spectrogram spectrogram_;
  internal::TimelineManager timeline_;
};

TEST_F(TimelineTest, StepFollowsThePixelsPerSecond) {
  SetTimes(0.0, 10.0);
  struct Case {
    int width;
    double step;
  };
  // These widths give 100, 200 and 500 pixels per second, so the major ticks lie 200, 200 and 125
  // pixels apart.
  for (const Case& c : {Case{1000, 2.0}, Case{2000, 1.0}, Case{5000, 0.25}}) {
    timeline_.DrawScene(c.width, true);
    const std::vector<double> ticks = MajorTicks();
    const double p = c.width / 10.0;
    ASSERT_GE(ticks.size(), 2u) << c.width;
    EXPECT_DOUBLE_EQ(ticks[1] - ticks[0], c.step * p) << c.width;
    EXPECT_DOUBLE_EQ(ticks[0], 0.0);
  }
}

TEST_F(TimelineTest, TickStepAtTheEdges) {
  // Without a usable scale (zero, negative or not a number) the step is 0.
  EXPECT_EQ(timeline_.TickStep(0.0), 0.0);
  EXPECT_EQ(timeline_.TickStep(-5.0), 0.0);
  EXPECT_EQ(timeline_.TickStep(std::nan("")), 0.0);
  // At 149 pixels per second one second falls short of 150 pixels, so the step is 2; at 150 one
  // second is just enough.
  EXPECT_EQ(timeline_.TickStep(149.0), 2.0);
  EXPECT_EQ(timeline_.TickStep(150.0), 1.0);
  EXPECT_EQ(timeline_.TickStep(1.0), 150.0);
  // The smallest whole number of seconds spanning 150 pixels, found without counting up to it.
  const double step = timeline_.TickStep(1e-9);
  // The two bounds together pin the step: it reaches 150 pixels, and one second less would not.
  // Here that is about 1.5e11 seconds.
  EXPECT_GE(step * 1e-9, 150.0);
  EXPECT_LT((step - 1.0) * 1e-9, 150.0);
}

TEST_F(TimelineTest, FirstTickAtTheWholeSecondBeforeTheStart) {
  SetTimes(3.7, 13.7);
  timeline_.DrawScene(1000, true);
  const std::vector<double> ticks = MajorTicks();
  ASSERT_FALSE(ticks.empty());
  // The scale is 1000 pixels for 10 s, so the tick for 3.0 s lies at -70, left of where the frames
  // begin.
  EXPECT_NEAR(ticks[0], (3.0 - 3.7) * 100.0, 1e-9);
  EXPECT_EQ(Labels().front(), "3.0");
}

TEST_F(TimelineTest, EqualFirstAndLastFrameLastsTenMilliseconds) {
  SetTimes(2.0, 2.0);
  ASSERT_EQ(spectrogram_.time_count_, 1);
  timeline_.DrawScene(1000, true);
  const std::vector<double> ticks = MajorTicks();
  ASSERT_EQ(ticks.size(), 1u);  // the one at 2 s; the next lies beyond the frame
  // A single frame spans no time, so its length is taken as 0.01 s, which makes 100000 pixels per
  // second.
  const double p = 1000 / 0.01;
  bool middle_found = false;
  for (QGraphicsItem* item : timeline_.scene_.items()) {
    auto* line = dynamic_cast<QGraphicsLineItem*>(item);
    // Middle ticks are recognised by their length of 9; the one here must lie half a step after
    // the major tick at 0.
    if (line != nullptr && line->line().length() == 9.0) {
      EXPECT_NEAR(line->line().x1(), 0.5 * timeline_.TickStep(p) * p, 1e-6);
      middle_found = true;
    }
  }
  EXPECT_TRUE(middle_found);
}

TEST_F(TimelineTest, Labels) {
  // At least one decimal is kept, and more only where the value needs them.
  for (auto [t, text] : std::vector<std::pair<double, QString>>{{1.0, "1.0"},
                                                                {1.5, "1.5"},
                                                                {1.25, "1.25"},
                                                                {2.125, "2.125"},
                                                                {0.0, "0.0"},
                                                                {10.0, "10.0"},
                                                                {0.1, "0.1"}})
    EXPECT_EQ(internal::TimelineManager::FormatTime(t), text) << t;
  SetTimes(0.0, 10.0);
  timeline_.DrawScene(2000, false);  // major ticks every second, middle ones at the half
  const std::vector<QString> labels = Labels();
  for (const char* text : {"0.0", "1.0", "1.5", "10.0"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), text), labels.end()) << text;
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "1.000"), labels.end());
}

TEST_F(TimelineTest, Screenshot) {
  SetTimes(0.0, 10.0);
  timeline_.DrawScene(1000, true);
  SideGraphicsView view(&timeline_.scene_);
  ASSERT_TRUE(ShowRuler(&view, 600, 50));
  view.centerOn(300, 25);
  const QImage image = editor_test::SaveGrab(&view, "timeline");
  const std::set<QRgb> colors = editor_test::DistinctColors(image, image.rect());
  EXPECT_TRUE(colors.count(0xAAAAAA));
  EXPECT_TRUE(colors.count(0x000000));
  EXPECT_GT(editor_test::ShareNear(image, image.rect(), QColor("#AAAAAA")), 0.8);
}

TEST_F(TimelineTest, NoWidthDrawsOnlyTheBackground) {
  SetTimes(0.0, 10.0);
  // With frames but no width one background item remains. A manager with no spectrogram, or one
  // without frames, leaves the scene empty, so the last draw must also remove the background from
  // the draw before.
  for (int width : {0, -5}) {
    timeline_.DrawScene(width, true);
    EXPECT_EQ(timeline_.scene_.items().size(), 1) << width;
  }
  internal::TimelineManager unset;
  unset.DrawScene(1000, true);
  EXPECT_TRUE(unset.scene_.items().isEmpty());
  Spectrogram no_frames;
  timeline_.Set(no_frames);
  timeline_.DrawScene(1000, true);
  EXPECT_TRUE(timeline_.scene_.items().isEmpty());
}

}  // namespace
