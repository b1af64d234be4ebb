/*
 * Builds the small jobs that the score tests turn into sheet music. MakeJob lays out an even beat
 * grid and fills in the first beat's signature, tempo and key, AddNote places notes by hand, and
 * Finish has to run again whenever a fixture edits beats afterwards. GoldenCases pairs each
 * builder function with its name.
 */
#include "ScoreFixtures.h"

namespace score_fixtures {

namespace {

std::unique_ptr<TranscriptionJob> OneNote() {
  JobSpec spec;
  // Control characters are not allowed in XML and must vanish; the markup characters must
  // come back unchanged.
  spec.title = QStringLiteral("Rock\x01 & Roll <\"Live\"> 'Tonight'\x1F");
  spec.smallest_note_divisions = 1;
  auto job = MakeJob(spec);
  AddNote(job.get(), 39, 0.0, 0.5);
  return job;
}

// A beat of 0.5 s in four divisions gives slots of 0.125 s. An end at 0.6 s is 4.8 slots, nearest
// to 5, and slot 5 is 0.625 s, where G4 starts.
std::unique_ptr<TranscriptionJob> ChordJob() {
  JobSpec spec;
  spec.title = QStringLiteral("Chord");
  auto job = MakeJob(spec);
  // E4 starts 5 ms late but nearest the same slot: one chord of 5 slots, then G4 to the end.
  AddNote(job.get(), 39, 0.0, 0.6);
  AddNote(job.get(), 43, 0.005, 0.6);
  AddNote(job.get(), 46, 0.625, 2.0);
  return job;
}

std::unique_ptr<TranscriptionJob> TwoStaves() {
  JobSpec spec;
  spec.title = QStringLiteral("Two Staves");
  spec.bars = 2;
  spec.beats_per_bar = 3;
  spec.smallest_note_divisions = 1;
  spec.bass = true;
  auto job = MakeJob(spec);
  AddNote(job.get(), 48, 0.0, 0.5);
  AddNote(job.get(), 51, 0.5, 1.0);  // runs on across the bar line
  // Three beats of 0.5 s make a bar, so bar 2 begins at 1.5 s.
  AddNote(job.get(), 27, 1.5, 2.5);  // the bass starts in bar 2
  AddNote(job.get(), 34, 1.5, 2.5);
  return job;
}

std::unique_ptr<TranscriptionJob> Triplet() {
  JobSpec spec;
  spec.title = QStringLiteral("Triplet");
  auto job = MakeJob(spec);
  // Three equal notes share the first beat. Their inner edges miss the 0.125 s slots: 1/6 s is
  // 1.33 slots.
  AddNote(job.get(), 39, 0.0, 1.0 / 6.0);
  AddNote(job.get(), 43, 1.0 / 6.0, 1.0 / 3.0);
  AddNote(job.get(), 46, 1.0 / 3.0, 0.5);
  AddNote(job.get(), 51, 0.5, 2.0);
  return job;
}

std::unique_ptr<TranscriptionJob> KeyTempoChange() {
  JobSpec spec;
  spec.title = QStringLiteral("Key And Tempo");
  spec.bars = 3;
  spec.smallest_note_divisions = 1;
  auto job = MakeJob(spec);
  // Beats 4 and 8 open bars 2 and 3. The new tempo changes no beat times, which stay 0.5 s apart,
  // and Finish follows because the beats were edited.
  job->beats_[4].key_ = 2;
  job->beats_[8].tempo_ = 90;
  Finish(job.get());
  AddNote(job.get(), 49, 0.0, 1.0);  // Bb in C major, A# in D major
  AddNote(job.get(), 49, 2.0, 3.0);
  AddNote(job.get(), 45, 4.0, 5.0);
  return job;
}

std::unique_ptr<TranscriptionJob> LateStart() {
  JobSpec spec;
  spec.title = QStringLiteral("Late Start");
  spec.bars = 4;
  spec.smallest_note_divisions = 2;
  spec.treble = false;
  spec.bass = true;
  auto job = MakeJob(spec);
  // Key and tempo are set in measures the score leaves out.
  job->beats_[0].key_ = -3;
  job->beats_[0].tempo_ = 100;
  job->beats_[4].tempo_ = 110;
  Finish(job.get());
  // Bar 3 starts at 4.0 s, so the notes enter on its second beat. By then key -3 and tempo 110 are
  // in force, the latter having replaced 100 in bar 2.
  AddNote(job.get(), 42, 4.5, 5.0);
  AddNote(job.get(), 47, 4.5, 5.0);
  return job;
}

std::unique_ptr<TranscriptionJob> NoNotes() {
  JobSpec spec;
  spec.title = QStringLiteral("No Notes");
  spec.bars = 2;
  spec.smallest_note_divisions = 1;
  spec.bass = true;
  return MakeJob(spec);
}

}  // namespace

std::unique_ptr<TranscriptionJob> MakeJob(const JobSpec& spec) {
  auto job = std::make_unique<TranscriptionJob>();
  job->title_ = spec.title;
  SheetMusicOptions& options = job->sheet_music_options_;
  options.smallest_note_divisions = spec.smallest_note_divisions;
  options.use_treble_clef = spec.treble;
  options.use_bass_clef = spec.bass;
  const int count = spec.bars * spec.beats_per_bar;
  for (int i = 0; i < count; ++i) {
    Beat beat;
    beat.number_ = i % spec.beats_per_bar + 1;
    beat.time_ = i * spec.beat_interval;
    job->beats_.push_back(beat);
  }
  // Needs at least one beat, so bars and beats_per_bar must be positive. Only this beat carries
  // signature, tempo and key; the tempo is 120 whatever beat_interval says.
  Beat& first = job->beats_.front();
  first.numerator_ = spec.beats_per_bar;
  first.denominator_ = spec.denominator;
  first.tempo_ = 120;
  first.key_ = 0;
  job->start_time_ = 0.0;
  // One interval after the last beat: four beats of 0.5 s end at 2.0.
  job->stop_time_ = count * spec.beat_interval;
  Finish(job.get());
  return job;
}

void AddNote(TranscriptionJob* job, int key, double start, double end) {
  Note note;
  note.key_ = key;
  note.start_ = start;
  note.end_ = end;
  note.score_ = 1.0;
  // The entry's key is the start time with the piano key, so notes of a chord that start together
  // still differ.
  job->notes_.emplace(std::make_pair(start, key), InteractiveNote(note));
}

void Finish(TranscriptionJob* job) {
  job->beats_analyzer_.Set(job->beats_);
}

const std::vector<GoldenCase>& GoldenCases() {
  // Holds functions, not jobs, so each call of make builds a fresh job that a test may change.
  static const std::vector<GoldenCase> cases = {
      {"one_note", OneNote},
      {"chord", ChordJob},
      {"two_staves", TwoStaves},
      {"triplet", Triplet},
      {"key_tempo_change", KeyTempoChange},
      {"late_start", LateStart},
      {"no_notes", NoNotes},
  };
  return cases;
}

}  // namespace score_fixtures
