/*
 * Tests DisplayManager with real, shown views: zoom, orientation, time range, beats, the playback
 * line, recovery from a failed allocation and what ends up on the screen. Each test builds an
 * Editor, which lays out the three views and hands them to a DisplayManager, and then mostly opens
 * a synthetic job through it. The tests steer through the DisplayManager and check its fields and
 * the PlotsManager inside it, where scene coordinates come from SceneX and SceneY. Fixed view
 * sizes make the expected pixel numbers exact.
 */
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QGraphicsPixmapItem>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTest>
#include <new>

#include "DisplayManager.h"
#include "ImageChecks.h"
#include "PlotsGraphicsView.h"
#include "SideGraphicsView.h"
#include "SyntheticJob.h"

namespace {

using editor_test::JobSpec;
using editor_test::MakeJob;

// The three views as the window lays them out: the keyboard's strip left of the plots, the
// timeline's under them after a spacer as wide as the keyboard.
struct Editor {
  // Builds the layout first, then the DisplayManager on the finished views, then shows the window
  // and waits for it, so that a test starts with real viewport sizes.
  explicit Editor(int plots_width = 800, int plots_height = 400) {
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    auto* bottom = new QHBoxLayout;
    column->addLayout(top);
    column->addLayout(bottom);
    vertical = new SideGraphicsView(&window);
    plots = new PlotsGraphicsView(&window);
    horizontal = new SideGraphicsView(&window);
    for (QGraphicsView* view :
         {static_cast<QGraphicsView*>(vertical), static_cast<QGraphicsView*>(plots),
          static_cast<QGraphicsView*>(horizontal)})
      view->setFrameShape(QFrame::NoFrame);
    for (SideGraphicsView* side : {vertical, horizontal}) {
      side->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      side->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Fixed viewport sizes, whatever the scene's size.
    plots->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plots->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plots->setFixedSize(plots_width, plots_height);
    plots->viewport()->setAttribute(Qt::WA_MouseTracking);
    spacer = new QSpacerItem(0, 0);
    top->addWidget(vertical);
    top->addWidget(plots);
    bottom->addItem(spacer);
    bottom->addWidget(horizontal);
    display = std::make_unique<DisplayManager>(plots, horizontal, vertical, spacer);
    display->SetTimeVertical(false);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
  }
  // The job's main spectrogram shown, its notes drawn.
  std::shared_ptr<TranscriptionJob> Open(JobSpec spec = JobSpec(), bool draw_notes = true) {
    auto job = MakeJob(spec);
    display->SetCurrentJob(job);
    display->ShowSpectrogram(job->spectrogram_, display->GetColorMaps()[0]);
    if (draw_notes)
      display->DrawNotes();
    return job;
  }
  internal::PlotsManager& Plots() { return display->plots_manager_; }

  // Declared first and so destroyed last: display goes before the views, which are the window's
  // children.
  QWidget window;
  SideGraphicsView* vertical;
  PlotsGraphicsView* plots;
  SideGraphicsView* horizontal;
  QSpacerItem* spacer;
  std::unique_ptr<DisplayManager> display;
};

JobSpec FramesJob(int frames) {
  JobSpec spec;
  spec.spectrogram.frames = frames;
  return spec;
}

// The zoom factor runs linearly from the scale that just fits the view, at 0, to 9 pixels per
// frame, at 1: scale = fit + factor * (9 - fit).
TEST(DisplayManagerTest, ZoomLaw) {
  Editor e(800, 400);
  e.Open(FramesJob(1000));
  EXPECT_DOUBLE_EQ(e.display->pixels_per_frame_, 0.8);
  EXPECT_DOUBLE_EQ(e.display->pixels_per_bin_, 400.0 / 352);
  e.display->SetHorizontalZoom(1.0);
  EXPECT_DOUBLE_EQ(e.display->pixels_per_frame_, 9.0);
  EXPECT_DOUBLE_EQ(e.display->time_extent_, 9000.0);
  // The scene spans the beats' time bounds and 100 pixels beyond either.
  EXPECT_DOUBLE_EQ(e.Plots().scene_.sceneRect().width(),
                   e.Plots().SceneX(e.display->time_bounds_end_) -
                       e.Plots().SceneX(e.display->time_bounds_start_) + 200);

  Editor fit3(300, 400);
  fit3.Open(FramesJob(100));
  // 100 frames in 300 pixels fit at 3, so a factor of 0.5 gives 3 + 0.5 * 6 = 6.
  fit3.display->SetHorizontalZoom(0.5);
  EXPECT_DOUBLE_EQ(fit3.display->pixels_per_frame_, 6.0);

  Editor fit_half(500, 400);
  fit_half.Open(FramesJob(1000));
  // The inverse: the fit is 500 / 1000 = 0.5, so a scale of 2 is (2 - 0.5) / (9 - 0.5). Scales
  // below the fit or above 9 are held at 0 and 1.
  EXPECT_NEAR(fit_half.display->ZoomFactorForZoom(2.0, false), 1.5 / 8.5, 1e-5);
  EXPECT_EQ(fit_half.display->ZoomFactorForZoom(0.1, false), 0.0);
  EXPECT_EQ(fit_half.display->ZoomFactorForZoom(12.0, false), 1.0);
}

TEST(DisplayManagerTest, EmptyAxesShowTheEmptyGeometry) {
  Editor e;
  EXPECT_EQ(e.display->num_bins_, 352);
  EXPECT_EQ(e.display->num_frames_, 1);
  EXPECT_TRUE(e.horizontal->isHidden());  // the timeline waits for a spectrogram
  const Spectrogram no_frames;
  e.display->ShowSpectrogram(no_frames, e.display->GetColorMaps()[0]);
  // With no frames the time axis has no length, so a time maps to x = 0 and only the margin of 100
  // pixels lies left of it.
  EXPECT_EQ(e.display->time_extent_, 0.0);
  EXPECT_EQ(e.Plots().SceneX(2.0), 0.0);
  EXPECT_EQ(e.Plots().scene_.sceneRect().left(), -100);
}

TEST(DisplayManagerTest, Orientation) {
  Editor e;
  e.Open();
  e.display->SetVisible(display::kKeyboard, false);
  EXPECT_TRUE(e.vertical->isHidden());
  // The spacer gives up its width with the keyboard, which keeps the timeline's left edge under
  // that of the plots.
  EXPECT_EQ(e.spacer->sizeHint().width(), 0);
  e.display->SetTimeVertical(true);
  // The axes change places and both turn round: scene x, the time, now runs upward, and the higher
  // keys, at small scene y, come to lie on the right.
  EXPECT_EQ(e.plots->transform().map(QPointF(10, 20)), QPointF(-20, -10));
  EXPECT_TRUE(e.horizontal->isHidden());  // now the keyboard's
  EXPECT_FALSE(e.vertical->isHidden());   // the timeline's
  EXPECT_EQ(e.vertical->scene(), &e.display->timeline_manager_.scene_);
  const double time_zoom = e.display->time_zoom_;
  // The horizontal zoom belongs to the screen's axis, not to time, so with time vertical it
  // changes the frequency zoom.
  e.display->SetHorizontalZoom(0.7);
  EXPECT_EQ(e.display->frequency_zoom_, 0.7);
  EXPECT_EQ(e.display->time_zoom_, time_zoom);
  e.display->SetTimeVertical(false);
  EXPECT_TRUE(e.vertical->isHidden());
  e.display->SetVisible(display::kKeyboard, true);
  EXPECT_FALSE(e.vertical->isHidden());
  EXPECT_EQ(e.spacer->sizeHint().width(), 80);
  EXPECT_TRUE(e.plots->transform().isIdentity());
}

TEST(DisplayManagerTest, ColorMapsAndOpacity) {
  Editor e;
  e.Open();
  const std::vector<ColorMap>& maps = e.display->GetColorMaps();
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0].Name(), "Rainbow");
  EXPECT_EQ(maps[1].Name(), "Monochrome (Red)");
  e.display->SetOpacity(display::kSpectrogram, 0.3);
  ASSERT_FALSE(e.Plots().tile_items_.empty());
  for (QGraphicsItem* tile : e.Plots().tile_items_)
    EXPECT_DOUBLE_EQ(tile->opacity(), 0.3);
}

TEST(DisplayManagerTest, BeatsThroughTheController) {
  Editor e;
  auto job = e.Open();
  QSignalSpy selected(e.display.get(), &DisplayManager::BeatSelected);
  QSignalSpy unsaved(job.get(), &TranscriptionJob::NewHasUnsavedChanges);
  // RedrawBeats draws only: the analyzer still answers 120 and nothing is reported. UpdateBeats
  // analyses the edited beats again, emits BeatSelected and marks the job as changed.
  job->beats_[2].tempo_ = 90;
  e.display->RedrawBeats();
  EXPECT_EQ(job->beats_analyzer_.Tempo(job->beats_[2]), 120);  // not analysed again
  EXPECT_EQ(selected.count(), 0);
  EXPECT_EQ(unsaved.count(), 0);
  e.display->UpdateBeats();
  EXPECT_EQ(job->beats_analyzer_.Tempo(job->beats_[2]), 90);
  EXPECT_EQ(selected.count(), 1);
  EXPECT_EQ(unsaved.count(), 1);
  EXPECT_TRUE(job->has_unsaved_changes_);
  EXPECT_EQ(e.Plots().beat_items_.size(), job->beats_.size());
}

TEST(DisplayManagerTest, TimeBoundsAndDisplayedRange) {
  Editor e;
  JobSpec spec;
  spec.beats.bars = 2;  // 8 beats 0.5 s apart from 1.0 s
  auto job = e.Open(spec);
  EXPECT_DOUBLE_EQ(e.display->time_bounds_start_, 1.0);
  // The end lies one more beat after the last: beats at 4.0 and 4.5 give 4.5 + (4.5 - 4.0) = 5.0.
  EXPECT_DOUBLE_EQ(e.display->time_bounds_end_, 2 * 4.5 - 4.0);
  EXPECT_EQ(e.Plots().scene_left_, static_cast<int>(e.Plots().SceneX(1.0) - 100));

  double start = 0;
  double stop = 0;
  e.display->DisplayedTimeRange(&start, &stop);  // the visible span
  const std::array<double, 4> bounds = e.display->DisplayedSceneBounds();
  EXPECT_DOUBLE_EQ(start, e.Plots().TimeValue(bounds[0]));
  EXPECT_DOUBLE_EQ(stop, e.Plots().TimeValue(bounds[1]));
  // A selection takes precedence over the visible span, even one that starts after the last time
  // bound, 5.0.
  e.Plots().selection_start_ = 5.5;  // out of view at this zoom? still the answer
  e.Plots().selection_stop_ = 5.9;
  e.display->SetHorizontalZoom(1.0);
  e.display->DisplayedTimeRange(&start, &stop);
  EXPECT_EQ(start, 5.5);
  EXPECT_EQ(stop, 5.9);

  // Clear drops the selection too, or the range below would still be 5.5 to 5.9.
  e.display->Clear();
  EXPECT_EQ(e.display->time_bounds_start_, 0.0);
  EXPECT_EQ(e.display->time_bounds_end_, 0.0);
  e.display->DisplayedTimeRange(&start, &stop);
  EXPECT_EQ(start, 0.0);
  EXPECT_EQ(stop, 0.0);
}

TEST(DisplayManagerTest, PlaybackLineFollowsThePosition) {
  Editor e;
  EXPECT_EQ(e.Plots().playback_animation_, nullptr);
  e.display->ShowPlaybackLine(2000, 3000, 1.0);  // nothing shown yet
  EXPECT_EQ(e.Plots().playback_animation_, nullptr);

  JobSpec spec = FramesJob(1000);
  spec.beats.bars = 4;  // time bounds 1.0 .. 9.0 s
  e.Open(spec);
  e.display->SetHorizontalZoom(1.0);  // 9 pixels per frame: 0.89 s in view
  QScrollBar* scroll = e.plots->horizontalScrollBar();
  const int before = scroll->value();
  const std::array<double, 4> bounds = e.display->DisplayedSceneBounds();
  const double inside = e.Plots().TimeValue((bounds[0] + bounds[1]) / 2);
  e.display->ShowPlaybackLine(qint64(inside * 1000) + 80, 9000, 1.0);
  EXPECT_EQ(scroll->value(), before);
  QPropertyAnimation* animation = e.Plots().playback_animation_;
  ASSERT_NE(animation, nullptr);
  EXPECT_DOUBLE_EQ(animation->startValue().toPointF().x(),
                   e.Plots().SceneX(qint64(inside * 1000) * 0.001));

  // One second past the right edge: the view scrolls until the line stands at its left edge, to
  // within a pixel.
  const double beyond = e.Plots().TimeValue(bounds[1]) + 1.0;
  e.display->ShowPlaybackLine(qint64(beyond * 1000) + 80, 9000, 1.0);
  const std::array<double, 4> moved = e.display->DisplayedSceneBounds();
  EXPECT_NEAR(moved[0], e.Plots().SceneX(qint64(beyond * 1000) * 0.001), 1.0);
}

// The QPointer is declared outside the block, so that it can tell after the Editor is gone whether
// the animation was destroyed with it.
TEST(DisplayManagerTest, PlaybackAnimationIsOwned) {
  QPointer<QPropertyAnimation> animation;
  {
    Editor e;
    e.Open();
    internal::PlotsManager& p = e.Plots();
    // Called on the PlotsManager directly, without the shift of 80 ms. The last millisecond
    // counts, so 1000 to 1999 lasts 1000 ms, and 2000 ms at half speed.
    p.ShowPlaybackLine(1000, 1999, 1.0);
    ASSERT_NE(p.playback_animation_, nullptr);
    EXPECT_EQ(p.playback_animation_->duration(), 1000);
    EXPECT_EQ(p.playback_animation_->startValue().toPointF(), QPointF(p.SceneX(1.0), 0));
    EXPECT_EQ(p.playback_animation_->endValue().toPointF(), QPointF(p.SceneX(1.999), 0));
    QPointer<QPropertyAnimation> first = p.playback_animation_.data();
    p.ShowPlaybackLine(1000, 1999, 0.5);
    EXPECT_EQ(p.playback_animation_->duration(), 2000);
    // No events run in between, so the old animation is deleted at once when a new one starts.
    EXPECT_TRUE(first.isNull());
    e.display->Clear();
    EXPECT_EQ(p.playback_animation_, nullptr);
    e.Open();
    p.ShowPlaybackLine(1000, 1999, 1.0);
    animation = p.playback_animation_.data();
    ASSERT_FALSE(animation.isNull());
  }
  EXPECT_TRUE(animation.isNull());
}

TEST(DisplayManagerTest, OutOfMemoryIsReportedAndSurvived) {
  Editor e;
  auto job = e.Open();
  QSignalSpy messages(e.display.get(), &DisplayManager::Message);
  const Spectrogram other = editor_test::MakeSpectrogram(editor_test::SpectrogramSpec());
  e.display->before_tiles_ = [] { throw std::bad_alloc(); };
  e.display->ShowSpectrogram(other, e.display->GetColorMaps()[1]);
  ASSERT_EQ(messages.count(), 1);
  EXPECT_EQ(messages[0][0].value<Messages::Message>(), Messages::kOutOfMemory);
  EXPECT_TRUE(messages[0][1].toString().isEmpty());
  // The failed call must leave the earlier spectrogram as the shown one.
  EXPECT_EQ(e.display->shown_spectrogram_, &job->spectrogram_);
  // Usable afterwards: the lock is free and the next spectrogram shows.
  e.display->before_tiles_ = nullptr;
  EXPECT_TRUE(e.display->mutex_.try_lock());
  e.display->mutex_.unlock();
  e.display->ShowSpectrogram(other, e.display->GetColorMaps()[1]);
  EXPECT_EQ(e.display->shown_spectrogram_, &other);
  EXPECT_EQ(e.Plots().spectrogram_, &other);
}

// The editor as a person sees it: a spectrogram rising with the pitch, the notes' glyphs, the
// beat markers at the top and the keyboard beside.
TEST(DisplayManagerTest, Screenshot) {
  Editor e(800, 400);
  JobSpec spec;
  // The ramp ends at 352, the maximum of the linear display, so the column covers the table from
  // entry 0 to 255.
  spec.spectrogram.amplitude = editor_test::RampByBin;
  spec.beats.bars = 2;
  spec.notes = {{20, 1.5, 2.0}, {40, 2.5, 3.0}, {60, 3.5, 4.0}};
  e.display->SetVisible(display::kSpectrogram, true);
  e.display->SetVisible(display::kNotes, true);
  auto job = e.Open(spec);
  QCoreApplication::processEvents();
  const QImage image = editor_test::SaveGrab(&e.window, "editor");
  const QPoint plots_origin = e.plots->mapTo(&e.window, QPoint(0, 0));
  internal::PlotsManager& p = e.Plots();
  // From the scene to pixels of the grabbed window: first the plots' viewport, then its place in
  // the window.
  const auto at = [&](double scene_x, double scene_y) {
    return e.plots->mapFromScene(QPointF(scene_x, scene_y)) + plots_origin;
  };

  // A column clear of notes and markers, read bottom to top: the colours climb the table.
  const std::vector<ColorMap>& maps = e.display->GetColorMaps();
  const std::vector<std::uint32_t>& table = maps[0].table_;
  // Between the beats at 1.0 and 1.5 and before the first note at 1.5.
  const double column_x = p.SceneX(1.25);
  std::vector<int> entries;
  // With 400 pixels over 352 bins, 4 pixels are about 3.5 bins, or 2.5 table entries, so the
  // entries climb from sample to sample. Colours that match no entry exactly are left out.
  for (int y = p.height_ - 1; y >= 0; y -= 4) {
    const QPoint pixel = at(column_x, y);
    const QRgb color = image.pixel(pixel) & 0xFFFFFF;
    const auto found = std::find(table.begin(), table.end(), color);
    if (found != table.end())
      entries.push_back(int(found - table.begin()));
  }
  ASSERT_GT(entries.size(), 70u);  // most of the column is spectrogram
  int rises = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    EXPECT_GE(entries[i], entries[i - 1]) << "at " << i;
    rises += entries[i] > entries[i - 1];
  }
  EXPECT_GT(entries.back() - entries.front(), 200);

  // Each note's glyph (white, glowing) stands at its place.
  for (const auto& entry : job->notes_) {
    const InteractiveNote& note = entry.second;
    const QPoint head = at(p.SceneX(note.start_), p.SceneY(note.key_));
    EXPECT_GT(editor_test::ShareNear(image, QRect(head - QPoint(4, 3), QSize(8, 6)), Qt::white, 40),
              0.3)
        << "key " << note.key_;
  }
  // A downbeat's marker at the top: blue, where the spectrogram's top is red.
  const auto bluish = [&image](const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) {
        const QRgb c = image.pixel(x, y);
        // Blue must exceed red by more than 60, which neither grey nor the red of the top bins
        // does.
        count += qBlue(c) > qRed(c) + 60;
      }
    return count / double(rect.width() * rect.height());
  };
  for (const Beat& beat : job->beats_) {
    const QPoint top = at(p.SceneX(beat.time_), 2);
    const double share = bluish(QRect(top - QPoint(10, 0), QSize(20, 14)));
    if (beat.number_ == 1)
      EXPECT_GT(share, 0.5) << beat.time_;
    else
      EXPECT_LT(share, 0.1) << beat.time_;  // grey
  }
  // The keyboard strip beside the plots alternates white and black keys.
  const QRect keys(e.vertical->mapTo(&e.window, QPoint(10, 0)), QSize(1, e.vertical->height()));
  // The column at x = 10 crosses white and black keys alike, in a strip 80 pixels wide.
  EXPECT_GT(editor_test::ShareNear(image, keys, QColor("#EEEEEE"), 4), 0.3);
  EXPECT_GT(editor_test::ShareNear(image, keys, QColor("#000000"), 4), 0.2);
}

}  // namespace
