#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Beat.h"
#include "BeatsAnalyzer.h"
#include "Constants.h"
#include "Note.h"
#include "PdfHandoff.h"
#include "SheetMusicOptions.h"
#include "Spectrogram.h"

class FileQueueItem;

// The record of one input file (audio, Standard MIDI file or data file) and of everything
// computed from it. Owned by std::shared_ptr; created and configured on the GUI thread, filled
// on the job worker thread, then read and edited on the GUI thread (see each member).
// Times are seconds on the input file's time axis; key indices 0..87 with A0 = 0.
//
// Flags that one thread sets while another polls them are atomic. Cancellation is one-way:
// cancelled_ and locked_ are set once and never cleared.
class TranscriptionJob : public QObject {
  Q_OBJECT
 public:
  // Notes keyed by (start time in seconds, key index): ordered by time, then key. Producers
  // insert only when the key is absent (emplace), so the first note at a place stays.
  using NoteMap = std::map<std::pair<double, int>, InteractiveNote>;

  TranscriptionJob();
  ~TranscriptionJob() override;

  // Sets locked_ (no further note editing).
  void LockJob();
  // True once the editor has drawn the notes, the pipeline has finished with the job, and the
  // job is neither locked nor cancelled: the worker writes outputs and may recompute the
  // spectrogram until finished_.
  bool NoteEditingAllowed() const;
  // Stores the flag and always emits NewHasUnsavedChanges.
  void SetHasUnsavedChanges(bool value);
  // Appends the Note part of every entry of notes_ in map order; does not clear the list.
  void GetNotes(std::vector<Note>* notes) const;
  // The only ways to change notes_: under notes_mutex_, so that the playback thread, which walks
  // the map under the same lock, never meets it half changed. InsertNote keeps a note already
  // under the same (start, key) and returns false then; EraseNote returns whether there was one.
  // Neither touches a note's graphics item.
  bool InsertNote(const InteractiveNote& note);
  bool EraseNote(const std::pair<double, int>& place);
  // Every note of notes_ in map order with false, then every candidate in list order with true.
  std::vector<std::pair<Note, bool>> GetNotesCandidates() const;
  // The non-empty output paths: MusicXML, data file, MIDI, spectrogram CSV, PDF, then the
  // three further CSV paths.
  std::vector<QString> SaveFilenames() const;
  // By the input file's extension, in any case: ".mid"/".midi", ".icdt".
  bool IsMidiInput() const;
  bool IsIcdtInput() const;

 public slots:
  // From any thread. The first call sets cancelled_ and locked_, releases a waiting PDF
  // hand-off and emits Cancelled(this) on the calling thread; later calls do nothing.
  void Cancel();

 signals:
  void Cancelled(TranscriptionJob* job);
  void NewHasUnsavedChanges();

 public:
  // The job's row in the main window's file queue: non-owning, GUI thread only.
  FileQueueItem* queue_item_ = nullptr;
  bool find_notes_ = true;
  bool full_song_ = true;  // false: only start_time_ .. stop_time_
  bool print_audio_length_ = false;
  bool quit_when_done_ = false;
  bool from_command_line_ = false;
  double freq_resolution_ = Constants::kNeuralNetFrequenciesPerNote;  // bins per semitone
  int time_step_ = Constants::kNeuralNetTimeStepMs;                   // milliseconds
  double start_time_ = 0.0;                                           // seconds
  double stop_time_ = 0.0;                                            // seconds
  int thread_count_ = 1;
  SheetMusicOptions sheet_music_options_;
  bool icdt_compact_ = false;
  bool icdt_mono_audio_ = false;
  std::string version_;  // program version that created the job, "4.1.4"
  std::atomic<bool> audio_loaded_{false};
  std::atomic<bool> audio_length_printed_{false};  // a length request answered with a length
  std::atomic<bool> spectrogram_loaded_{false};
  std::atomic<bool> beats_loaded_{false};
  std::atomic<bool> notes_loaded_{false};
  std::atomic<bool> notes_drawn_{false};
  std::atomic<bool> finished_{false};
  QString input_filename_;
  QString musicxml_filename_;  // empty: no such output
  QString icdt_filename_;
  QString midi_filename_;
  QString spectrogram_csv_filename_;
  QString pdf_filename_;
  QString notes_csv_filename_;
  QString training_csv_filename_;
  QString extra_csv_filename_;
  // The data file the job was read from, or the file last saved through the save-as dialog
  // (which overwrites it without asking).
  QString current_file_path_;
  double start_ms_ = 0.0;  // milliseconds since the epoch when processing started
  double end_ms_ = 0.0;    // ... and when it finished
  QString audio_title_;
  QString audio_filename_;
  QString title_;
  std::vector<std::vector<float>> channels_;  // [channel][sample], 16-bit range
  std::vector<float> mono_;                   // mean of the channels
  double sample_rate_ = 0.0;                  // Hz
  double duration_ = 0.0;                     // seconds
  int frame_count_ = 0;                       // samples per channel
  int min_available_mb_ = -1;
  int total_memory_mb_ = -1;
  std::vector<Beat> beats_;  // in time order
  // Points into beats_: call beats_analyzer_.Set(beats_) after every change of the list.
  BeatsAnalyzer beats_analyzer_;
  // First and last measure of the score last built (written by the score builder); measures
  // before the first one show no number.
  int first_score_measure_ = 0;
  int last_score_measure_ = 0;
  int beat_move_count_ = 0;  // finished editor drags that moved a beat
  int channel_count_ = 0;
  Spectrogram preview_spectrogram_;
  Spectrogram q_map_;                              // local filter Q per band and 100 ms
  Spectrogram spectrogram_;                        // the main spectrogram
  std::vector<Spectrogram> channel_spectrograms_;  // one per audio channel
  // The main spectrogram recomputed at the job's own resolution for display, when it asked for a
  // finer one than note finding uses. A new object, so that a window drawing spectrogram_ is
  // never read from while it is rewritten; set on the worker before it is announced, then only
  // read. Empty otherwise.
  std::shared_ptr<const Spectrogram> display_spectrogram_;
  // The spectrograms offered for display, pointing into this job.
  std::vector<Spectrogram*> spectrograms_;
  std::vector<double> edit_times_;       // seconds, ascending: where notes snap
  std::vector<double> indicator_times_;  // seconds: the onset times
  double volume_scale_ = 1.0;            // factor on estimated note velocities
  std::vector<int> window_starts_;       // first frame of every note-network window
  std::vector<InteractiveNote> candidates_;
  std::vector<Note> note_list_;           // the notes as found or read, before notes_
  std::vector<double> note_start_times_;  // distinct start times of note_list_, ascending
  // Written only through InsertNote and EraseNote. A thread that alone writes the map at the time
  // (the worker while it finds or reads notes, the GUI thread once the job is finished) reads it
  // without the lock; every other reader walks it under notes_mutex_.
  NoteMap notes_;
  std::mutex notes_mutex_;
  bool fixed_velocity_ = false;  // MIDI export with velocity_ for every note
  int velocity_ = 64;
  // The PDF hand-off: armed by the thread that asks for the PDF, completed by the GUI thread.
  PdfHandoff mutex_;
  std::atomic<bool> locked_{false};
  std::atomic<bool> has_unsaved_changes_{false};
  std::atomic<bool> cancelled_{false};
};

Q_DECLARE_METATYPE(std::shared_ptr<TranscriptionJob>)
