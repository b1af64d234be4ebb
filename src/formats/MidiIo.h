#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "MidiFile.h"
#include "core/Messages.h"
#include "core/TranscriptionJob.h"

// A job's score as a Standard MIDI File, and a Standard MIDI File as a job's notes.
//
// Export writes the quantised chords of the score builder, not the measured note times, so the
// MIDI file and the sheet music agree note for note: a tempo map on track 0 (a time signature
// where it changes, a tempo event on every beat), then one track per staff, all notes on the
// first MIDI channel. MIDI note number = score key index (after key shift and range folding) +
// 21. Import reads the note-ons of every track except the percussion channel (nibble 9).
//
// A stack object for one call on the caller's thread; failures are reported through Message.
class MidiIo : public QObject {
  Q_OBJECT
 public:
  // The export in memory: builds the job's score (which sets its first and last score
  // measure). Ticks per quarter = SheetMusic::TicksPerQuarter(job).
  static MidiFile BuildMidiFile(TranscriptionJob* job);
  // Writes BuildMidiFile to the job's midi_filename_, creating missing folders; a cancelled job
  // writes nothing. A failed write emits Message(kFileWriteError, path). True when written.
  bool SaveMidiFile(TranscriptionJob* job);

  // Puts the job's note map, as piano sound, into a zeroed buffer of the job's frame_count_
  // 16-bit samples at the job's sample_rate_ (one channel). False when the piano samples could
  // not be read, with `failure` saying which and where they were looked for.
  using NoteRenderer =
      std::function<bool(TranscriptionJob* job, std::vector<int16_t>* buffer, QString* failure)>;
  // Reads the job's input_filename_ into its notes and edit times and a rendering of the notes
  // at `sample_rate` Hz as its audio (one channel, 0.1 s after the last note), cropped to the
  // job's processing region. Notes outside the region are dropped; a job that does not find
  // notes keeps only the audio. Each failure cancels the job with its message followed by a
  // blank and the file's path: a file that cannot be opened (message 23), a damaged file or one
  // whose rendering would not fit in memory (message 4), a file without notes
  // (kMidiWithoutNotes); and so do samples the renderer could not read (kPianoSamplesMissing,
  // with the renderer's text) and audio too short for the analysis. True when the job has its
  // audio.
  bool LoadMidi(const NoteRenderer& render, int sample_rate, TranscriptionJob* job);
  // The same with the piano: each note's sample (files piano_key_prefix + key + ".wav") at
  // velocity x 0.5 / 127 from the note's start, through a temporary playback engine. Every
  // sample that a note needs must load; `searched_folders` are named when one does not.
  bool LoadMidi(const QString& piano_key_prefix, const QStringList& searched_folders,
                int sample_rate, TranscriptionJob* job);

  // The accepted note-ons of a read file (after doTimeAnalysis and linkNotePairs) inserted into
  // `notes` under (start, key index), moved so that the earliest starts at 0 s; a second note at
  // the same place is dropped. Key numbers 21..108 (key index 0..87). Returns the length in
  // seconds that the rendering needs: latest end + 0.1 s after moving (0.1 s without notes).
  static double ReadNotes(const MidiFile& file, TranscriptionJob::NoteMap* notes);
  // Frames of a rendering of `seconds` at `sample_rate`, trunc(seconds x rate + 0.5), in 64
  // bits; -1 when that is more than a job's frame count holds or than the memory available for
  // its samples.
  static int64_t RenderedFrameCount(double seconds, int sample_rate);

 signals:
  void Message(Messages::Message message, QString additional = QString());
};
