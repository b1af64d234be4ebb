// The notes, candidate notes and harmonic lines of the plots scene.
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <algorithm>
#include <cmath>

#include "PlotsManager.h"
#include "analysis/Notes.h"
#include "core/Keyboard.h"
#include "core/TranscriptionJob.h"

namespace internal {

void PlotsManager::DrawNote(InteractiveNote* note, bool is_candidate) {
  auto* item = scene_.addPixmap(is_candidate ? non_glowing_note_ : glowing_note_);
  note->item_ = item;
  // The note's place is on its head, a little above the image's bottom edge.
  const int w = glowing_note_.width();
  const int h = glowing_note_.height();
  item->setOffset(-(w / 2), w * 0.4 - h);
  PositionAndRotateNote(note);
  UpdateGraphic(is_candidate ? display::kCandidateNotes : display::kNotes, item);
}

void PlotsManager::UnDrawNote(InteractiveNote* note) {
  delete note->item_;
  note->item_ = nullptr;
}

void PlotsManager::PositionAndRotateNote(InteractiveNote* note) {
  QGraphicsPixmapItem* item = note->item_;
  if (item == nullptr)
    return;
  if (spectrogram_shown_)
    item->setPos(SceneX(note->start_), SceneY(note->key_));
  else
    item->setPos(0, 0);
  // Undoes the view's turn, so that the glyph stays upright with time vertical.
  if (time_vertical_)
    item->setTransform(QTransform().rotate(90).scale(-1, 1));
  else
    item->resetTransform();
}

void PlotsManager::PositionAndRotateNotes() {
  if (!JobNotesDrawn())
    return;
  for (auto& entry : job_->notes_)
    PositionAndRotateNote(&entry.second);
  for (InteractiveNote& candidate : job_->candidates_)
    PositionAndRotateNote(&candidate);
}

void PlotsManager::DrawNotes() {
  if (!job_ || job_->cancelled_)
    return;
  for (auto& entry : job_->notes_)
    DrawNote(&entry.second, false);
  for (InteractiveNote& candidate : job_->candidates_)
    DrawNote(&candidate, true);
  // The worker may still be writing the candidate list to a data file, and the file keeps the
  // list's order, so only an index of our own is sorted.
  const std::vector<InteractiveNote>& candidates = job_->candidates_;
  candidate_order_.resize(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i)
    candidate_order_[i] = i;
  std::stable_sort(
      candidate_order_.begin(), candidate_order_.end(),
      [&candidates](size_t a, size_t b) { return candidates[a].score_ > candidates[b].score_; });
  job_->notes_drawn_ = true;
  SetCandidateThreshold(candidate_fraction_);
  scene_.update();
}

void PlotsManager::UnDrawNotes() {
  if (!JobNotesDrawn())
    return;
  for (auto& entry : job_->notes_)
    UnDrawNote(&entry.second);
  for (InteractiveNote& candidate : job_->candidates_)
    UnDrawNote(&candidate);
}

void PlotsManager::AddNote(const Note& note, bool is_candidate) {
  if (!job_ || job_->cancelled_ || !job_->NoteEditingAllowed())
    return;
  InteractiveNote added(note);
  DrawNote(&added, is_candidate);
  if (is_candidate) {
    job_->candidates_.push_back(added);
    candidate_order_.push_back(job_->candidates_.size() - 1);
  } else if (!job_->InsertNote(added)) {
    UnDrawNote(&added);  // the note already there stays, with its own image
  }
}

void PlotsManager::RemoveNote(InteractiveNote* note) {
  if (!job_ || job_->cancelled_ || !job_->NoteEditingAllowed())
    return;
  UnDrawNote(note);
  const std::pair<double, int> place(note->start_, note->key_);
  job_->EraseNote(place);
}

bool PlotsManager::TryToggleNote(double time, int key) {
  if (!job_ || job_->cancelled_ || !job_->NoteEditingAllowed())
    return false;
  // This thread is the map's only writer now, so looking up needs no lock.
  const auto found = job_->notes_.find(std::make_pair(time, key));
  if (found != job_->notes_.end()) {
    RemoveNote(&found->second);
    scene_.update();
    job_->SetHasUnsavedChanges(true);
    return false;
  }
  if (key < 0 || key >= Keyboard::kKeyCount)
    return false;
  Note note;
  note.key_ = key;
  note.frequency_ = Keyboard::key_freqs_[key];
  note.start_ = time;
  note.end_ = time;
  note.score_ = 1.0;
  // Clamped before the conversion: a data file's volume scale could be anything.
  const double velocity = EstimateNoteVolume(note, job_->spectrogram_) * job_->volume_scale_;
  note.velocity_ = static_cast<int>(std::fmax(0.0, std::fmin(velocity, 127.0)));
  AddNote(note, false);
  scene_.update();
  job_->SetHasUnsavedChanges(true);
  return true;
}

double PlotsManager::SetCandidateThreshold(double fraction) {
  candidate_fraction_ = fraction;
  if (!JobNotesDrawn())
    return 0.0;
  std::vector<InteractiveNote>& candidates = job_->candidates_;
  for (size_t i = candidate_order_.size(); i < candidates.size(); ++i)
    candidate_order_.push_back(i);  // added since the notes were drawn: ranked last
  const double wanted = std::trunc(candidate_order_.size() * fraction + 0.5);
  const bool layer_visible = visible_[display::kCandidateNotes];
  double result = 0.0;
  for (size_t i = 0; i < candidate_order_.size(); ++i) {
    InteractiveNote& candidate = candidates[candidate_order_[i]];
    const bool shown = layer_visible && static_cast<double>(i) < wanted;
    if (candidate.item_ != nullptr)
      candidate.item_->setVisible(shown);
    if (shown)
      result = candidate.score_;
  }
  scene_.update();
  return result;
}

void PlotsManager::DrawHarmonicLines() {
  DeleteItems(&harmonic_line_items_);
  const QPen pen(Qt::white, 3, Qt::SolidLine);
  for (int i = 0; i < 10; ++i) {
    auto* line = scene_.addLine(0, -1, harmonic_line_length_, -1, pen);
    UpdateGraphic(display::kHarmonicLines, line);
    harmonic_line_items_.push_back(line);
  }
  PositionHarmonicLines(mouse_x_, mouse_y_);
}

void PlotsManager::PositionHarmonicLines(double x, double y) {
  mouse_x_ = x;
  mouse_y_ = y;
  const std::vector<double>& offsets = spectrogram_->harmonic_offsets_;
  for (size_t i = 0; i < harmonic_line_items_.size(); ++i) {
    const double offset = i < offsets.size() ? offsets[i] : 0.0;
    QGraphicsItem* line = harmonic_line_items_[i];
    line->setPos(x - 0.5 * harmonic_line_length_, y - offset * pixels_per_bin_);
    UpdateGraphic(display::kHarmonicLines, line);
  }
  scene_.update();
}

void PlotsManager::HideHarmonicLines() {
  for (QGraphicsItem* line : harmonic_line_items_)
    line->setVisible(false);
  scene_.update();
}

}  // namespace internal
