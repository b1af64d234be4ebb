#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "MusicChord.h"
#include "MusicPosition.h"
#include "NoteType.h"
#include "analysis/KeyNoteNames.h"
#include "core/Messages.h"
#include "core/Note.h"
#include "xml/ScorePartwise.h"

class TranscriptionJob;

// The score builder: turns one job's notes and beat grid into a MusicXML 3.0 partwise piano
// score (part "P1", one or two staves), bars laid over the job's measures, notes quantised to
// a grid of slot_count per beat. Also gives the MIDI export the quantised chords.
//
// One object per save: every GetScore rebuilds all members from the job. Reads the job's notes,
// beats and sheet-music options, and writes only first_score_measure_ and last_score_measure_
// of the job (the first and last measure of the job's beat grid that the score shows). The
// job's own notes are left alone: the builder works on copies (score_key_, on_ and staff_).
//
// Key indices 0..87 with A0 = 0; times in seconds; durations in MusicXML divisions, 6 per slot.
class SheetMusic : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDivisionsPerSlot = 6;

  SheetMusic();
  ~SheetMusic() override;

  // Builds the score and writes it as UTF-8 MusicXML to `filename`, or to the job's
  // musicxml_filename_ when empty, creating missing folders. The file is replaced atomically,
  // so a failed save leaves an existing file intact. Returns true when the file was written.
  // A cancelled job, or one without a measure, writes nothing and returns false. A failed
  // write emits Message(kFileWriteError, path). The job's unsaved-changes flag is cleared only
  // after a successful write to its own MusicXML path (not for a copy such as the viewer's).
  bool SaveSheetMusic(TranscriptionJob* job, QString filename = QString());
  // The score as document text: the XML and partwise document type declarations, then the
  // tree. Empty before GetScore.
  QString DocumentText() const;
  // Rebuilds the tables, the score tree, the grid, the chords and the notes.
  void GetScore(TranscriptionJob* job);
  // The chord lists (one per entry of staff_numbers(), treble first) after GetScore.
  const std::vector<std::vector<MusicChord>>& GetChords(TranscriptionJob* job);
  // Divisions per quarter note (smallest_note_divisions x 6): the MIDI ticks per quarter.
  static int TicksPerQuarter(const TranscriptionJob* job);
  // Grid slot_count per beat: trunc(smallest_note_divisions x 4 / beat_type + 0.5), at least 1.
  static int SmallestNotesPerBeat(int beat_type, const TranscriptionJob& job);
  // A new piano score part (the caller owns it).
  std::unique_ptr<xml::ScorePart> piano_score_part() const;
  // Writes `contents` as UTF-8 (no byte-order mark) through a QSaveFile; false when the file
  // cannot be opened, written or committed. Folders are not created here.
  static bool WriteFile(const QString& path, const QString& contents);

  // The steps of GetScore, in the order called by GetMeasures.
  void GetMeasures(TranscriptionJob* job, xml::Part* part);
  void SetStaffCount(const TranscriptionJob& job);
  void SetAdjustedKeyIdxs(const TranscriptionJob& job);
  void SetNoteTimes();
  void CreateGridAndMeasures(TranscriptionJob* job, xml::Part* part);
  void CreateChords(const TranscriptionJob& job);
  void SetTriplets();
  void FillMeasures(const TranscriptionJob& job, xml::Part* part);
  // Rest notes for `slot_count` grid slot_count (nothing for zero or fewer); rests are never
  // dotted.
  void InsertRests(int slot_count, xml::Measure* bar, int staff, int voice);
  // The chord's notes for `slot_count` grid slot_count, value by value and tied between values.
  // tie_stop: the chord began in an earlier bar; tie_start: it goes on past this bar.
  void InsertNotes(const MusicChord& chord, int slot_count, int staff, int voice, bool tie_stop,
                   bool tie_start, int key_fifths, xml::Measure* bar);
  // Cuts a length in divisions into note values, longest first, appending them to out. A
  // remainder smaller than every usable value is dropped.
  void FrameBreakdown(int divisions, bool no_dotted, std::vector<NoteType>* out) const;

  xml::ScorePartwise* score() const { return score_.get(); }
  // The builder's note copies, sorted by start time.
  const std::vector<Note>& notes() const { return notes_; }
  const std::vector<MusicPosition>& grid() const { return grid_; }
  const std::vector<NoteType>& note_types() const { return note_types_; }
  const std::vector<NoteType>& triplet_types() const { return triplet_types_; }
  const std::vector<int>& bar_lengths() const { return bar_lengths_; }  // slot_count per bar
  const std::vector<double>& start_times() const { return start_times_; }
  const std::vector<int>& staff_numbers() const { return staff_numbers_; }
  int staff_count() const { return staff_count_; }
  int divisions_per_quarter() const { return divisions_per_quarter_; }

 signals:
  void Message(Messages::Message message, QString additional = QString());

 private:
  void FillNoteTables();
  // Bar number of a grid slot.
  int BarOf(int slot) const { return grid_[slot].bar_; }

  std::unique_ptr<xml::ScorePartwise> score_;
  QString part_id_ = QStringLiteral("P1");
  std::vector<Note> notes_;
  std::vector<MusicPosition> grid_;
  KeyNoteNames key_names_;
  int divisions_per_quarter_ = 0;
  std::vector<std::vector<MusicChord>> chords_;
  std::vector<double> start_times_;
  int treble_staff_ = 1;
  int bass_staff_ = 2;
  std::vector<NoteType> note_types_;
  std::vector<NoteType> triplet_types_;
  std::vector<int> bar_lengths_;
  int staff_count_ = 2;
  std::vector<int> staff_numbers_;
};
