/*
 * Keeps a job's flags and notes consistent between threads, and hands out flat copies of its notes
 * and output paths. Edits of notes_ go through InsertNote and EraseNote under notes_mutex_, while
 * the copying readers take no lock, so they may run only on the thread that alone writes the map
 * at the time. NoteEditingAllowed combines flags set elsewhere with the two that Cancel sets, so
 * cancelling a job ends editing for good.
 */
#include "TranscriptionJob.h"

#include <QDebug>

TranscriptionJob::TranscriptionJob() = default;

TranscriptionJob::~TranscriptionJob() {
  qDebug() << "Deleting Job";
}

void TranscriptionJob::Cancel() {
  // The exchange sets the flag and reads its old value in one atomic step, so when two threads
  // cancel together just one of them goes on to release the hand-off and emit.
  if (cancelled_.exchange(true)) {
    return;
  }
  locked_ = true;
  // A cancelled job produces no PDF; whoever waits for one must not wait forever.
  mutex_.Release();
  emit Cancelled(this);
}

void TranscriptionJob::LockJob() {
  locked_ = true;
}

bool TranscriptionJob::NoteEditingAllowed() const {
  return notes_drawn_ && finished_ && !locked_ && !cancelled_;
}

void TranscriptionJob::SetHasUnsavedChanges(bool value) {
  has_unsaved_changes_ = value;
  emit NewHasUnsavedChanges();
}

void TranscriptionJob::GetNotes(std::vector<Note>* notes) const {
  for (const auto& entry : notes_) {
    notes->push_back(entry.second);
  }
}

bool TranscriptionJob::InsertNote(const InteractiveNote& note) {
  std::lock_guard<std::mutex> lock(notes_mutex_);
  return notes_.emplace(std::make_pair(note.start_, note.key_), note).second;
}

bool TranscriptionJob::EraseNote(const std::pair<double, int>& place) {
  std::lock_guard<std::mutex> lock(notes_mutex_);
  return notes_.erase(place) > 0;
}

std::vector<std::pair<Note, bool>> TranscriptionJob::GetNotesCandidates() const {
  std::vector<std::pair<Note, bool>> result;
  result.reserve(notes_.size() + candidates_.size());
  for (const auto& entry : notes_) {
    result.emplace_back(entry.second, false);
  }
  for (const InteractiveNote& candidate : candidates_) {
    result.emplace_back(candidate, true);
  }
  return result;
}

std::vector<QString> TranscriptionJob::SaveFilenames() const {
  std::vector<QString> result;
  for (const QString* path :
       {&musicxml_filename_, &icdt_filename_, &midi_filename_, &spectrogram_csv_filename_,
        &pdf_filename_, &notes_csv_filename_, &training_csv_filename_, &extra_csv_filename_}) {
    if (!path->isEmpty()) {
      result.push_back(*path);
    }
  }
  return result;
}

bool TranscriptionJob::IsMidiInput() const {
  const QString name = input_filename_.toLower();
  return name.endsWith(".mid") || name.endsWith(".midi");
}

bool TranscriptionJob::IsIcdtInput() const {
  return input_filename_.toLower().endsWith(".icdt");
}
