#pragma once

#include <QAudio>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "AudioSink.h"
#include "Messages.h"
#include "PianoKeyLoader.h"

class QBuffer;
class TranscriptionJob;

// Plays the current job's audio at a quarter to full speed without changing its pitch (a phase
// vocoder locked to spectral peaks), mixed with the job's notes played on the sampled piano, and
// reports the playing position. Lives on the playback thread; the main window drives it through
// queued connections and writes the atomic settings directly. Also renders notes into audio
// (MIDI input) and sounds single keys.
//
// Times are seconds on the job's time axis; positions are sample indices per channel.
class PlaybackManager : public QObject {
  Q_OBJECT
 public:
  enum State { kStopped = 0, kPlaying = 1, kPaused = 2 };

  // `piano_key_prefix`: sample k (0-87) is this prefix + k + ".wav". `sink_factory` opens the
  // audio output; by default the system's default device through Qt Multimedia.
  explicit PlaybackManager(const QString& piano_key_prefix, AudioSinkFactory sink_factory = {});
  ~PlaybackManager() override;

  // Mixes every note of the job's note map that sounds within `buffer` (interleaved 16-bit
  // frames of the job's channel count, the first being frame `start_frame` of the job) with its
  // key's piano sample at velocity × `volume` / 127, limited to ±32767. Each note's
  // playback_cursor_ carries it on to the next buffer; a note starting before the buffer is
  // only continued (cursor > 0) and only within a second of its start. Loads keys on demand.
  void AddNotesToAudio(int start_frame, double volume, TranscriptionJob* job,
                       std::vector<short>* buffer);
  // One hop of playback output: hop_size_ frames appended to data_.
  void AddStretchedData();
  // Releases the output objects and the produced audio; keeps phases, time map and samples.
  void ClearInternals();

 public slots:
  void Play(double start, double stop);  // seconds
  void Stop();
  void TogglePause();
  void Close();
  void SetCurrentJob(std::shared_ptr<TranscriptionJob> job);
  // From the GUI thread, without the lock: the key's file through the sound-effect player.
  void PlayNote(int key);
  void OnNotify();
  void OnStateChanged(QAudio::State state);
  void FillBuffer();

 signals:
  void PositionChanged(qlonglong position_ms, qlonglong stop_time_ms, double playback_rate);
  void PlaybackStopped();
  void Message(Messages::Message message, QString addition = QString());

 public:
  // Settings, written by the main window at any time and read afresh by every hop.
  std::atomic<double> playback_rate_{1.0};  // 0.25 to 1.0
  std::atomic<double> volume_{1.0};         // 0 to 1
  std::atomic<bool> loop_{false};
  std::atomic<bool> play_audio_{true};
  std::atomic<bool> play_notes_{true};
  std::atomic<int> state_{kStopped};

  // Guards the state, the job, the output, the buffers, phases, positions and the time map.
  std::recursive_mutex mutex_;
  std::shared_ptr<TranscriptionJob> job_;
  AudioSink* audio_output_ = nullptr;           // child of the manager while playing
  std::vector<std::vector<int>> accumulators_;  // [channel][fft_size_] overlap-add sums
  int read_position_ = 0;                       // source sample of the next analysis frame
  int stop_position_ = 0;                       // last source sample of the range
  int hops_done_ = 0;                           // hops produced since Play
  QByteArray data_;            // every interleaved 16-bit sample produced since Play
  QBuffer* buffer_ = nullptr;  // reads data_ for the output
  int notify_interval_ms_ = 200;
  double lead_time_ = 0.5;  // seconds produced ahead of what the device has played
  const double pi_;
  const double two_pi_;
  const int fft_size_ = 4096;  // analysis frame and FFT length
  const int hop_size_ = 2048;  // output frames per hop
  std::vector<float> window_;  // periodic Hann of fft_size_
  double start_time_ = 0.0;
  double stop_time_ = 0.0;
  std::vector<std::vector<double>> analysis_phases_;   // [channel][bin] of the last input frame
  std::vector<std::vector<double>> synthesis_phases_;  // [channel][bin] of the last output frame
  // (output frames produced, source time in seconds), oldest first.
  std::vector<std::pair<int, double>> time_map_;
  PianoKeyLoader piano_keys_;
  QString piano_key_prefix_;
  std::atomic<double> note_volume_{1.0};  // 0 to 1
  // Parent of the sounding keys' players. Not a child, so it stays on the GUI thread that makes
  // them when the manager moves to its thread; a key still sounding goes with the manager
  // instead of outliving the application and the audio service it plays through.
  QObject note_effects_;

 private:
  bool RangeProduced() const;

  AudioSinkFactory sink_factory_;
};
