/*
 * Builds a piano score from a job's notes and beats and writes it as MusicXML. A build adjusts
 * keys and picks staves, cuts the beats into a grid of slots, snaps notes to slots as chords,
 * looks for triplets and then emits notes, rests and ties bar by bar. Each step reads members
 * filled by earlier ones, so their order is fixed. Chords hold pointers into notes_ and indices
 * into grid_, so neither may change once the chords exist. The measure range found on the way is
 * stored in the job, where the MIDI export reads it.
 */
#include "SheetMusic.h"

#include <QDir>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "core/TranscriptionJob.h"
#include "core/Utilities.h"

namespace {

constexpr int kKeyCount = 88;
constexpr int kOctave = 12;

// The XML declaration and the MusicXML 3.0 partwise document type, as the standard publishes
// them.
const char kPrologue[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.0 Partwise//EN\" "
    "\"http://www.musicxml.org/dtds/partwise.dtd\">\n";

// Used with a stable sort, so notes with equal starts keep the order in which the job delivered
// them.
bool SortByStartTime(const Note& a, const Note& b) {
  return a.start_ < b.start_;
}

bool SortByPitch(const Note* a, const Note* b) {
  return a->key_ < b->key_;
}

// At 24 divisions per quarter a dotted eighth is 18 and an eighth triplet 8, while a 256th comes
// to 0.375 and ends as 0, a value that FrameBreakdown skips.
NoteType MakeNoteType(const char* name, double length, bool dotted, bool triplet,
                      int divisions_per_quarter) {
  NoteType type;
  type.name = QString::fromLatin1(name);
  type.length = length;
  type.divisions = static_cast<int>(divisions_per_quarter * length + 0.5);
  type.dotted = dotted;
  type.triplet = triplet;
  return type;
}

}  // namespace

SheetMusic::SheetMusic() = default;

SheetMusic::~SheetMusic() = default;

bool SheetMusic::SaveSheetMusic(TranscriptionJob* job, QString filename) {
  // A cancelled job has no score to show; writing its empty part would also replace a good
  // file of the same name with one that notation programs reject.
  if (job->cancelled_) {
    return false;
  }
  const QString path = filename.isEmpty() ? job->musicxml_filename_ : filename;
  EnsureFoldersExist({path});
  GetScore(job);

  bool written = false;
  const auto& parts = score_->parts();
  // A job without measures also ends with an empty part; then no file is written, no message is
  // sent and the result is false.
  const bool has_bars =
      !parts.empty() && !static_cast<const xml::Part*>(parts.front())->measures().empty();
  if (has_bars) {
    written = WriteFile(path, DocumentText());
    if (!written) {
      emit Message(Messages::kFileWriteError, path);
    }
  }
  // Saving a copy elsewhere leaves the unsaved mark alone. cleanPath makes spellings such as
  // a/./b.xml and a/b.xml compare equal.
  if (written && !job->musicxml_filename_.isEmpty() &&
      QDir::cleanPath(path) == QDir::cleanPath(job->musicxml_filename_)) {
    job->SetHasUnsavedChanges(false);
  }
  // Frees the XML tree; the grid and chords remain until the next build.
  score_.reset();
  return written;
}

QString SheetMusic::DocumentText() const {
  if (score_ == nullptr) {
    return QString();
  }
  return QString::fromLatin1(kPrologue) + score_->to_xml(0);
}

bool SheetMusic::WriteFile(const QString& path, const QString& contents) {
  // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed write
  // keeps the previous file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return false;
  }
  const QByteArray bytes = contents.toUtf8();
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// With 4 slots per quarter this is 24. At 6 divisions a slot, a third of a quarter is a whole
// number for any slot count, here 8.
int SheetMusic::TicksPerQuarter(const TranscriptionJob* job) {
  return job->sheet_music_options_.smallest_note_divisions * kDivisionsPerSlot;
}

int SheetMusic::SmallestNotesPerBeat(int beat_type, const TranscriptionJob& job) {
  if (beat_type <= 0) {
    return 1;
  }
  // With 4 per quarter, beat type 8 gives 2 and beat type 2 gives 8. With 1 per quarter, beat type
  // 16 gives 0.25, which rounds to 0; the lower bound of 1 keeps a slot in the beat and a nonzero
  // divisor for the slot length.
  const int n =
      static_cast<int>(job.sheet_music_options_.smallest_note_divisions * 4.0 / beat_type + 0.5);
  return std::max(1, n);
}

std::unique_ptr<xml::ScorePart> SheetMusic::piano_score_part() const {
  auto part = std::make_unique<xml::ScorePart>();
  part->id_ = part_id_;
  part->part_name_ = QStringLiteral("Piano");
  // The MIDI instrument below must carry the same id, since MusicXML links the two by it.
  part->score_instrument_.id_ = part_id_ + QStringLiteral("-I3");
  part->score_instrument_.instrument_name_ = QStringLiteral("Piano");
  part->midi_instrument_.id_ = part_id_ + QStringLiteral("-I3");
  part->midi_instrument_.midi_channel_ = 1;
  part->midi_instrument_.midi_program_ = 1;
  part->midi_instrument_.volume_ = 80;
  part->midi_instrument_.pan_ = 0;
  return part;
}

// Rows run from long to short, and FrameBreakdown depends on that to take the largest value that
// fits. divisions_per_quarter_ must be set first.
void SheetMusic::FillNoteTables() {
  const int d = divisions_per_quarter_;
  note_types_ = {
      MakeNoteType("whole", 4, false, false, d),
      MakeNoteType("half", 3, true, false, d),
      MakeNoteType("half", 2, false, false, d),
      MakeNoteType("quarter", 1.5, true, false, d),
      MakeNoteType("quarter", 1, false, false, d),
      MakeNoteType("eighth", 0.75, true, false, d),
      MakeNoteType("eighth", 0.5, false, false, d),
      MakeNoteType("16th", 0.375, true, false, d),
      MakeNoteType("16th", 0.25, false, false, d),
      MakeNoteType("32nd", 0.1875, true, false, d),
      MakeNoteType("32nd", 0.125, false, false, d),
      MakeNoteType("64th", 0.09375, true, false, d),
      MakeNoteType("64th", 0.0625, false, false, d),
      MakeNoteType("128th", 0.046875, true, false, d),
      MakeNoteType("128th", 0.03125, false, false, d),
      MakeNoteType("256th", 0.0234375, true, false, d),
      MakeNoteType("256th", 0.015625, false, false, d),
  };
  // Chords store the row number in triplet_type_. SetTriplets tries the rows in this order, so
  // eighth triplets claim chords before quarter triplets.
  triplet_types_ = {
      MakeNoteType("eighth", 1.0 / 3.0, false, true, d),
      MakeNoteType("quarter", 2.0 / 3.0, false, true, d),
  };
}

// Rebuilds everything from the job. notes_ holds copies, so the key, staff and range changes made
// later do not reach the job's own notes.
void SheetMusic::GetScore(TranscriptionJob* job) {
  divisions_per_quarter_ = TicksPerQuarter(job);
  FillNoteTables();
  score_ = std::make_unique<xml::ScorePartwise>();
  notes_.clear();
  job->GetNotes(&notes_);
  std::stable_sort(notes_.begin(), notes_.end(), SortByStartTime);
  score_->SetTitle(job->title_);
  score_->AddScorePart(piano_score_part());
  xml::Part* part = score_->AddPart(std::make_unique<xml::Part>(part_id_));
  GetMeasures(job, part);
}

const std::vector<std::vector<MusicChord>>& SheetMusic::GetChords(TranscriptionJob* job) {
  GetScore(job);
  return chords_;
}

void SheetMusic::GetMeasures(TranscriptionJob* job, xml::Part* part) {
  grid_.clear();
  bar_lengths_.clear();
  chords_.clear();
  start_times_.clear();
  // The members are cleared by now, so a cancelled job keeps no grid or chords of an earlier build
  // and gets a part without measures.
  if (job->cancelled_) {
    return;
  }
  std::stable_sort(notes_.begin(), notes_.end(), SortByStartTime);
  // Keys need the staff numbers, start times leave out notes that the key step switched off, the
  // grid picks its measures from the start times, chords need the grid, and the bars are filled
  // from the chords.
  SetStaffCount(*job);
  SetAdjustedKeyIdxs(*job);
  SetNoteTimes();
  CreateGridAndMeasures(job, part);
  CreateChords(*job);
  FillMeasures(*job, part);
}

// Both clefs give staves 1 and 2; a single clef gives staff 1, also when it is the bass. With
// neither, staff_numbers_ stays empty and no chords or rests are made.
void SheetMusic::SetStaffCount(const TranscriptionJob& job) {
  const SheetMusicOptions& options = job.sheet_music_options_;
  staff_count_ = 2;
  staff_numbers_.clear();
  int next = 1;
  if (options.use_treble_clef) {
    if (!options.use_bass_clef) {
      staff_count_ = 1;
    }
    treble_staff_ = 1;
    staff_numbers_.push_back(1);
    next = 2;
  } else {
    staff_count_ = 1;
  }
  if (options.use_bass_clef) {
    bass_staff_ = next;
    staff_numbers_.push_back(next);
  }
}

void SheetMusic::SetAdjustedKeyIdxs(const TranscriptionJob& job) {
  const SheetMusicOptions& options = job.sheet_music_options_;
  // The range always spans at least an octave, so that moving by octaves lands inside it.
  int hi = options.highest_note_idx;
  int lo = options.lowest_note_idx;
  // A range of 45 to 50 becomes 39 to 50. At the low end of the keyboard, 0 to 5 first gives lo =
  // -6, which is raised to 0, and then hi becomes 11.
  if (hi - lo < kOctave - 1) {
    lo = hi - (kOctave - 1);
  }
  lo = std::max(lo, 0);
  if (hi - lo < kOctave - 1) {
    hi = lo + (kOctave - 1);
  }

  for (Note& note : notes_) {
    note.on_ = true;
    int key = note.key_ + options.key_shift;
    // Folds onto the keyboard by whole octaves, which keeps the pitch class: -3 becomes 9, 90
    // becomes 78 and 100 becomes 76. This precedes the range test, so removal is decided on the
    // folded key.
    if (key < 0) {
      key = (key % kOctave + kOctave) % kOctave;
    } else if (key >= kKeyCount) {
      key -= kOctave * ((key - (kKeyCount - kOctave)) / kOctave);
    }
    if (key < lo || key > hi) {
      if (options.remove_notes_outside_range) {
        key = -1;
        note.on_ = false;
      } else if (key < lo) {
        // Rounds up to whole octaves: with lo 39, key 20 is 19 short and moves up two octaves to
        // 44. The result is at most lo + 11, which the widened range holds.
        key += kOctave * ((lo - key + kOctave - 1) / kOctave);
      } else {
        key -= kOctave * ((key - hi + kOctave - 1) / kOctave);
      }
    }
    note.score_key_ = key;
    // Decided on the moved key, not the played one, so the staff suits the pitch that is written.
    const bool bass = options.use_bass_clef &&
                      (!options.use_treble_clef || note.score_key_ < options.treble_start_idx);
    note.staff_ = bass ? bass_staff_ : treble_staff_;
  }
}

void SheetMusic::SetNoteTimes() {
  start_times_.clear();
  double last = -1.0;
  for (const Note& note : notes_) {
    // The notes are sorted, so equal starts are neighbours. CreateChords later finds its notes by
    // exact comparison with these same values.
    if (note.on_ && note.start_ != last) {
      start_times_.push_back(note.start_);
      last = note.start_;
    }
  }
}

void SheetMusic::CreateGridAndMeasures(TranscriptionJob* job, xml::Part* part) {
  grid_.clear();
  bar_lengths_.clear();
  const BeatsAnalyzer& analyzer = job->beats_analyzer_;
  const auto& measures = analyzer.measures_;
  const std::vector<Beat>& beats = job->beats_;
  if (measures.empty()) {
    return;
  }
  const double first_start = start_times_.empty() ? job->start_time_ : start_times_.front();
  const double last_start = start_times_.empty() ? job->start_time_ : start_times_.back();

  const int measure_count = static_cast<int>(measures.size());
  int first_bar = 0;
  for (const auto& measure : measures) {
    // Counts the measures that end before the first note. With 2 s measures from 0 and a first
    // note at 4.5 s, those ending at 2 and 4 count, so index 2 is the first one shown.
    if (analyzer.MeasureStartEndTimes(*measure.front()).second < first_start) {
      ++first_bar;
    }
  }
  first_bar = std::min(first_bar, measure_count - 1);
  int last_bar = measure_count - 1;
  // The last note's start decides, not its end, so a long final note does not add measures.
  while (last_bar > first_bar && measures[last_bar].front()->time_ > last_start) {
    --last_bar;
  }
  job->first_score_measure_ = first_bar;
  job->last_score_measure_ = last_bar;
  const int first_beat = analyzer.BeatIndex(*measures[first_bar].front());
  const int last_beat = analyzer.BeatIndex(*measures[last_bar].back());

  const SheetMusicOptions& options = job->sheet_music_options_;
  int bar = 0;
  int slot = 0;
  int current_key = Beat::kNoKeyChange;
  int current_tempo = 0;
  int current_numerator = 0;
  int current_denominator = 0;
  std::pair<int, int> signature = analyzer.TimeSignature(beats[first_beat]);
  int slots_per_beat = SmallestNotesPerBeat(signature.second, *job);

  for (int i = first_beat; i <= last_beat; ++i) {
    const Beat& beat = beats[i];
    if (beat.numerator_ != 0 || beat.denominator_ != 0) {
      signature = analyzer.TimeSignature(beat);
      slots_per_beat = SmallestNotesPerBeat(signature.second, *job);
    }
    const std::pair<int, int> in_effect = analyzer.TimeSignature(beat);
    // The first bar shown states the key and tempo in effect there, even when they were set
    // in a measure that the score leaves out.
    const int key = i == first_beat ? analyzer.KeySignature(beat) : beat.key_;
    const int tempo = i == first_beat ? analyzer.Tempo(beat) : beat.tempo_;
    const bool key_change = key != Beat::kNoKeyChange && key != current_key;
    const bool tempo_change = tempo != 0 && tempo != current_tempo;
    const bool time_change =
        in_effect.first != current_numerator || in_effect.second != current_denominator;

    if (beat.number_ == 1) {
      ++bar;
      // Nominal length in slots, 12 for both 3/4 and 6/8 at 4 slots per quarter. FillMeasures pads
      // the bar with rests up to it.
      bar_lengths_.push_back(signature.first * slots_per_beat);
      slot = 0;
      xml::Measure* measure = part->AddMeasure(std::make_unique<xml::Measure>(bar));
      xml::Attributes* attributes = nullptr;
      if (bar == 1) {
        auto print = std::make_unique<xml::Print>();
        print->AddStaffLayout(std::make_unique<xml::StaffLayout>(2, 70));
        auto first_attributes = std::make_unique<xml::Attributes>();
        first_attributes->SetDivisions(divisions_per_quarter_);
        first_attributes->SetStaves(staff_count_);
        if (options.use_treble_clef) {
          first_attributes->AddClef(
              std::make_unique<xml::Clef>(treble_staff_, QStringLiteral("G"), 2));
        }
        if (options.use_bass_clef) {
          first_attributes->AddClef(
              std::make_unique<xml::Clef>(bass_staff_, QStringLiteral("F"), 4));
        }
        attributes = measure->AddAttributes(std::move(first_attributes));
        measure->AddPrint(std::move(print));
      } else if (key_change || time_change || tempo_change) {
        attributes = measure->AddAttributes(std::make_unique<xml::Attributes>());
      }
      // attributes is not null in the blocks that use it, since a set flag has led to its creation
      // above.
      if (key_change) {
        attributes->key_.fifths_ = key_names_.ShiftedFifths(key, options.semitone_shift);
        attributes->key_.mode_ = QStringLiteral("major");
        attributes->ShowKey();
        // The unshifted key is remembered, because the keys of later beats are compared in that
        // form.
        current_key = key;
      }
      if (time_change) {
        attributes->time_.beats_ = in_effect.first;
        attributes->time_.beat_type_ = in_effect.second;
        attributes->ShowTime();
        current_numerator = in_effect.first;
        current_denominator = in_effect.second;
      }
      if (tempo_change) {
        auto direction = std::make_unique<xml::Direction>(QStringLiteral("above"));
        direction->direction_type_.SetMetronome(std::make_unique<xml::Metronome>(
            tempo, QStringLiteral("quarter"), QStringLiteral("yes")));
        measure->AddDirection(std::move(direction));
        current_tempo = tempo;
      }
    }

    const double t = beat.time_;
    double next = t;
    if (i + 1 < static_cast<int>(beats.size())) {
      next = beats[i + 1].time_;
    } else if (i > 0) {
      // After the last beat the previous interval is repeated: beats at 10.0 and 10.5 give 11.0.
      next = 2 * t - beats[i - 1].time_;
    }
    const double slot_length = (next - t) / slots_per_beat;
    // A beat from 10.0 to 10.5 with 4 slots gives starts at 10.0, 10.125, 10.25 and 10.375. slot
    // runs on over the beats of a bar, so it is an index within the bar.
    for (int j = 0; j < slots_per_beat; ++j) {
      const double f = static_cast<double>(j) / slots_per_beat;
      grid_.emplace_back((1.0 - f) * t + f * next, bar, slot, slot_length);
      ++slot;
    }
  }
}

void SheetMusic::CreateChords(const TranscriptionJob& job) {
  chords_.clear();
  chords_.resize(staff_numbers_.size());
  if (grid_.empty()) {
    return;
  }
  // Same order as start_times_ and likewise without the notes that are off, so one cursor can
  // follow both.
  std::vector<const Note*> score_notes;
  for (const Note& note : notes_) {
    if (note.on_) {
      score_notes.push_back(&note);
    }
  }
  const int slot_count = static_cast<int>(grid_.size());

  for (size_t s = 0; s < staff_numbers_.size(); ++s) {
    const int staff = staff_numbers_[s];
    std::vector<MusicChord>& chords = chords_[s];
    int search = 0;
    size_t cursor = 0;
    for (const double t : start_times_) {
      std::vector<const Note*> group;
      // Steps over the other staff's notes too; otherwise the cursor would stop at them and miss
      // all later starts.
      while (cursor < score_notes.size() && score_notes[cursor]->start_ == t) {
        if (score_notes[cursor]->staff_ == staff) {
          group.push_back(score_notes[cursor]);
        }
        ++cursor;
      }
      if (group.empty()) {
        continue;
      }
      std::stable_sort(group.begin(), group.end(), SortByPitch);
      // Start times rise, so the search goes on from the previous chord's slot. The strict
      // comparison gives a tie to the earlier slot: with slots at 10.0 and 10.125, a start of
      // 10.0625 stays on the first.
      int j = search;
      while (j + 1 < slot_count &&
             std::fabs(grid_[j + 1].start_ - t) < std::fabs(grid_[j].start_ - t)) {
        ++j;
      }
      // Two starts nearest the same slot become one chord, which keeps the earlier start time.
      if (!chords.empty() && chords.back().start_slot_ == j) {
        chords.back().notes_.insert(chords.back().notes_.end(), group.begin(), group.end());
      } else {
        MusicChord chord;
        chord.start_slot_ = j;
        chord.start_time_ = t;
        chord.notes_ = std::move(group);
        chords.push_back(std::move(chord));
      }
      search = j;
    }

    int running = 0;
    for (size_t c = 0; c + 1 < chords.size(); ++c) {
      MusicChord& chord = chords[c];
      const MusicChord& next = chords[c + 1];
      const int bar = BarOf(chord.start_slot_);
      // Chords at slots 0 and 4 of one bar make the first end at slot 3. Neighbouring chords have
      // different slots, so the end does not fall before the start.
      if (BarOf(next.start_slot_) == bar) {
        chord.end_slot_ = next.start_slot_ - 1;
        chord.end_time_ = next.start_time_;
      } else {
        // The chord ends with its own bar; the next bar begins with the next chord or rests.
        running = std::max(running, chord.start_slot_);
        // In bars of 16 slots, a chord at slot 12 followed by one at slot 20 ends at 15, and slots
        // 16 to 19 become rests. running carries over between chords, so the grid is not rescanned
        // from its start.
        while (running + 1 < slot_count && grid_[running + 1].bar_ <= bar) {
          ++running;
        }
        chord.end_slot_ = running;
        chord.end_time_ = grid_[running].start_ + grid_[running].length_;
      }
    }
    if (!chords.empty()) {
      MusicChord& last = chords.back();
      // Another staff may have later notes, so this can reach over several bars; no other chord of
      // the staff crosses a bar line.
      last.end_slot_ = slot_count - 1;
      last.end_time_ = grid_.back().start_ + grid_.back().length_;
    }
  }
  SetTriplets();
}

void SheetMusic::SetTriplets() {
  const int d = divisions_per_quarter_;
  // Plain note values a chord is weighed against: 24, 12 and 6 divisions at 24 per quarter.
  const double references[] = {static_cast<double>(d), static_cast<double>(d / 2),
                               static_cast<double>(d / 4)};
  for (std::vector<MusicChord>& chords : chords_) {
    for (size_t type = 0; type < triplet_types_.size(); ++type) {
      const double target = triplet_types_[type].divisions;
      std::vector<bool> candidate(chords.size(), false);
      for (size_t c = 0; c < chords.size(); ++c) {
        const MusicChord& chord = chords[c];
        // Played length in divisions. At 0.125 s a slot, 0.1875 s measures 0.1875 * 6 / 0.125 = 9,
        // which is 1 from the eighth triplet's 8 and 3 from the nearest plain value, so the chord
        // is a candidate. A length of 10 is 2 from both 8 and 12 and is not.
        const double real = (chord.end_time_ - chord.start_time_) * kDivisionsPerSlot /
                            grid_[chord.start_slot_].length_;
        const double deviation = std::fabs(real - target);
        double nearest_other = 9999999.0;
        for (const double reference : references) {
          nearest_other = std::min(nearest_other, std::fabs(real - reference));
        }
        candidate[c] = deviation <= 2.0 && deviation < nearest_other;
      }
      if (chords.size() < 3) {
        continue;
      }
      auto covered = [this](const MusicChord& chord) {
        return (grid_[chord.end_slot_].slot_index_ - grid_[chord.start_slot_].slot_index_ + 1) *
               kDivisionsPerSlot;
      };
      for (size_t i = 0; i + 2 < chords.size(); ++i) {
        MusicChord* run[] = {&chords[i], &chords[i + 1], &chords[i + 2]};
        bool ok = true;
        int total = 0;
        const int bar = BarOf(run[0]->start_slot_);
        for (size_t k = 0; k < 3; ++k) {
          // A chord already in a triplet run is not taken into a second one.
          ok = ok && candidate[i + k] && run[k]->triplet_type_ < 0 &&
               BarOf(run[k]->start_slot_) == bar;
          total += covered(*run[k]);
        }
        // The three must cover exactly what their triplet values replace, or the bar would change
        // length. Chords of 1, 2 and 1 slots cover 6 + 12 + 6 = 24 divisions, the same as three
        // eighth triplets of 8.
        if (ok && total == 3 * triplet_types_[type].divisions) {
          for (int k = 0; k < 3; ++k) {
            run[k]->triplet_type_ = static_cast<int>(type);
            run[k]->triplet_index_ = k;
          }
        }
      }
    }
  }
}

void SheetMusic::FillMeasures(const TranscriptionJob& job, xml::Part* part) {
  const std::vector<xml::Measure*> bars = part->measures();
  for (size_t s = 0; s < staff_numbers_.size(); ++s) {
    const int staff = staff_numbers_[s];
    const std::vector<MusicChord>& chords = chords_[s];
    int key = 0;
    size_t index = 0;
    for (size_t b = 0; b < bars.size(); ++b) {
      xml::Measure* bar = bars[b];
      const int bar_number = static_cast<int>(b) + 1;
      if (bar->attributes() != nullptr && bar->attributes()->key_shown()) {
        // Stays in force until a later bar shows another key. It is the shifted key as printed, so
        // note spelling agrees with the signature.
        key = bar->attributes()->key_.fifths_;
      }
      const int length = bar_lengths_[b];
      int position = 0;
      // index is kept from bar to bar: a chord that goes on is met again in the next one.
      while (index < chords.size()) {
        const MusicChord& chord = chords[index];
        const int start_bar = BarOf(chord.start_slot_);
        const int end_bar = BarOf(chord.end_slot_);
        if (start_bar > bar_number) {
          break;
        }
        if (end_bar < bar_number || chord.notes_.empty()) {
          ++index;
          continue;
        }
        // Clips the chord to this bar. In bars of 16 slots, a chord from slot 8 to the end of the
        // next bar gives slots 8 to 15 here and 0 to 15 there, joined by ties.
        const bool began_before = start_bar < bar_number;
        const int first = began_before ? 0 : grid_[chord.start_slot_].slot_index_;
        const bool goes_on = end_bar > bar_number;
        const int last = goes_on ? length - 1 : grid_[chord.end_slot_].slot_index_;
        InsertRests(first - position, bar, staff, staff);
        InsertNotes(chord, last - first + 1, staff, staff, began_before, goes_on, key, bar);
        position = last + 1;
        if (goes_on) {
          break;
        }
        ++index;
      }
      InsertRests(length - position, bar, staff, staff);
      // Moves the MusicXML time position back to the bar's start for the next staff; after the
      // last staff nothing follows that would need it.
      if (staff != staff_numbers_.back()) {
        bar->AddBackup(std::make_unique<xml::Backup>(length * kDivisionsPerSlot));
      }
    }
  }
}

void SheetMusic::InsertRests(int slot_count, xml::Measure* bar, int staff, int voice) {
  // Zero is usual: a chord that starts right after the previous one leaves no gap.
  if (slot_count <= 0) {
    return;
  }
  std::vector<NoteType> pieces;
  // Rests are built without dots: 3 slots are 18 divisions at 24 per quarter and become an eighth
  // and a 16th.
  FrameBreakdown(slot_count * kDivisionsPerSlot, true, &pieces);
  for (const NoteType& piece : pieces) {
    auto note = std::make_unique<xml::XmlNote>();
    note->rest_.SetEnabled(true);
    note->pitch_.SetEnabled(false);
    note->duration_ = piece.divisions;
    note->type_ = piece.name;
    note->dot_.SetEnabled(piece.dotted);
    note->staff_ = staff;
    note->voice_ = voice;
    bar->AddNote(std::move(note));
  }
}

void SheetMusic::InsertNotes(const MusicChord& chord, int slot_count, int staff, int voice,
                             bool tie_stop, bool tie_start, int key_fifths, xml::Measure* bar) {
  std::vector<NoteType> pieces;
  const bool triplet = chord.triplet_type_ >= 0;
  if (triplet) {
    // A triplet chord is one triplet value whatever its slot count.
    pieces.push_back(triplet_types_[chord.triplet_type_]);
  } else {
    // At 24 divisions per quarter, 5 slots are 30 divisions and become a quarter of 24 and a 16th
    // of 6.
    FrameBreakdown(slot_count * kDivisionsPerSlot, false, &pieces);
  }
  for (size_t p = 0; p < pieces.size(); ++p) {
    const NoteType& piece = pieces[p];
    // Ties join the pieces of a split chord as well as its parts on both sides of a bar line.
    const bool tie_forward = p + 1 < pieces.size() || tie_start;
    const bool tie_backward = p > 0 || tie_stop;
    for (size_t n = 0; n < chord.notes_.size(); ++n) {
      const Note& source = *chord.notes_[n];
      const NoteName& name = key_names_.KeyName(source.score_key_, key_fifths);
      auto note = std::make_unique<xml::XmlNote>();
      note->duration_ = piece.divisions;
      note->type_ = piece.name;
      note->dot_.SetEnabled(piece.dotted);
      note->staff_ = staff;
      note->voice_ = voice;
      note->pitch_.step_ = name.step;
      note->pitch_.alter_.SetEnabled(true);
      note->pitch_.alter_.value_ = name.alter;
      // Index 0 is A0 and octave numbers change at C, three keys higher: index 39, middle C, gives
      // 48 / 12 = 4.
      note->pitch_.octave_ = (source.score_key_ + 9) / kOctave + name.octave_shift;
      if (triplet) {
        note->time_modification_.SetEnabled(true);
        // The middle chord carries the time modification but no start or stop mark.
        if (chord.triplet_index_ == 0 || chord.triplet_index_ == 2) {
          note->notations_.SetEnabled(true);
          note->notations_.tuplet_.SetEnabled(true);
          note->notations_.tuplet_.type_ =
              chord.triplet_index_ == 0 ? QStringLiteral("start") : QStringLiteral("stop");
        }
      }
      // MusicXML places a note marked as chord at the onset of the note before it, so the first
      // one stays unmarked.
      note->chord_.SetEnabled(n > 0);
      // In MusicXML the tie stands for the sound and the tied notation for the printed curve, so
      // both are set.
      if (tie_forward) {
        note->tie_start_.SetEnabled(true);
        note->notations_.tied_start_.SetEnabled(true);
        note->notations_.SetEnabled(true);
      }
      if (tie_backward) {
        note->tie_stop_.SetEnabled(true);
        note->notations_.tied_stop_.SetEnabled(true);
        note->notations_.SetEnabled(true);
      }
      bar->AddNote(std::move(note));
    }
  }
}

void SheetMusic::FrameBreakdown(int divisions, bool no_dotted, std::vector<NoteType>* out) const {
  int remaining = divisions;
  for (const NoteType& type : note_types_) {
    if (remaining <= 0) {
      break;
    }
    // A value of 0 divisions has to be skipped, as the loop below would not end on it.
    if ((no_dotted && type.dotted) || type.divisions <= 0) {
      continue;
    }
    // A value repeats when needed: 192 divisions at 24 per quarter are two whole notes of 96.
    while (remaining >= type.divisions) {
      out->push_back(type);
      remaining -= type.divisions;
    }
  }
}
