/*
 * Drives the editor's display with mouse input and checks what this does to the job: notes
 * toggled, time ranges selected, beats dragged, cursors changed and signals sent. An Editor builds
 * the views and the DisplayManager, opens a synthetic job and gives the tests the conversions from
 * time and key to scene position. Input goes one of two ways: Qt events sent to the viewport,
 * which the tests use with a shown window, or Drag and direct handler calls in scene coordinates,
 * which need none. Open comes before either, because the handlers act on the job that it sets and
 * draws.
 */
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTest>
#include <functional>

#include "BeatGraphicsItem.h"
#include "DisplayManager.h"
#include "PlotsGraphicsView.h"
#include "SideGraphicsView.h"
#include "SyntheticJob.h"

namespace {

using editor_test::JobSpec;
using editor_test::MakeJob;

// The plots view alone at 1000 x 704 over 500 frames from 1.0 s: 2 pixels per frame and per
// bin, so x = 200 (t - 1).
struct Editor {
  Editor() {
    // Scroll bars and a frame would take pixels from the viewport. Without them 500 frames fill
    // 1000 pixels and 352 bins fill 704, which gives the factor of 2 the tests count on.
    plots.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plots.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plots.setFrameShape(QFrame::NoFrame);
    plots.setFixedSize(1000, 704);
    plots.viewport()->setAttribute(Qt::WA_MouseTracking);
    display = std::make_unique<DisplayManager>(&plots, &horizontal, &vertical, &spacer);
    display->SetTimeVertical(false);
  }
  // The job is set before its spectrogram is shown, and the notes are drawn last, since editing is
  // refused until they are drawn. The returned pointer is the job the display works on, so tests
  // can change it behind the display's back.
  std::shared_ptr<TranscriptionJob> Open(JobSpec spec = JobSpec()) {
    job = MakeJob(spec);
    display->SetCurrentJob(job);
    display->SetVisible(display::kNotes, true);
    display->ShowSpectrogram(job->spectrogram_, display->GetColorMaps()[0]);
    display->DrawNotes();
    return job;
  }
  // Needed for tests that send events through the viewport; those that call the handlers directly
  // skip it.
  void Show() {
    plots.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&plots));
    QCoreApplication::processEvents();
  }
  internal::PlotsManager& Plots() { return display->plots_manager_; }
  double X(double t) { return Plots().SceneX(t); }
  double Y(int key) { return Plots().SceneY(key); }
  // A press, optional moves and a release through the handlers, in scene coordinates.
  void Drag(Qt::MouseButton button, QPointF from, QPointF to, std::vector<QPointF> moves = {}) {
    display->PlotsMouseDown(from.x(), from.y(), button);
    // With no moves the release follows the press directly, so a click or drag is then told apart
    // from these two positions alone.
    for (const QPointF& m : moves)
      display->PlotsMouseMove(m.x(), m.y());
    display->PlotsMouseUp(to.x(), to.y(), button);
  }

  // The display holds pointers to the views and the spacer. It is declared after them, so it is
  // destroyed first, while they still exist.
  PlotsGraphicsView plots;
  SideGraphicsView horizontal;
  SideGraphicsView vertical;
  QSpacerItem spacer{0, 0};
  std::unique_ptr<DisplayManager> display;
  std::shared_ptr<TranscriptionJob> job;
};

void ExpectTimes(const TranscriptionJob& job, const std::vector<double>& times) {
  // A failed ASSERT leaves this helper but not the calling test; it keeps the loop from indexing
  // past the shorter list.
  ASSERT_EQ(job.beats_.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(job.beats_[i].time_, times[i], 1e-9) << "beat " << i;
}

JobSpec EditTimes(std::vector<double> times) {
  JobSpec spec;
  spec.edit_times = std::move(times);
  return spec;
}

// A move changes no button, hence NoButton, while the held buttons go in the buttons argument.
// sendEvent delivers at once, so the effects can be checked on return.
void SendMove(QWidget* viewport, QPoint p, Qt::MouseButtons buttons) {
  QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, buttons,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
}

// 1.12 s is 0.02 from 1.1 and 0.08 from 1.2, so the note lands on 1.1. The lookup uses that exact
// value as the map key, so a note placed at the clicked time would not be found. The second click
// at the same point removes the note and plays nothing.
TEST(EditingTest, RightClickTogglesAtTheNearestEditTime) {
  Editor e;
  e.Open(EditTimes({1.0, 1.1, 1.2}));
  e.Show();
  QSignalSpy played(e.display.get(), &DisplayManager::PlayNoteSignal);
  const QPoint p = e.plots.mapFromScene(e.X(1.12), e.Y(40));
  QTest::mouseClick(e.plots.viewport(), Qt::RightButton, {}, p);
  ASSERT_EQ(e.job->notes_.count({1.1, 40}), 1u);
  ASSERT_EQ(played.count(), 1);
  EXPECT_EQ(played[0][0].toInt(), 40);
  QTest::mouseClick(e.plots.viewport(), Qt::RightButton, {}, p);
  EXPECT_TRUE(e.job->notes_.empty());
  EXPECT_EQ(played.count(), 1);
}

TEST(EditingTest, DraggingSelectsATimeRange) {
  Editor e;
  e.Open();
  e.Show();
  QSignalSpy selected(e.display.get(), &DisplayManager::SelectedRegion);
  QWidget* viewport = e.plots.viewport();
  // mapFromScene rounds to whole pixels, and one pixel is 0.005 s. The start is therefore compared
  // with the time of the rounded point, within 0.006.
  const QPoint from = e.plots.mapFromScene(e.X(2.0), 300);
  const QPoint to = from + QPoint(10, 0);
  QTest::mousePress(viewport, Qt::LeftButton, {}, from);
  SendMove(viewport, from + QPoint(5, 0), Qt::LeftButton);
  SendMove(viewport, to, Qt::LeftButton);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
  // The two moves and the release give one signal together, not one each.
  EXPECT_EQ(selected.count(), 1);
  double start = 0;
  double stop = 0;
  e.display->DisplayedTimeRange(&start, &stop);
  EXPECT_NEAR(start, e.Plots().TimeValue(e.plots.mapToScene(from).x()), 0.006);
  EXPECT_NEAR(stop - start, 10 / 200.0, 0.006);

  // The timeline selects with any button.
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    selected.clear();
    e.display->TimelineMouseDown(e.X(3.0), 5, button);
    e.display->TimelineMouseMove(e.X(3.2), 5);
    // The release position sets the end of the range: the last move was at 3.2 s, yet 3.5 is
    // expected.
    e.display->TimelineMouseUp(e.X(3.5), 5, button);
    EXPECT_EQ(selected.count(), 1) << button;
    e.display->DisplayedTimeRange(&start, &stop);
    EXPECT_NEAR(start, 3.0, 1e-9);
    EXPECT_NEAR(stop, 3.5, 1e-9);
  }
}

// Pins the exact pixel limits on both sides. With the right button a distance of 14 is still a
// click and 15 a drag; with the left button 9 is a click and 10 selects a range.
TEST(EditingTest, Tolerances) {
  Editor e;
  e.Open(EditTimes({1.0, 1.1, 1.2, 2.0, 2.5}));
  QSignalSpy played(e.display.get(), &DisplayManager::PlayNoteSignal);
  QSignalSpy selected(e.display.get(), &DisplayManager::SelectedRegion);
  const QPointF at(e.X(1.1), e.Y(40));

  e.Drag(Qt::RightButton, at, at + QPointF(15, 0));
  EXPECT_TRUE(e.job->notes_.empty()) << "15 pixels is a drag";
  e.Drag(Qt::RightButton, at, at + QPointF(14, 0));
  ASSERT_EQ(e.job->notes_.size(), 1u) << "14 pixels is a click";
  // The press was at 1.1 s and the release at 1.17, which is nearer to 1.2. The place is read back
  // from the map so that the next click hits the note whichever of the two was used.
  const std::pair<double, int> placed = e.job->notes_.begin()->first;
  const QPointF note(e.X(placed.first), e.Y(placed.second));
  e.Drag(Qt::RightButton, note, note);
  EXPECT_TRUE(e.job->notes_.empty());

  const QPointF left(e.X(3.0), 300);
  e.Drag(Qt::LeftButton, left, left + QPointF(10, 0), {left + QPointF(10, 0)});
  EXPECT_EQ(selected.count(), 1);
  // -1.0 stands for no selection.
  EXPECT_NE(e.Plots().selection_start_, -1.0);
  played.clear();
  e.Drag(Qt::LeftButton, left, left + QPointF(9, 0), {left + QPointF(9, 0)});
  EXPECT_EQ(e.Plots().selection_start_, -1.0) << "9 pixels clears";
  EXPECT_EQ(selected.count(), 1);
  EXPECT_EQ(played.count(), 0) << "the first click after a selection only clears it";
  // With the selection gone, the same press and release now reaches the key sound.
  e.Drag(Qt::LeftButton, left, left);
  EXPECT_EQ(played.count(), 1) << "a click sounds the key";

  // 2.25 s lies exactly half-way between the edit times 2.0 and 2.5: the later one is used.
  const QPointF tie(e.X(2.25), e.Y(50));
  e.Drag(Qt::RightButton, tie, tie);
  EXPECT_EQ(e.job->notes_.count({2.5, 50}), 1u);

  // Outside the processing region nothing toggles.
  const size_t before = e.job->notes_.size();
  // The region runs from 1.0 to 6.0 s. Both clicks have a nearest edit time, 1.0 and 2.5, so it is
  // the region that stops them and not a lack of candidates.
  e.Drag(Qt::RightButton, QPointF(e.X(0.5), e.Y(50)), QPointF(e.X(0.5), e.Y(50)));
  e.Drag(Qt::RightButton, QPointF(e.X(6.5), e.Y(50)), QPointF(e.X(6.5), e.Y(50)));
  EXPECT_EQ(e.job->notes_.size(), before);
}

TEST(EditingTest, NoEditTimesNoToggle) {
  Editor e;
  JobSpec spec;
  spec.with_spectrogram = true;
  auto job = e.Open(spec);
  // Cleared after Open, because a synthetic job comes with edit times of its own. With none left
  // there is no time to snap to, and both the click and AddNote leave the notes alone.
  job->edit_times_.clear();
  e.Drag(Qt::RightButton, QPointF(e.X(2.0), e.Y(40)), QPointF(e.X(2.0), e.Y(40)));
  EXPECT_TRUE(job->notes_.empty());
  e.display->AddNote(40, 2.0, 0.7);
  EXPECT_TRUE(job->notes_.empty());
}

TEST(EditingTest, AddAndRemoveNote) {
  Editor e;
  auto job = e.Open(EditTimes({1.0, 1.5, 2.0}));
  // 1.6 is 0.1 from 1.5 and 0.4 from 2.0, so AddNote snaps to 1.5 just as a click does. The new
  // note has no length: its end equals its start.
  e.display->AddNote(44, 1.6, 0.7);
  ASSERT_EQ(job->notes_.count({1.5, 44}), 1u);
  const InteractiveNote& note = job->notes_.at({1.5, 44});
  EXPECT_DOUBLE_EQ(note.score_, 0.7);
  EXPECT_EQ(note.end_, note.start_);
  // RemoveNote takes the address of the note inside the map. Once the entry is erased, the
  // reference above must not be read.
  e.display->RemoveNote(&job->notes_.at({1.5, 44}));
  EXPECT_TRUE(job->notes_.empty());
  job->LockJob();
  e.display->AddNote(44, 1.6, 0.7);
  EXPECT_TRUE(job->notes_.empty());
}

// Beats 0.5 s apart from 1.0 s, 4 to a measure: measure starts at 1.0, 3.0, 5.0.
class BeatDragTest : public ::testing::Test {
 protected:
  // Three measures of four give 12 beats, from 1.0 to 6.5 s. Beats can be grabbed in measure mode,
  // not in note mode.
  void SetUp() override {
    JobSpec spec;
    spec.beats.bars = 3;
    e_.Open(spec);
    e_.display->SetMode(display::kMeasureMode);
  }
  // Returns a reference into the job's own list, so its address tells which beat MatchingBeat
  // found.
  Beat& At(size_t i) { return e_.job->beats_[i]; }
  Editor e_;
};

TEST_F(BeatDragTest, Reach) {
  // Beat 5 is at 3.5 s, x = 500, with its neighbours 100 pixels away. The reach of 15 pixels
  // includes the limit itself on both sides.
  const double x = e_.X(At(5).time_);
  EXPECT_EQ(e_.display->MatchingBeat(x + 15.0, 0), &At(5));
  EXPECT_EQ(e_.display->MatchingBeat(x - 15.0, 0), &At(5));
  EXPECT_EQ(e_.display->MatchingBeat(x + 15.1, 0), nullptr);
  // Half-way between two beats (50 pixels each way, out of reach) the earlier would win.
  e_.Plots().DrawScene(704, 100, false, {1.0, 6.0});  // 0.2 pixels per frame: beats 10 apart
  // Beats 5 and 6 are now at x = 50 and 60, so the middle, 55, is 5 pixels from each and within
  // reach of both. The tie goes to the earlier beat.
  const double middle = (e_.X(At(5).time_) + e_.X(At(6).time_)) / 2;
  EXPECT_EQ(e_.display->MatchingBeat(middle, 0), &At(5));
  e_.display->SetMode(display::kNoteMode);
  EXPECT_EQ(e_.display->MatchingBeat(middle, 0), nullptr);
}

// The beat must be pulled more than 5 pixels before it follows; a distance of exactly 5 leaves it
// alone. After that the shift counts from the press, not from the limit: 6 pixels move it by 6 /
// 200 = 0.03 s, from 3.5 to 3.53.
TEST_F(BeatDragTest, DragStartsAfterFivePixels) {
  const double x = e_.X(At(5).time_);
  const double old = At(5).time_;
  e_.display->PlotsMouseDown(x, 10, Qt::LeftButton);
  e_.display->PlotsMouseMove(x + 5, 10);
  EXPECT_EQ(At(5).time_, old);
  e_.display->PlotsMouseMove(x + 6, 10);
  EXPECT_NEAR(At(5).time_, old + 6 / 200.0, 1e-9);
  e_.display->PlotsMouseMove(x + 2, 10);  // back within 5 pixels: still following
  EXPECT_NEAR(At(5).time_, old + 2 / 200.0, 1e-9);
  e_.display->PlotsMouseUp(x + 2, 10, Qt::LeftButton);
  // One drag counts as one move, however many mouse moves it had.
  EXPECT_EQ(e_.job->beat_move_count_, 1);
  EXPECT_EQ(e_.Plots().selected_beat_, &At(5));
  EXPECT_TRUE(e_.job->has_unsaved_changes_);
  // A grab without a move counts nothing.
  e_.display->PlotsMouseDown(x, 10, Qt::LeftButton);
  // The beat is now at x + 2, so the press at x is within reach and does grab it.
  e_.display->PlotsMouseUp(x, 10, Qt::LeftButton);
  EXPECT_EQ(e_.job->beat_move_count_, 1);
}

TEST_F(BeatDragTest, BeatsStayBetweenTheirNeighbours) {
  // Beat 5 (number 2) lies between 3.0 and 4.0 s: far left and far right it stops 5 % short.
  for (auto [target, expected] : {std::pair<double, double>{0.0, 3.05}, {9.0, 3.95}}) {
    // Read anew in each round, because the first one leaves the beat at 3.05 s. A press at its old
    // position, 90 pixels away, would miss it.
    const double x = e_.X(At(5).time_);
    e_.Drag(Qt::LeftButton, QPointF(x, 10), QPointF(e_.X(target), 10), {QPointF(e_.X(target), 10)});
    EXPECT_NEAR(At(5).time_, expected, 1e-9) << target;
  }
}

TEST_F(BeatDragTest, DownbeatRespacesBothMeasures) {
  // Measures of 2 s: downbeat 4 (3.0 s) between 1.0 and 5.0; beats 2.0 -> 2.05 and 4.0 -> 4.05
  // when it moves from 3.0 to 3.1.
  const double x = e_.X(3.0);
  e_.Drag(Qt::LeftButton, QPointF(x, 10), QPointF(e_.X(3.1), 10), {QPointF(e_.X(3.1), 10)});
  EXPECT_NEAR(At(4).time_, 3.1, 1e-9);
  EXPECT_NEAR(At(2).time_, 2.05, 1e-9);  // halfway in [1.0, 3.1]
  EXPECT_NEAR(At(6).time_, 4.05, 1e-9);  // halfway in [3.1, 5.0]
  // The downbeats on the far sides of the two measures are the fixed ends of the respacing.
  EXPECT_NEAR(At(0).time_, 1.0, 1e-12);
  EXPECT_NEAR(At(8).time_, 5.0, 1e-12);
  // The drawn line has to move along with the time, here to x = (3.1 - 1) * 200 = 420.
  EXPECT_DOUBLE_EQ(At(4).item_->x(), e_.X(3.1));
}

TEST_F(BeatDragTest, EndsReachTheTimeBounds) {
  const double end = e_.display->time_bounds_end_;
  const double start = e_.display->time_bounds_start_;
  ASSERT_DOUBLE_EQ(start, 1.0);
  ASSERT_DOUBLE_EQ(end, 7.0);
  const size_t last = e_.job->beats_.size() - 1;
  e_.Drag(Qt::LeftButton, QPointF(e_.X(At(last).time_), 10), QPointF(e_.X(9.0), 10),
          {QPointF(e_.X(9.0), 10)});
  // The last beat starts at 6.5 s and is pulled towards 9.0. It stops right on the bound, without
  // the 5 % margin kept from a neighbouring beat.
  EXPECT_NEAR(At(last).time_, end, 1e-9);
  // The first beat (a downbeat with no measure before it) goes down to the start bound.
  e_.display->time_bounds_start_ = 0.5;
  e_.Drag(Qt::LeftButton, QPointF(e_.X(1.0), 10), QPointF(e_.X(0.0), 10), {QPointF(e_.X(0.0), 10)});
  EXPECT_NEAR(At(0).time_, 0.5, 1e-9);
  EXPECT_EQ(e_.job->beat_move_count_, 2);
}

// Measures of two beats 1 s apart from 2.0 s: the downbeat at 4.0 s moved to 4.2 s.
TEST(BeatDragEdgesTest, DownbeatBetweenMeasuresAtTwoAndSix) {
  Editor e;
  JobSpec spec;
  spec.beats.bars = 3;
  spec.beats.beats_per_bar = 2;
  spec.beats.beat_interval = 1.0;
  spec.first_beat = 2.0;
  // The beats run up to 7.0 s, past the end of the default 500 frames at 6.0.
  spec.spectrogram.frames = 800;  // 1.0 .. 9.0 s
  auto job = e.Open(spec);
  e.display->SetMode(display::kMeasureMode);
  const double x = e.X(4.0);
  e.Drag(Qt::LeftButton, QPointF(x, 10), QPointF(e.X(4.2), 10), {QPointF(e.X(4.2), 10)});
  // Beat 3.0 goes to 3.1, the middle of 2.0 and 4.2, and beat 5.0 to 5.1, the middle of 4.2 and
  // 6.0. The last beat lies beyond the next downbeat and keeps its time.
  ExpectTimes(*job, {2.0, 3.1, 4.2, 5.1, 6.0, 7.0});
}

TEST(BeatDragEdgesTest, OneBeatAndUnfinishedJobs) {
  {
    Editor e;
    JobSpec spec;
    spec.beats.bars = 1;
    spec.beats.beats_per_bar = 1;  // one beat: no neighbours, bounds unset
    auto job = e.Open(spec);
    e.display->SetMode(display::kMeasureMode);
    ASSERT_EQ(job->beats_.size(), 1u);
    e.Drag(Qt::LeftButton, QPointF(e.X(1.0), 10), QPointF(e.X(3.0), 10), {QPointF(e.X(3.0), 10)});
    EXPECT_NEAR(job->beats_[0].time_, 3.0, 1e-9);  // limited by the processing region only
    e.Drag(Qt::LeftButton, QPointF(e.X(3.0), 10), QPointF(e.X(9.0), 10), {QPointF(e.X(9.0), 10)});
    // 9.0 s is past the region, so the beat may not end up beyond the job's stop time.
    EXPECT_LE(job->beats_[0].time_, job->stop_time_);
  }
  {
    Editor e;
    JobSpec spec;
    spec.finished = false;
    auto job = e.Open(spec);
    e.display->SetMode(display::kMeasureMode);
    const double old = job->beats_[1].time_;
    // 40 pixels is far over the 5 that start a drag, so it is the unfinished job that keeps the
    // beat in place.
    e.Drag(Qt::LeftButton, QPointF(e.X(old), 10), QPointF(e.X(old) + 40, 10),
           {QPointF(e.X(old) + 40, 10)});
    EXPECT_EQ(job->beats_[1].time_, old);
    EXPECT_EQ(job->beat_move_count_, 0);
    EXPECT_FALSE(job->has_unsaved_changes_);
  }
}

TEST(EditingTest, CoordinatesKeyboardAndCursor) {
  Editor e;
  JobSpec spec;
  spec.notes = {{40, 1.5, 1.7}};
  spec.edit_times = {1.0, 1.5, 2.0};
  auto job = e.Open(spec);
  QSignalSpy coords(e.display.get(), &DisplayManager::DisplayCoords);
  e.display->PlotsMouseMove(e.X(1.5), e.Y(40));
  // A key's position along the keyboard is that of the first key plus the key number times the
  // spacing; the handler has to turn this back into 40.
  e.display->KeyboardMouseMove(e.display->keyboard_manager_.first_key_position_ +
                                   40 * e.display->keyboard_manager_.key_spacing_,
                               10);
  e.display->TimelineMouseMove(e.X(2.0), 5);
  ASSERT_EQ(coords.count(), 3);
  // The plots: everything. The keyboard: the key only. The timeline: the time only.
  EXPECT_GT(coords[0][0].toDouble(), 0);
  // In the signal, argument 1 is the time and argument 3 the key. Argument 4 is true for the move
  // on the timeline and argument 5 for the one on the keyboard, so a receiver can tell which
  // values count.
  EXPECT_DOUBLE_EQ(coords[0][1].toDouble(), 1.5);
  EXPECT_EQ(coords[0][3].toInt(), 40);
  EXPECT_FALSE(coords[0][4].toBool());
  EXPECT_FALSE(coords[0][5].toBool());
  EXPECT_EQ(coords[1][0].toDouble(), 0.0);
  EXPECT_EQ(coords[1][1].toDouble(), 0.0);
  EXPECT_EQ(coords[1][2].toDouble(), 0.0);
  EXPECT_EQ(coords[1][3].toInt(), 40);
  EXPECT_FALSE(coords[1][4].toBool());
  EXPECT_TRUE(coords[1][5].toBool());
  EXPECT_DOUBLE_EQ(coords[2][1].toDouble(), 2.0);
  EXPECT_TRUE(coords[2][4].toBool());
  EXPECT_FALSE(coords[2][5].toBool());

  // Cursor: over the note in note mode, over a beat in measure mode, and while one is held.
  const auto cursor = [&e] { return e.plots.viewport()->cursor().shape(); };
  e.display->PlotsMouseMove(e.X(1.5), e.Y(40));
  EXPECT_EQ(cursor(), Qt::PointingHandCursor);
  e.display->PlotsMouseMove(e.X(1.5), e.Y(60));
  EXPECT_EQ(cursor(), Qt::ArrowCursor);
  e.display->SetMode(display::kMeasureMode);
  // 3 pixels beside the beat is still within its reach of 15.
  e.display->PlotsMouseMove(e.X(job->beats_[1].time_) + 3, 300);
  EXPECT_EQ(cursor(), Qt::OpenHandCursor);
  e.display->PlotsMouseDown(e.X(job->beats_[1].time_) + 3, 300, Qt::LeftButton);
  EXPECT_EQ(cursor(), Qt::ClosedHandCursor);
  // The beat was not moved, so it is still under the pointer and the open hand returns.
  e.display->PlotsMouseUp(e.X(job->beats_[1].time_) + 3, 300, Qt::LeftButton);
  EXPECT_EQ(cursor(), Qt::OpenHandCursor);

  // The keyboard: a left click sounds and highlights the key, a right click reports it.
  QSignalSpy played(e.display.get(), &DisplayManager::PlayNoteSignal);
  QSignalSpy right(e.display.get(), &DisplayManager::KeyboardRightClick);
  const double key_x = e.display->keyboard_manager_.first_key_position_ +
                       43 * e.display->keyboard_manager_.key_spacing_;
  e.display->KeyboardClick(key_x, 70, Qt::LeftButton);
  ASSERT_EQ(played.count(), 1);
  EXPECT_EQ(played[0][0].toInt(), 43);
  EXPECT_TRUE(e.display->keyboard_manager_.highlight_item_->isVisible());
  e.display->KeyboardClick(key_x, 70, Qt::RightButton);
  ASSERT_EQ(right.count(), 1);
  EXPECT_EQ(right[0][0].toInt(), 43);
  EXPECT_EQ(played.count(), 1);
}

}  // namespace
