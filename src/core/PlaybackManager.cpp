/*
 * Turns a range of the job's samples into a slowed or full-speed output stream, one hop at a time.
 * Play checks the job, opens a sink and resets phases, sums and time map. FillBuffer then works
 * out how many hops are due, and AddStretchedData produces each one and mixes in the notes. The
 * sink's notifications drive the rest: OnNotify reports the position and refills, and
 * OnStateChanged ends or loops the range. The shared state is guarded by a recursive mutex,
 * because these methods call one another while holding it.
 */
#include "PlaybackManager.h"

#include <QBuffer>
#include <QSoundEffect>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>

#include "DftPeaks.h"
#include "QtAudioSink.h"
#include "TranscriptionJob.h"
#include "kiss_fftr.h"

namespace {

const double kPi = 3.14159265358979323846;
const double kTwoThirds = 0.6666666666666666;
const double kOneThird = 0.3333333333333333;

struct FftFreer {
  void operator()(kiss_fftr_cfg cfg) const { kiss_fftr_free(cfg); }
};
using FftSetup = std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, FftFreer>;

// The limits are symmetric, so -32768 is not produced, and the fraction is cut toward zero.
// Clamping comes before the conversion because an out-of-range double has no defined value as a
// short.
short Limit16(double value) {
  return short(std::trunc(std::clamp(value, -32767.0, 32767.0)));
}

}  // namespace

PlaybackManager::PlaybackManager(const QString& piano_key_prefix, AudioSinkFactory sink_factory)
    : pi_(kPi),
      two_pi_(2 * kPi),
      piano_keys_(piano_key_prefix.toStdString()),
      piano_key_prefix_(piano_key_prefix),
      sink_factory_(sink_factory ? std::move(sink_factory)
                                 : AudioSinkFactory(QtAudioSink::Create)) {
  window_.resize(fft_size_);
  // Dividing by fft_size_ and not by fft_size_ - 1 makes two windows half a frame apart add up to
  // exactly 1. Entries 1024 and 3072 are both 0.5, for example, so overlapped frames keep an even
  // level.
  for (int i = 0; i < fft_size_; ++i)
    window_[i] = float((1.0 - std::cos(two_pi_ * i / fft_size_)) / 2.0);
  ClearInternals();
}

PlaybackManager::~PlaybackManager() {
  Close();
  // Nothing may call back into a half-destroyed manager.
  if (audio_output_)
    audio_output_->disconnect(this);
  // The buffer is created without a parent, so nothing else would free it here. After a normal
  // Stop the pointer is already null and the delete does nothing.
  delete buffer_;
}

void PlaybackManager::ClearInternals() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // deleteLater and not delete, because this can run inside a slot that the output itself has
  // called, as when OnNotify stops playback.
  if (audio_output_)
    audio_output_->deleteLater();
  if (buffer_)
    buffer_->deleteLater();
  audio_output_ = nullptr;
  buffer_ = nullptr;
  data_.clear();
}

void PlaybackManager::Stop() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (state_ == kStopped)
    return;
  // The state changes before the output is stopped. If the sink reports a state change from inside
  // its Stop, OnStateChanged then no longer sees kPlaying and can't start the loop again.
  state_ = kStopped;
  if (audio_output_)
    audio_output_->Stop();
  ClearInternals();
}

void PlaybackManager::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Stop();
  job_.reset();
}

void PlaybackManager::SetCurrentJob(std::shared_ptr<TranscriptionJob> job) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ClearInternals();
  job_ = std::move(job);
}

void PlaybackManager::TogglePause() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (state_ == kPlaying) {
    state_ = kPaused;
    if (audio_output_)
      audio_output_->Suspend();
  } else if (state_ == kPaused) {
    state_ = kPlaying;
    if (audio_output_)
      audio_output_->Resume();
  }
}

void PlaybackManager::Play(double start, double stop) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // channels_ must hold at least channel_count_ entries, since the loops here and in
  // AddStretchedData index it up to that count.
  if (!job_ || !job_->audio_loaded_ || job_->cancelled_ || job_->sample_rate_ <= 0 ||
      job_->channel_count_ < 1 || int(job_->channels_.size()) < job_->channel_count_)
    return;
  Stop();
  state_ = kPlaying;
  start_time_ = start;
  stop_time_ = stop;
  hops_done_ = 0;
  const double rate = job_->sample_rate_;
  // Seconds become the nearest sample index, and a start before the audio becomes 0. With the job
  // starting at 1.0 s and 44100 Hz, a start of 1.5 s gives 22050.
  read_position_ = std::max(0, int(std::trunc((start - job_->start_time_) * rate + 0.5)));
  stop_position_ = int(std::trunc((stop - job_->start_time_) * rate + 0.5));
  // The last sample there is in every channel.
  int frames = job_->frame_count_;
  for (int c = 0; c < job_->channel_count_; ++c)
    frames = std::min(frames, int(job_->channels_[c].size()));
  // stop_position_ is inclusive, so the last valid value is frames - 1.
  if (stop_position_ >= frames)
    stop_position_ = frames - 1;
  time_map_.clear();
  time_map_.emplace_back(0, read_position_ / rate + job_->start_time_);
  // A range shorter than one analysis frame can't produce a hop. Stop puts the state back to
  // kStopped before the return.
  if (stop_position_ + 1 - read_position_ < fft_size_) {
    Stop();
    return;
  }

  QAudioFormat format;
  format.setSampleRate(int(rate));
  format.setChannelCount(job_->channel_count_);
  format.setSampleSize(16);
  format.setCodec(QStringLiteral("audio/pcm"));
  format.setByteOrder(QAudioFormat::LittleEndian);
  format.setSampleType(QAudioFormat::SignedInt);
  AudioSink* output = sink_factory_(format, this);
  if (!output) {
    emit Message(Messages::kPlaybackError);
    Stop();
    return;
  }

  const int channels = job_->channel_count_;
  // Sized afresh on each Play because the channel count may differ from the last job's, and zeroed
  // so that no tail of the previous playback is mixed in.
  accumulators_.assign(channels, std::vector<int>(fft_size_, 0));
  analysis_phases_.assign(channels, std::vector<double>(fft_size_, 0.0));
  synthesis_phases_.assign(channels, std::vector<double>(fft_size_, 0.0));

  data_.clear();
  buffer_ = new QBuffer();
  audio_output_ = output;
  buffer_->setBuffer(&data_);
  buffer_->open(QIODevice::ReadWrite);
  audio_output_->SetNotifyInterval(notify_interval_ms_);
  audio_output_->SetVolume(1.0);  // the volumes are applied to the samples
  connect(audio_output_, &AudioSink::Notify, this, &PlaybackManager::OnNotify);
  connect(audio_output_, &AudioSink::StateChanged, this, &PlaybackManager::OnStateChanged);

  std::vector<int> keys;
  {
    // The notes lock is held only to reset the cursors and collect the keys. The files are read
    // after it is released, so an editor waiting for the notes isn't held up by disk access.
    std::lock_guard<std::mutex> lock(job_->notes_mutex_);
    for (auto& entry : job_->notes_) {
      entry.second.playback_cursor_ = 0;
      keys.push_back(entry.second.key_);
    }
  }
  for (int key : keys)
    piano_keys_.Load(key);
  // The first stretch is produced before the output starts, so that the device finds data at once.
  FillBuffer();
  // Filling may have stopped playback (an output error).
  if (audio_output_ && buffer_)
    audio_output_->Start(buffer_);
}

void PlaybackManager::FillBuffer() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!job_ || job_->cancelled_) {
    Stop();
    return;
  }
  if (!audio_output_)
    return;
  const double rate = job_->sample_rate_;
  // Frames still due are the lead plus what was played, minus what was produced. At 44100 Hz the
  // lead is 22050 frames, so the first call makes 10 hops (20480 frames). After 8820 played
  // frames, 22050 - 20480 + 8820 = 10390 gives 5 more. A result below one hop adds nothing.
  const int64_t needed = int64_t(std::trunc(lead_time_ * rate)) - int64_t(hop_size_) * hops_done_ +
                         int64_t(std::trunc(audio_output_->ProcessedUSecs() * 1e-6 * rate));
  const int64_t hops = needed / hop_size_;
  for (int64_t i = 0; i < hops && state_ != kStopped; ++i)
    AddStretchedData();
}

void PlaybackManager::OnNotify() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!job_ || job_->cancelled_) {
    Stop();
    return;
  }
  if (!audio_output_ || time_map_.empty())
    return;
  const double rate = job_->sample_rate_;
  const int64_t played = int64_t(std::trunc(audio_output_->ProcessedUSecs() * (rate * 1e-6)));
  // Entries are dropped until the played frame lies between the first two, which the interpolation
  // below relies on. The last entry stays, so there is always a time to report.
  while (time_map_.size() >= 2 && time_map_[1].first < played)
    time_map_.erase(time_map_.begin());
  double t = time_map_[0].second;
  if (time_map_.size() >= 2) {
    const auto& a = time_map_[0];
    const auto& b = time_map_[1];
    // Neighbouring entries are one hop apart, so the divisor is not zero. With entries at 2048 and
    // 4096, played frame 3072 gives f = 0.5, the time halfway between them.
    const double f = double(played - a.first) / double(b.first - a.first);
    t = (1 - f) * a.second + f * b.second;
  }
  emit PositionChanged(qlonglong(std::trunc(1000 * t)),
                       qlonglong(std::trunc(1000 * job_->stop_time_ + 0.5)), playback_rate_);
  FillBuffer();
}

// The same condition as Play's check for a short range. From position 0 to 4095, 4096 > 4096 is
// false, so that frame is played; the position then moves on and the range counts as produced.
bool PlaybackManager::RangeProduced() const {
  // The next frame would reach past the last sample of the range. A range of exactly one frame
  // plays that frame, so that a looped range of that size still produces audio on every turn.
  return read_position_ + fft_size_ > stop_position_ + 1;
}

void PlaybackManager::OnStateChanged(QAudio::State state) {
  if (state == QAudio::ActiveState)
    return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // An idle output means the range has ended only if all of it was produced; otherwise the device
  // merely ran out of data. Looping goes through Play, which drops the old output and opens a new
  // one.
  if (state == QAudio::IdleState && state_ == kPlaying && RangeProduced()) {
    if (loop_) {
      Play(start_time_, stop_time_);
    } else {
      Stop();
      emit PlaybackStopped();
    }
    return;
  }
  if ((state == QAudio::IdleState || state == QAudio::StoppedState) && state_ == kPlaying &&
      audio_output_ && audio_output_->Error() == QAudio::UnderrunError) {
    std::cout << "Audio buffer underrun error" << std::flush;
    Stop();
    emit PlaybackStopped();
    return;
  }
  // Other changes, such as a suspended output, are announced too, but state_ stays as it is.
  emit PlaybackStopped();
}

// Produces one hop with a phase vocoder: it windows a frame, transforms it, turns the phases to
// fit the output spacing, transforms back and adds the result to the overlapping sums. Once the
// range is used up it returns without adding anything, so extra calls from FillBuffer do no harm.
void PlaybackManager::AddStretchedData() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (state_ == kStopped || !job_ || RangeProduced())
    return;
  if (job_->cancelled_) {
    Stop();
    return;
  }
  const QAudio::Error error = audio_output_ ? audio_output_->Error() : QAudio::NoError;
  if (error == QAudio::OpenError || error == QAudio::IOError || error == QAudio::FatalError) {
    emit Message(Messages::kPlaybackError, QString::number(int(error)));
    Stop();
    return;
  }
  if (error == QAudio::UnderrunError)
    std::cout << "Underrun Error" << std::endl;

  const int n = fft_size_;
  const int half = n / 2;
  FftSetup forward(kiss_fftr_alloc(n, 0, nullptr, nullptr));
  FftSetup inverse(kiss_fftr_alloc(n, 1, nullptr, nullptr));
  if (!forward || !inverse) {
    emit Message(Messages::kOutOfMemory);
    return;
  }

  const int channels = job_->channel_count_;
  const int hs = hop_size_;
  // Source samples to advance per hop: at rate 0.5 it is 1024 for 2048 output frames, which halves
  // the speed. The minimum of 1 keeps the division by ha below valid.
  const int ha = std::max(1, int(std::trunc(playback_rate_ * hs + 0.5)));
  const double gain = volume_ * kTwoThirds;
  std::vector<float> frame(n + 2);
  std::vector<kiss_fft_cpx> analysis(n);
  std::vector<kiss_fft_cpx> synthesis(n);
  std::vector<double> magnitudes(n);
  std::vector<int> peaks;

  for (int j = 0; j < channels; ++j) {
    std::fill(frame.begin(), frame.end(), 0.0f);
    std::fill(synthesis.begin(), synthesis.end(), kiss_fft_cpx{0, 0});
    std::fill(magnitudes.begin(), magnitudes.end(), 0.0);
    // With the audio switched off the frame stays silent, but the hop still runs, so the position
    // advances and the notes are still heard. RangeProduced has made sure that n samples can be
    // read from here.
    if (play_audio_) {
      const float* source = job_->channels_[j].data() + read_position_;
      for (int i = 0; i < n; ++i)
        frame[i] = float(double(source[i] * window_[i]) * gain);
    }
    kiss_fftr(forward.get(), frame.data(), analysis.data());
    for (int k = 0; k <= half; ++k)
      magnitudes[k] =
          std::sqrt(double(analysis[k].r * analysis[k].r + analysis[k].i * analysis[k].i));

    std::vector<double>& analysis_phases = analysis_phases_[j];
    std::vector<double>& synthesis_phases = synthesis_phases_[j];
    // The first frame has no predecessor to measure against, so it passes unchanged and its phases
    // become the starting point for later hops.
    if (hops_done_ == 0) {
      for (int k = 0; k <= half; ++k) {
        synthesis[k] = analysis[k];
        analysis_phases[k] = synthesis_phases[k] = std::atan2(analysis[k].i, analysis[k].r);
      }
    } else {
      peaks.clear();
      DftPeaks(magnitudes, &peaks);
      int start = 0;
      for (size_t p = 0; p < peaks.size(); ++p) {
        const int b = peaks[p];
        const double omega = two_pi_ * b / n;
        const double phi = std::atan2(double(analysis[b].i), double(analysis[b].r));
        // How far the peak's phase strays from what its bin's centre frequency predicts. For bin
        // 100 and ha = 1024 the prediction is 100 / 4096 * 1024 = 25 whole turns, so after
        // wrapping into -pi to pi only the deviation is left.
        double delta = phi - analysis_phases[b] - omega * ha;
        while (delta > pi_)
          delta -= two_pi_;
        while (delta < -pi_)
          delta += two_pi_;
        // The deviation per sample corrects the bin's frequency, and the phase then advances at
        // that frequency over the output hop instead of the input hop. This keeps the pitch while
        // the duration changes.
        const double theta = synthesis_phases[b] + (delta / ha + omega) * hs;
        const double rotation = theta - phi;
        int end = half + 1;
        if (p + 1 < peaks.size()) {
          const int next = peaks[p + 1];
          // The peak's region ends at the quietest bin before the next peak. With peaks at 10 and
          // 14 and magnitudes 5, 2, 4 in between, end becomes 12, and bin 12 already belongs to
          // the next peak. The last peak's region runs to bin half.
          end = b + 1;
          for (int k = b + 2; k < next; ++k)
            if (magnitudes[k] < magnitudes[end])
              end = k;
        }
        const double c = std::cos(rotation);
        const double s = std::sin(rotation);
        // One rotation for the whole region keeps the phase differences between the bins around a
        // peak. Each bin stores the peak's phases, so a peak that moves to a nearby bin on the
        // next hop continues from them.
        for (int k = start; k < end; ++k) {
          const double re = analysis[k].r;
          const double im = analysis[k].i;
          synthesis[k].r = float(re * c - im * s);
          synthesis[k].i = float(re * s + im * c);
          analysis_phases[k] = phi;
          synthesis_phases[k] = theta;
        }
        start = end;
      }
    }

    // The KISS FFT inverse isn't normalised; a forward and inverse pass multiplies the signal by
    // n.
    const float scale = 1.0f / float(n);
    for (int k = 0; k <= half; ++k) {
      synthesis[k].r *= scale;
      synthesis[k].i *= scale;
    }
    kiss_fftri(inverse.get(), synthesis.data(), frame.data());
    std::vector<int>& acc = accumulators_[j];
    for (int i = 0; i < n; ++i)
      acc[i] = int(std::clamp(float(acc[i]) + frame[i], -2.0e9f, 2.0e9f));
  }

  std::vector<short> block(size_t(hs) * channels);
  // Only the first hs sums are finished, because the next frame still overlaps the second half.
  for (int i = 0; i < hs; ++i)
    for (int j = 0; j < channels; ++j)
      block[size_t(i) * channels + j] = Limit16(float(accumulators_[j][i] * gain));
  if (play_notes_ && job_->notes_loaded_)
    AddNotesToAudio(read_position_, note_volume_ * kOneThird, job_.get(), &block);
  data_.append(reinterpret_cast<const char*>(block.data()), int(block.size() * sizeof(short)));

  for (int j = 0; j < channels; ++j) {
    std::vector<int>& acc = accumulators_[j];
    // Moves the unfinished half to the front and clears the space for the next frame. This needs
    // fft_size_ to be exactly twice the hop.
    for (int i = 0; i < hs; ++i) {
      acc[i] = acc[i + hs];
      acc[i + hs] = 0;
    }
  }
  read_position_ += ha;
  hops_done_ += 1;
  // Recorded after both counters have moved, so the pair marks the end of this hop: at half speed
  // the first one is 2048 output frames against 1024 source samples.
  time_map_.emplace_back(hops_done_ * hs, read_position_ / job_->sample_rate_ + job_->start_time_);
}

void PlaybackManager::AddNotesToAudio(int start_frame, double volume, TranscriptionJob* job,
                                      std::vector<short>* buffer) {
  const int channels = job->channel_count_;
  const double rate = job->sample_rate_;
  // The editor may add or remove a note meanwhile.
  std::lock_guard<std::mutex> lock(job->notes_mutex_);
  if (channels < 1 || rate <= 0 || job->notes_.empty())
    return;
  const int64_t frames = int64_t(buffer->size() / size_t(channels));
  const int64_t s0 = start_frame;
  const int64_t end = frames + s0;
  const int64_t one_second = int64_t(std::trunc(0.5 + rate));
  for (auto& entry : job->notes_) {
    InteractiveNote& note = entry.second;
    const int64_t s = int64_t(std::trunc((note.start_ - job->start_time_) * rate + 0.5));
    // Skips notes that start before the job or after this buffer, those begun a second or more
    // ago, and those whose start was passed without being played, as after starting in the middle
    // of a note.
    if (s < 0 || s >= end || s + one_second <= s0 || (s < s0 && note.playback_cursor_ == 0))
      continue;
    const std::vector<short>& sample = piano_keys_.Samples(note.key_, int(one_second));
    if (note.playback_cursor_ < 0 || size_t(note.playback_cursor_) >= sample.size())
      continue;
    const double gain = note.velocity_ * volume / 127;
    // A note at frame 11000 in a buffer starting at 10000 enters at offset 1000; one already
    // sounding goes on from offset 0.
    int64_t f = s > s0 ? s - s0 : 0;
    // The cursor is stored in the note itself, so the next buffer resumes at the sample where this
    // one ended.
    for (; size_t(note.playback_cursor_) < sample.size() && f < frames;
         ++note.playback_cursor_, ++f) {
      const double add = sample[size_t(note.playback_cursor_)] * gain;
      short* out = buffer->data() + f * channels;
      for (int c = 0; c < channels; ++c)
        out[c] = Limit16(out[c] + add);
    }
  }
}

void PlaybackManager::PlayNote(int key) {
  auto* effect = new QSoundEffect(&note_effects_);
  effect->setSource(QUrl::fromLocalFile(piano_key_prefix_ + QStringLiteral("%1.wav").arg(key)));
  effect->setVolume(note_volume_ * 0.5);
  // The signal comes at the start as well as at the end, hence the test. deleteLater is used
  // because the effect is still sending the signal.
  connect(effect, &QSoundEffect::playingChanged, effect, [effect]() {
    if (!effect->isPlaying())
      effect->deleteLater();
  });
  // A file that cannot be played never starts, so it never reports an end either.
  connect(effect, &QSoundEffect::statusChanged, effect, [effect]() {
    if (effect->status() == QSoundEffect::Error)
      effect->deleteLater();
  });
  effect->play();
}
