#pragma once

#include <QAudioDecoder>
#include <QObject>
#include <QString>
#include <cstdint>

#include "AudioDecoder.h"
#include "Messages.h"

class BackgroundDone;
class TranscriptionJob;

// Turns a job's input audio file into its sample data: decodes the file, scales the samples to
// the 16-bit range, reduces rates above 22050 Hz by an integer factor, crops to the job's
// processing region and builds the mono mix. Also answers the command line's length request.
//
// The pipeline runs Run() on a temporary thread through RunInBackground and waits; the readers
// of MIDI and data files call the sample operations directly on their own thread.
class Audio : public QObject {
  Q_OBJECT
 public:
  explicit Audio(TranscriptionJob* job);

  // The whole decoding (on the temporary thread). Always ends through Finish(), so `done` is
  // released exactly once; failures are reported with Message and cancel the job.
  void Run(BackgroundDone* done);
  // Prints the length line when the job asks for it (then cancels the job: a length request
  // processes nothing further), then releases the waiting caller.
  void Finish();
  // Reports a decoder failure with its message (naming the file), cancels the job and finishes.
  void DecoderError(QAudioDecoder::Error error, AudioDecoder::Problem problem);
  // Warns of the damage the decoder met; the job goes on with what was read.
  void ReportDamage(const AudioDecoder& decoder);

  // Answers a length request: prints "AUDIO_LENGTH=" with the job's duration_ in whole
  // milliseconds (-1 when the job is cancelled) and " ms" on standard output, then cancels the
  // job, which has nothing further to do.
  static void PrintLength(TranscriptionJob* job);
  // Rate reduction and cropping to the job's region, in one pass over the frames kept; sets
  // duration_, start_time_, stop_time_.
  // A command-line region that starts at or after the end of the audio, or ends after it, is
  // reported and cancels the job.
  void ApplyProcessingRegion();
  // DownsampleAudio with the factor trunc(rate / 22050 + 0.5) when the rate exceeds 22050 Hz.
  void DownsampleIfNeeded();
  // Divides the rate by `factor` (>= 1): each output sample is the mean of the first two input
  // samples of its group of `factor`. With factor 1 the last sample, which has no successor,
  // is kept as it is.
  void DownsampleAudio(int factor);
  // The mono mix (mean of the channels); cancels the job with message 14 below 4 samples.
  void SetMonoData();
  // The job's mono_ made anew as the mean of its first channel_count_ channels, frame_count_
  // samples long.
  static void MixChannels(TranscriptionJob* job);

 signals:
  void Message(Messages::Message message, QString additional = QString());

 private:
  // False, with the message sent and the job cancelled, when the region does not lie within
  // the audio's duration_.
  bool RegionFits();
  void Decode();
  // Decoded samples, interleaved, that become the job's channels once scaled by `gain`.
  struct Interleaved {
    const float* samples;
    int channels;
    double gain;
  };
  // ApplyProcessingRegion reading the held audio from `source` when set, else from the job.
  void ApplyProcessingRegion(const Interleaved* source);
  // The rate reduction's factor, trunc(rate / 22050 + 0.5), or 0 when the rate does not exceed
  // 22050 Hz.
  int ReductionFactor() const;
  // Keeps `count` frames of the held audio from frame `from` at the reduced rate, reducing the
  // rate by `factor` (0: not at all) in groups that start `skip` frames into the held audio,
  // which `source` holds when set (the job's channels are then empty until filled).
  void KeepFrames(int factor, int skip, long long from, long long count, const Interleaved* source);

  int target_sample_rate_ = 22050;  // Hz
  TranscriptionJob* job_;
  int default_channel_count_ = 2;
  BackgroundDone* done_ = nullptr;
  // The frame of the audio that the job's first held frame is, at the current rate, and the
  // frames of the whole audio (-1: the job holds them all).
  int64_t held_from_ = 0;
  int64_t file_frames_ = -1;
};
