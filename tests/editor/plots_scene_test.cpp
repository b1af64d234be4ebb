/*
 * Tests PlotsManager without the rest of the editor: conversions between scene positions and
 * musical values, layers, redrawing, notes, candidates and harmonic lines. Show sets the job and a
 * spectrogram and then calls DrawScene; from that point positions have a scale. Notes need a
 * further DrawNotes, which NotesTest adds in DrawnJob. The tests then edit through the manager and
 * compare the job's lists with the items in the scene, as the two have to stay in step.
 */
#include <gtest/gtest.h>

#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>

#include "ColorMap.h"
#include "ImageChecks.h"
#include "PlotsGraphicsView.h"
#include "PlotsManager.h"
#include "SyntheticJob.h"

namespace {

using editor_test::JobSpec;
using editor_test::MakeJob;
using editor_test::MakeSpectrogram;
using editor_test::SpectrogramSpec;

ColorMap Rainbow() {
  // AddRainbow appends to a list, so the map is copied out of this temporary one.
  std::vector<ColorMap> maps;
  AddRainbow(&maps);
  return maps[0];
}

// 352 bins and 500 frames from 1.0 s, 10 ms apart, amplitude bin + 1, drawn at 2 pixels per bin
// and per frame.
class PlotsTest : public ::testing::Test {
 protected:
  static constexpr int kHeight = 704;
  static constexpr int kWidth = 1000;

  void SetUp() override {
    SpectrogramSpec spec;
    spec.amplitude = editor_test::RampByBin;
    spectrogram_ = MakeSpectrogram(spec);
  }
  void Show(const std::shared_ptr<TranscriptionJob>& job = nullptr, bool time_vertical = false) {
    // The job is set before drawing, because its beats are drawn with the scene. Without a job the
    // fixture's ramp spectrogram is shown.
    plots_.job_ = job;
    plots_.Set(job ? job->spectrogram_ : spectrogram_, rainbow_);
    Draw(time_vertical);
  }
  void Draw(bool time_vertical = false) {
    plots_.DrawScene(kHeight, kWidth, time_vertical, {1.0, 6.0});
  }
  // The images of notes and candidates (every pixmap item but the tiles).
  int NoteImages() const {
    int count = 0;
    for (QGraphicsItem* item : plots_.scene_.items()) {
      // Tiles are pixmap items as well, so the type alone does not tell a note image from a tile.
      if (dynamic_cast<QGraphicsPixmapItem*>(item) != nullptr &&
          std::find(plots_.tile_items_.begin(), plots_.tile_items_.end(), item) ==
              plots_.tile_items_.end())
        ++count;
    }
    return count;
  }

  const Spectrogram empty_;
  Spectrogram spectrogram_;
  const ColorMap rainbow_ = Rainbow();
  // Declared after empty_, which its constructor needs.
  internal::PlotsManager plots_{empty_};
};

TEST_F(PlotsTest, Conversions) {
  Show();
  const Spectrogram& s = spectrogram_;
  // x = 3 is 1.5 frames, which gives 2. The same distance from the bottom edge in the next line is
  // 1.5 bins, which gives 1.
  EXPECT_EQ(plots_.TimeIndex(1.5 * 2), 2);                 // rounds to the nearest frame
  EXPECT_EQ(plots_.FrequencyIndex(kHeight - 1.5 * 2), 1);  // truncates
  // Positions outside the picture are held to the first or last frame, bin or key. y grows
  // downwards, so a huge y is the lowest key and a very negative one the highest.
  EXPECT_EQ(plots_.TimeIndex(-50), 0);
  EXPECT_EQ(plots_.TimeIndex(1e12), 499);
  EXPECT_EQ(plots_.FrequencyIndex(-1e12), 351);
  EXPECT_EQ(plots_.KeyIndex(1e9), 0);
  EXPECT_EQ(plots_.KeyIndex(-1e9), 87);
  EXPECT_DOUBLE_EQ(plots_.SceneX(1.0), 0.0);
  EXPECT_DOUBLE_EQ(plots_.SceneX(2.0), 200.0);
  EXPECT_DOUBLE_EQ(plots_.TimeValue(200.0), 2.0);
  // A0's centre is 2.5 bins above the bottom edge; keys are 4 bins apart.
  EXPECT_DOUBLE_EQ(plots_.SceneY(0), kHeight - 2.5 * 2);
  // 162.5 bins of 2 pixels are 325, so key 40 is centred at y = 379.
  EXPECT_DOUBLE_EQ(plots_.SceneY(40), kHeight - (160 + 2.5) * 2);
  EXPECT_EQ(plots_.KeyIndex(plots_.SceneY(40)), 40);
  // Keys are 8 pixels apart, so the border between two lies 4 from a centre: 3.9 above is still
  // key 40 and 4.1 above is key 41.
  EXPECT_EQ(plots_.KeyIndex(plots_.SceneY(40) - 3.9), 40);
  EXPECT_EQ(plots_.KeyIndex(plots_.SceneY(40) - 4.1), 41);
  const double y10 = kHeight - 10.5 * 2;  // in bin 10
  EXPECT_DOUBLE_EQ(plots_.FrequencyValue(y10), s.frequencies_[10]);
  // The amplitude is the bin number plus 1, so 11 shows that bin 10 was read.
  EXPECT_DOUBLE_EQ(plots_.Amplitude(7, y10), 11.0);
}

// Goes through three states without a usable scale: before any spectrogram, after Clear, and drawn
// at size 0 x 0. In each the conversions return 0 rather than divide by zero or read an empty
// spectrogram.
TEST_F(PlotsTest, NothingShownGivesZeros) {
  const auto expect_zeros = [this](const char* when) {
    EXPECT_EQ(plots_.SceneX(3.0), 0.0) << when;
    EXPECT_EQ(plots_.SceneY(40), 0.0) << when;
    EXPECT_EQ(plots_.TimeIndex(50), 0) << when;
    EXPECT_EQ(plots_.FrequencyIndex(50), 0) << when;
    EXPECT_EQ(plots_.TimeValue(50), 0.0) << when;
    EXPECT_EQ(plots_.FrequencyValue(50), 0.0) << when;
    EXPECT_EQ(plots_.Amplitude(50, 50), 0.0) << when;
    EXPECT_EQ(plots_.selection_start_, -1.0) << when;
    EXPECT_EQ(plots_.selection_stop_, -1.0) << when;
  };
  expect_zeros("before any spectrogram");
  EXPECT_EQ(plots_.scene_.sceneRect().left(), -100);
  EXPECT_EQ(plots_.scene_.sceneRect().right(), 100);
  // Drawing with no spectrogram is allowed: it adds no items and keeps the scene's range from -100
  // to 100.
  plots_.DrawScene(kHeight, kWidth, false, {1.0, 6.0});
  EXPECT_EQ(plots_.scene_.sceneRect().left(), -100);
  EXPECT_EQ(plots_.scene_.sceneRect().right(), 100);
  EXPECT_TRUE(plots_.scene_.items().isEmpty());

  Show();
  // Given real values first, so that the check after Clear proves the selection was reset to -1.
  plots_.selection_start_ = 2.0;
  plots_.selection_stop_ = 3.0;
  plots_.Clear();
  expect_zeros("after Clear");
  EXPECT_TRUE(plots_.scene_.items().isEmpty());
  EXPECT_EQ(plots_.KeyIndex(100), 0);

  // A view that is not laid out yet: no scale, nothing to divide by.
  plots_.Set(spectrogram_, rainbow_);
  plots_.DrawScene(0, 0, false, {1.0, 6.0});
  expect_zeros("0 x 0");
  EXPECT_EQ(plots_.KeyIndex(100), 0);
  EXPECT_TRUE(plots_.scene_.items().isEmpty());
}

TEST_F(PlotsTest, InitialLayersAndModes) {
  struct Layer {
    display::SceneItems layer;
    int z;
    bool visible;
    double opacity;
  };
  const Layer initial[] = {
      {display::kBackground, 0, true, 1.0},    {display::kSpectrogram, 1, false, 1.0},
      {display::kNoteLines, 2, false, 0.8},    {display::kCandidateNotes, 4, false, 1.0},
      {display::kNotes, 5, false, 1.0},        {display::kHarmonicLines, 8, false, 1.0},
      {display::kPlaybackLine, 6, false, 1.0}, {display::kSelection, 7, false, 1.0},
      {display::kBeats, 10, true, 1.0},        {display::kBeatHighlight, 9, true, 0.35},
  };
  for (const Layer& l : initial) {
    EXPECT_EQ(plots_.z_values_[l.layer], l.z) << l.layer;
    EXPECT_EQ(plots_.visible_[l.layer], l.visible) << l.layer;
    EXPECT_DOUBLE_EQ(plots_.opacities_[l.layer], l.opacity) << l.layer;
  }
  // In measure mode the beats are opaque at height 10, above the notes at 5. In note mode they
  // fade and drop to 3, below the candidates at 4 and the notes, so that the notes being edited
  // are on top.
  struct Mode {
    display::DisplayModes mode;
    double notes_opacity;
    double beats_opacity;
    int beats_z;
    bool highlight;
  };
  for (const Mode& m : {Mode{display::kMeasureMode, 0.5, 1.0, 10, true},
                        Mode{display::kNoteMode, 1.0, 0.5, 3, false}}) {
    // Both rounds use the same manager, so note mode also has to undo what measure mode set.
    plots_.SetMode(m.mode);
    EXPECT_DOUBLE_EQ(plots_.opacities_[display::kNotes], m.notes_opacity) << m.mode;
    EXPECT_DOUBLE_EQ(plots_.opacities_[display::kCandidateNotes], m.notes_opacity) << m.mode;
    EXPECT_DOUBLE_EQ(plots_.opacities_[display::kBeats], m.beats_opacity) << m.mode;
    EXPECT_EQ(plots_.z_values_[display::kBeats], m.beats_z) << m.mode;
    EXPECT_EQ(plots_.visible_[display::kBeatHighlight], m.highlight) << m.mode;
  }
}

TEST_F(PlotsTest, BeatsStayInMeasureMode) {
  Show(MakeJob());
  ASSERT_EQ(plots_.beat_items_.size(), 4u);
  plots_.SetMode(display::kMeasureMode);
  // Beats are what measure mode edits, so a request to hide them is ignored there: neither the
  // flag nor the items change. In note mode the same request works.
  plots_.SetVisible(display::kBeats, false);
  EXPECT_TRUE(plots_.visible_[display::kBeats]);
  EXPECT_TRUE(plots_.beat_items_[0]->isVisible());
  plots_.SetMode(display::kNoteMode);
  plots_.SetVisible(display::kBeats, false);
  EXPECT_FALSE(plots_.visible_[display::kBeats]);
  EXPECT_FALSE(plots_.beat_items_[0]->isVisible());
}

TEST_F(PlotsTest, RedrawsReplaceTheirLayers) {
  plots_.SetVisible(display::kSpectrogram, true);
  Show();
  plots_.SetVisible(display::kSpectrogram, false);
  // Hiding the spectrogram hides the background items too, but only until the next drawing: after
  // the redraws below they are visible again, while the tiles stay hidden.
  for (QGraphicsItem* item : plots_.background_items_)
    EXPECT_FALSE(item->isVisible());
  EXPECT_FALSE(plots_.tile_items_[0]->isVisible());
  // Drawn twice more, so that items left behind by an earlier drawing would pile up and show in
  // the counts.
  Draw();
  Draw();
  ASSERT_EQ(plots_.background_items_.size(), 3u);
  for (QGraphicsItem* item : plots_.background_items_)
    EXPECT_TRUE(item->isVisible());
  EXPECT_FALSE(plots_.tile_items_[0]->isVisible());
  EXPECT_EQ(plots_.tile_items_.size(), plots_.tiles_.size());
  ASSERT_EQ(plots_.key_line_items_.size(), 88u);
  for (int k = 0; k < 88; ++k) {
    const QPen pen = static_cast<QGraphicsLineItem*>(plots_.key_line_items_[k])->pen();
    // Key 0 is A0, so key 3 is a C and so is each twelfth key after it. These lines are solid and
    // the others dashed.
    if (k % 12 == 3) {
      EXPECT_EQ(pen.style(), Qt::SolidLine) << k;
    } else {
      EXPECT_EQ(pen.style(), Qt::CustomDashLine) << k;
      EXPECT_EQ(pen.dashPattern(), (QVector<qreal>{6, 4})) << k;
    }
  }
  // Nothing else is left over from the first drawing.
  const size_t listed = plots_.background_items_.size() + plots_.tile_items_.size() +
                        plots_.key_line_items_.size() + plots_.harmonic_line_items_.size() +
                        plots_.playback_line_items_.size() + plots_.selection_items_.size() +
                        plots_.beat_items_.size() + plots_.beat_highlight_items_.size();
  // items() also returns hidden items, so a forgotten one counts even when it cannot be seen. No
  // job is set, so there are no note images to add.
  EXPECT_EQ(static_cast<size_t>(plots_.scene_.items().size()), listed);
}

// At 9 pixels per frame and per bin the tiles stay as they are and their items scale them.
TEST_F(PlotsTest, LargestZoomScalesItemsNotPixmaps) {
  SpectrogramSpec spec;
  spec.frames = 18000;
  // Blocks of 8 bins by 50 frames share one amplitude, and the next block differs by 1.
  spec.amplitude = [](int bin, int frame) { return float((bin / 8 + frame / 50) % 100); };
  const Spectrogram big = MakeSpectrogram(spec);
  plots_.SetVisible(display::kSpectrogram, true);
  plots_.Set(big, rainbow_);
  plots_.DrawScene(352 * 9, 18000 * 9, false, {1.0, 181.0});
  int total = 0;
  QRectF span;
  for (size_t i = 0; i < plots_.tiles_.size(); ++i) {
    // Tiles keep one pixel per frame and per bin. Their widths add up to the 18000 frames, while
    // the scaled items together cover 162000 x 3168.
    total += plots_.tiles_[i].width();
    EXPECT_EQ(plots_.tiles_[i].height(), 352);
    span |= plots_.tile_items_[i]->sceneBoundingRect();
  }
  EXPECT_EQ(total, 18000);
  EXPECT_EQ(span, QRectF(0, 0, 162000, 3168));

  PlotsGraphicsView view(&plots_.scene_);
  view.resize(400, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // This cell is in block 100 / 8 = 12 and 12345 / 50 = 246, so its amplitude is (12 + 246) % 100
  // = 58. Bin 104 begins the next block, with 59. It is 36 pixels higher, just inside the 80-pixel
  // square examined at the end.
  const int frame = 12345;
  const int bin = 100;
  // The middle of a 9 x 9 cell, to stay clear of its borders. Bin 0 is the bottom row, so bin 100
  // is row 351 - 100 = 251 from the top.
  const QPointF cell(frame * 9 + 4.5, (351 - bin) * 9 + 4.5);
  view.centerOn(cell);
  const QImage image = editor_test::SaveGrab(&view, "largest_zoom");
  const QPoint p = view.mapFromScene(cell);
  // The mask drops the alpha byte, so only red, green and blue are compared.
  EXPECT_EQ(image.pixel(p) & 0xFFFFFF, rainbow_.Color(big, big.amplitudes_[bin][frame]));
  // Its neighbours one cell off have other amplitudes, hence other colours somewhere around.
  EXPECT_GT(editor_test::DistinctColors(image, QRect(p - QPoint(40, 40), QSize(80, 80))).size(),
            1u);
}

class NotesTest : public PlotsTest {
 protected:
  // The order matters: Show sets the job that DrawNotes then draws, at the scale of the scene just
  // drawn. Edits are refused until DrawNotes has run.
  std::shared_ptr<TranscriptionJob> DrawnJob(JobSpec spec = JobSpec()) {
    auto job = MakeJob(spec);
    plots_.SetVisible(display::kNotes, true);
    plots_.SetVisible(display::kCandidateNotes, true);
    Show(job);
    plots_.DrawNotes();
    return job;
  }
};

TEST_F(NotesTest, ToggleAddsThenRemoves) {
  auto job = DrawnJob();
  // Created after the drawing, so that it counts signals from the edits alone: one for the add and
  // one for the removal.
  QSignalSpy unsaved(job.get(), &TranscriptionJob::NewHasUnsavedChanges);
  EXPECT_TRUE(plots_.TryToggleNote(1.1, 40));
  ASSERT_EQ(job->notes_.size(), 1u);
  // This reference is valid until the second toggle erases the note.
  const InteractiveNote& added = job->notes_.begin()->second;
  EXPECT_EQ(added.key_, 40);
  EXPECT_DOUBLE_EQ(added.score_, 1.0);
  EXPECT_EQ(added.end_, added.start_);
  EXPECT_LE(added.velocity_, 127);
  EXPECT_GE(added.velocity_, 0);
  ASSERT_NE(added.item_, nullptr);
  // The image sits at the note's start and at the centre of its key, here x = 20 and y = 379.
  EXPECT_EQ(added.item_->pos(), QPointF(plots_.SceneX(1.1), plots_.SceneY(40)));
  EXPECT_EQ(unsaved.count(), 1);
  EXPECT_FALSE(plots_.TryToggleNote(1.1, 40));
  EXPECT_TRUE(job->notes_.empty());
  EXPECT_EQ(unsaved.count(), 2);
  EXPECT_EQ(NoteImages(), 0);
}

// 30000 times 1e12 is far beyond the range of an int. The velocity must still end at 127, the
// highest MIDI value.
TEST_F(NotesTest, VelocityOfAnAddedNoteIsCapped) {
  JobSpec spec;
  spec.spectrogram.amplitude = [](int, int) { return 30000.0f; };
  auto job = DrawnJob(spec);
  job->volume_scale_ = 1e12;  // as a damaged file could hold
  ASSERT_TRUE(plots_.TryToggleNote(1.2, 50));
  EXPECT_EQ(job->notes_.begin()->second.velocity_, 127);
}

TEST_F(NotesTest, EditingIsRefused) {
  // Each case spoils one condition for editing: change alters the job's own state, draw_notes
  // leaves out the drawing and job_set takes the job from the manager.
  struct Case {
    const char* what;
    std::function<void(JobSpec*)> change;
    bool draw_notes;
    bool job_set;
  };
  const auto nothing = [](JobSpec*) {};
  const Case cases[] = {
      {"no job", nothing, true, false},
      {"cancelled", [](JobSpec* s) { s->cancelled = true; }, true, true},
      {"locked", [](JobSpec* s) { s->locked = true; }, true, true},
      {"not finished", [](JobSpec* s) { s->finished = false; }, true, true},
      {"notes not drawn", nothing, false, true},
  };
  for (const Case& c : cases) {
    JobSpec spec;
    spec.notes = {{45, 1.5, 1.7}};
    spec.candidates = {{46, 1.5, 1.7, 0.8}};
    c.change(&spec);
    auto job = MakeJob(spec);
    Show(job);
    if (c.draw_notes)
      plots_.DrawNotes();
    // Removed after the drawing, so the missing job is the only difference. The local pointer
    // keeps the job alive for the checks.
    if (!c.job_set)
      plots_.job_.reset();
    // The first toggle is at an empty place and would add, the second is on the existing note and
    // would remove it; both must return false.
    EXPECT_FALSE(plots_.TryToggleNote(1.1, 40)) << c.what;
    EXPECT_FALSE(plots_.TryToggleNote(1.5, 45)) << c.what;
    Note note;
    note.key_ = 50;
    note.start_ = 2.0;
    plots_.AddNote(note, false);
    plots_.AddNote(note, true);
    plots_.RemoveNote(&job->notes_.begin()->second);
    EXPECT_EQ(job->notes_.size(), 1u) << c.what;
    EXPECT_EQ(job->candidates_.size(), 1u) << c.what;
    EXPECT_FALSE(job->has_unsaved_changes_) << c.what;
    if (!c.job_set || !c.draw_notes || spec.cancelled) {
      // The one candidate has score 0.8, so a threshold that did apply would return 0.8 and not 0.
      // Locked and unfinished jobs are left out of this check.
      EXPECT_EQ(plots_.SetCandidateThreshold(1.0), 0.0) << c.what;
    }
    // Put back so that Clear runs with the job whose notes were drawn, in the "no job" round too.
    plots_.job_ = job;
    plots_.Clear();
  }
}

TEST_F(NotesTest, CandidateThreshold) {
  JobSpec spec;
  // Out of order on purpose: sorting the job's list in place to find the threshold would be
  // noticed.
  const double scores[] = {0.3, 0.9, 0.1, 0.7, 0.5, 1.0, 0.2, 0.8, 0.4, 0.6};
  for (int i = 0; i < 10; ++i)
    spec.candidates.push_back({30 + i, 1.0 + 0.1 * i, 1.2 + 0.1 * i, scores[i]});
  auto job = DrawnJob(spec);
  // The job's list keeps its order (it is what the data file stores).
  for (int i = 0; i < 10; ++i)
    EXPECT_DOUBLE_EQ(job->candidates_[i].score_, scores[i]);
  const auto shown = [&job] {
    int count = 0;
    for (const InteractiveNote& c : job->candidates_)
      count += c.item_->isVisible() ? 1 : 0;
    return count;
  };
  struct Case {
    double fraction;
    int shown;
    double result;
  };
  // The fraction of candidates to show is rounded to a whole count, and the lowest score shown is
  // returned. 0.25 of 10 is 2.5, so 3 are shown, 1.0, 0.9 and 0.8, and the result is 0.8. 0.04 of
  // 10 is 0.4, so none is shown and the result is 0.
  for (const Case& c : {Case{0.25, 3, 0.8}, Case{0.04, 0, 0.0}, Case{1.0, 10, 0.1}}) {
    EXPECT_DOUBLE_EQ(plots_.SetCandidateThreshold(c.fraction), c.result) << c.fraction;
    EXPECT_EQ(shown(), c.shown) << c.fraction;
  }
  plots_.SetVisible(display::kCandidateNotes, false);
  EXPECT_EQ(shown(), 0);
  // While the layer is hidden, setting a threshold returns 0 and must not bring candidates into
  // view.
  EXPECT_EQ(plots_.SetCandidateThreshold(1.0), 0.0);
  EXPECT_EQ(shown(), 0);
  plots_.SetVisible(display::kCandidateNotes, true);  // the last threshold applies again
  EXPECT_EQ(shown(), 10);
}

// Every note image belongs to a note or a candidate, whatever the edits.
TEST_F(NotesTest, OneImagePerNote) {
  JobSpec spec;
  spec.notes = {{40, 1.0, 1.5}, {44, 2.0, 2.5}};
  spec.candidates = {{50, 1.5, 1.7, 0.6}};
  auto job = DrawnJob(spec);
  const auto expect_one_each = [&](const char* after) {
    // An image left behind by a removed note, or one drawn twice, makes the scene's count too
    // high; a note without an image makes it too low.
    EXPECT_EQ(NoteImages(), static_cast<int>(job->notes_.size() + job->candidates_.size()))
        << after;
  };
  expect_one_each("drawing");
  plots_.TryToggleNote(3.0, 60);
  expect_one_each("an add");
  Note again;
  // Notes are stored by start and key, and this pair is already used by the first note.
  again.key_ = 40;
  again.start_ = 1.0;
  plots_.AddNote(again, false);  // the place is taken: the note there stays
  EXPECT_EQ(job->notes_.size(), 3u);
  expect_one_each("a repeated add");
  // Candidates are not bound by that rule: one at the same start and key as a note is accepted.
  plots_.AddNote(again, true);
  expect_one_each("a candidate added");
  plots_.RemoveNote(&job->notes_.begin()->second);
  expect_one_each("a remove");
  plots_.UnDrawNotes();
  EXPECT_EQ(NoteImages(), 0);
  // The notes themselves stay in the job. Their item pointers are reset, since the images they
  // pointed to are gone.
  for (const auto& entry : job->notes_)
    EXPECT_EQ(entry.second.item_, nullptr);
}

TEST_F(NotesTest, HarmonicLinesFollowTheMouse) {
  plots_.SetVisible(display::kHarmonicLines, true);
  auto job = DrawnJob();
  plots_.PositionHarmonicLines(300, 400);
  ASSERT_EQ(plots_.harmonic_line_items_.size(), 10u);
  const auto line_at = [this](int i) {
    auto* line = static_cast<QGraphicsLineItem*>(plots_.harmonic_line_items_[i]);
    return line->mapToScene(line->line().p1());
  };
  // y = 400 is on the edge of bin 152, whose centre is 704 - 152.5 * 2 = 399. The line starts 30
  // pixels to the left of the mouse.
  EXPECT_DOUBLE_EQ(line_at(0).y(), 399.0);
  EXPECT_DOUBLE_EQ(line_at(0).x(), 270.0);
  // Twice the frequency is one octave higher. With 12 keys of 4 bins that is 48 bins, or 96
  // pixels.
  EXPECT_NEAR(line_at(1).y(), 399.0 - job->spectrogram_.bins_per_octave_ * 2, 1e-9);
  // Ten times the frequency is about 3.32 octaves up, or 319 pixels, which puts this line near y =
  // 80, still inside the picture.
  EXPECT_TRUE(plots_.harmonic_line_items_[9]->isVisible());
  plots_.HideHarmonicLines();
  EXPECT_FALSE(plots_.harmonic_line_items_[0]->isVisible());
  // A redraw puts them back at the last mouse position.
  Draw();
  EXPECT_DOUBLE_EQ(line_at(0).y(), 399.0);
}

TEST_F(NotesTest, NoteImagesTurnWithTimeVertical) {
  JobSpec spec;
  spec.notes = {{40, 1.0, 1.5}};
  auto job = DrawnJob(spec);
  // The same pointer is used after each redraw, so drawing the scene again has to keep the image
  // and only turn it.
  QGraphicsItem* image = job->notes_.begin()->second.item_;
  EXPECT_TRUE(image->transform().isIdentity());
  Draw(true);
  // A point (x, y) of the image goes to (-y, -x): the note's length now runs upwards and its lower
  // edge faces left.
  EXPECT_EQ(image->transform(), QTransform().rotate(90).scale(-1, 1));
  Draw(false);
  EXPECT_TRUE(image->transform().isIdentity());
}

}  // namespace
