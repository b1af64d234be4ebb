#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/JobTasks.h"
#include "core/Messages.h"
#include "core/Note.h"
#include "nn/Tensor.h"

class AllInWindowNet;
class Spectrogram;
class TranscriptionJob;

// Note finding: cuts a job's main spectrogram (4 bins per semitone, 352 bins, 10 ms frames)
// into windows of 720 frames, scores every window with the note network, and turns the scores
// into candidate notes (score >= 0.02), velocities, edit times and notes (score >= 0.5).
//
// Window geometry: windows start at frame -84 and follow every 552 frames; output column j
// (0..137) of the window starting at frame s stands for frame s + 86 + 4j, so the windows
// together cover frames 2, 6, 10, ... without gap or overlap.
//
// One object serves one job; GetNotes runs once per job, on a job without candidates or notes.
class Notes : public QObject {
  Q_OBJECT
 public:
  // One note-network instance: a (1, 352, 720) spectrogram window in, a (1, 88, 138) tensor
  // of scores in 0..1 out (row = key index, column = 4-frame step). An instance serves one
  // call at a time.
  using Network = std::function<Tensor(const Tensor&)>;
  // Makes one instance; GetNotes calls it once per worker thread before the parallel run.
  using NetworkFactory = std::function<Network()>;

  // With the program's note network, AllInWindowNet(720, 12, 7, 7) over the process-wide
  // weights, which must be filled before GetNotes.
  Notes();
  // With another scorer (tests, or a caller that supplies the scores itself).
  explicit Notes(NetworkFactory factory);

  // The whole note finding for the job; nothing when it is already cancelled. A cancellation
  // during the run stops the windows not yet started; the later steps use what was found.
  void GetNotes(TranscriptionJob* job);
  // Window start frames of job_ into its window_starts_: -84, 468, ... while below the frame
  // count (always at least one window).
  void CalculateNoteFrames();
  // One window on the worker's own network, its candidates appended to job_. Work function of
  // the parallel run.
  void GetNoteGroupCandidates(int window, int worker);
  // Network input of a window: shape (1, 352, 720), [0][bin][column] = main spectrogram
  // amplitude at [bin][window start + column]; columns outside the spectrogram are 0.
  Tensor GetInput(int window) const;
  // Candidates from a network output ([0][key][column], 88 rows) of a window, appended to
  // job_->candidates_ in one piece, by column then key.
  void AddCandidatesFromNetOutput(const std::vector<std::vector<std::vector<float>>>& output,
                                  int window);
  // Edit times of job_: the distinct candidate start times, ascending, then subdivided.
  void SetNoteEditTimes();
  // Removes near-duplicates from job_->candidates_ (ordered by key, then time): of two
  // candidates of one key at most 0.13 s apart the higher score stays (on a tie the one being
  // examined). Every remaining candidate is examined in turn.
  void RemoveDuplicateCandidates();
  // Velocity of every candidate of job_; when the loudest exceeds 127 all are scaled so that
  // it becomes 127, and job_->volume_scale_ keeps the factor.
  void EstimateNoteVolumes();

  // Completes the job's edit times (seconds, ascending): an empty list gets start_time_, a
  // single time gets stop_time_ after it (when stop_time_ is later); then every gap longer than
  // 0.08 s is split into the smallest power of two of equal parts of at most 0.08 s. The given
  // times stay exact. Works on the job argument only.
  static void CreateAdditionalEditTimes(TranscriptionJob* job);

  int window_frames_ = 720;          // input columns per window
  int window_bins_ = 352;            // input rows: 88 keys x 4 bins per semitone
  int frames_per_unit_ = 12;         // an output column covers frames_per_unit_ / 3 = 4 frames
  int context_before_ = 7;           // units at the start of a window without output
  int context_after_ = 7;            // units at the end of a window without output
  TranscriptionJob* job_ = nullptr;  // the job of the running GetNotes; null at its end
  QMutex candidates_mutex_;          // guards job_->candidates_ during the parallel run
  std::vector<Network> nets_;        // one per worker thread, alive only during the run

 public slots:
  // Progress of the parallel run, in windows.
  void MultithreadUpdate(int finished);

 signals:
  void ProgressUpdate(TranscriptionJob* job, JobTasks::Tasks task, int finished, int count);
  // Message 42 when a window runs out of memory (relayed from the parallel runner).
  void Message(Messages::Message message, QString additional = QString());

 private:
  // Frame of output column j in a window starting at frame s.
  int ColumnFrame(int s, int j) const;

  NetworkFactory network_factory_;
  std::shared_ptr<AllInWindowNet> prototype_;  // the default factory's, during a run
};

// Velocity (MIDI units, 32 for silence, above 127 for very loud notes) of a note from the
// largest amplitude in the bins nearest to its frequency and to twice its frequency, over the
// 15 frames from its start. Frames outside the spectrogram are not read: a note wholly outside
// gets 32.
int EstimateNoteVolume(const Note& note, const Spectrogram& spectrogram);

// Strict less-than comparators on notes.
bool sort_inote_by_key_idx(const InteractiveNote& a, const InteractiveNote& b);  // by key_
bool sort_by_key_idx(const Note& a, const Note& b);                              // by key_
bool SortNotesByStartTimeAndKey(const Note& a, const Note& b);  // by start_, then key_
bool sort_by_score(const Note& a, const Note& b);               // by score_, ascending

// The note network runs on the processor only.
bool CudaIsAvailable();
