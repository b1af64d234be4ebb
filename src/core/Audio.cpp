#include "Audio.h"

#include <QFileInfo>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "AudioDecoder.h"
#include "Check.h"
#include "RunInBackground.h"
#include "TranscriptionJob.h"
#include "Utilities.h"

namespace {

// Regions shorter than this are not decoded alone: below a sample the whole audio is processed.
constexpr double kShortestDecodedRegion = 0.001;  // s
// Decoded beyond each end of a region: its ends are rounded at the reduced rate, and the rate
// reduction reads the second frame of each group, so the frames kept reach up to two groups
// past the region's ends at the file's rate; four frames at the reduced rate cover that.
constexpr double kRegionMargin = 4.0 / 22050;  // s

// `n` frames of a channel whose frame k is at(k), of `in_count`, from frame `first`: with
// `factor` 0 the frames as they are, otherwise every factor-th frame's mean with the next one
// (with factor 1 the last frame has no successor and stays as it is).
template <typename At>
std::vector<float> Reduced(const At& at, size_t in_count, int factor, size_t first, size_t n) {
  std::vector<float> y(n);
  if (factor == 0) {
    for (size_t i = 0; i < n; ++i)
      y[i] = at(first + i);
    return y;
  }
  size_t k = first;
  for (size_t i = 0; i < n; ++i, k += static_cast<size_t>(factor))
    y[i] = k + 1 < in_count ? 0.5f * (at(k) + at(k + 1)) : at(k);
  return y;
}

}  // namespace

Audio::Audio(TranscriptionJob* job) : job_(job) {}

void Audio::Run(BackgroundDone* done) {
  done_ = done;
  job_->sample_rate_ = target_sample_rate_;
  job_->channel_count_ = default_channel_count_;
  job_->audio_filename_ = job_->input_filename_;
  // The whole name before the extension: "Op. 27 No. 2.mp3" keeps its dots.
  job_->audio_title_ = FormatTitle(QFileInfo(job_->input_filename_).completeBaseName());
  job_->title_ = job_->audio_title_;
  try {
    Decode();
  } catch (const std::bad_alloc&) {
    job_->channels_.clear();
    job_->channels_.shrink_to_fit();
    job_->mono_.clear();
    job_->mono_.shrink_to_fit();
    job_->channel_count_ = 0;
    job_->frame_count_ = 0;
    emit Message(Messages::kOutOfMemory);
    job_->Cancel();
    Finish();
  } catch (...) {
    DecoderError(QAudioDecoder::FormatError, AudioDecoder::Problem::kNone);
  }
}

void Audio::Decode() {
  TranscriptionJob& job = *job_;
  {
    AudioDecoder decoder(job.input_filename_.toStdString());
    decoder.SetThreads(job.thread_count_);
    // Only a region is held, and it is decoded alone where the file allows it, so that a
    // minute of a long file costs what a minute costs; a region of no length processes the
    // whole audio, a stop before the start means to the end, and a length request needs the
    // whole file.
    if (!job.full_song_ && !job.print_audio_length_) {
      const double start = std::max(job.start_time_, 0.0);
      const double stop = job.stop_time_ < start ? HUGE_VAL : job.stop_time_;
      if (stop - start >= kShortestDecodedRegion)
        decoder.RequestRegion(start, stop, kRegionMargin);
    }
    const QAudioDecoder::Error error = decoder.Open();
    job.channel_count_ = decoder.Channels();
    if (error != QAudioDecoder::NoError || job.channel_count_ <= 0) {
      DecoderError(error != QAudioDecoder::NoError ? error : QAudioDecoder::FormatError,
                   decoder.problem());
      return;
    }
    ReportDamage(decoder);
    const int channels = job.channel_count_;
    job.sample_rate_ = decoder.SampleRate() > 0 ? decoder.SampleRate() : target_sample_rate_;
    const int64_t frames = decoder.SampleCount() / channels;
    if (frames > INT_MAX)  // the job counts frames in an int; such audio would not fit anyway
      throw std::bad_alloc();
    job.frame_count_ = static_cast<int>(frames);
    held_from_ = decoder.FirstFrame();
    file_frames_ = decoder.FileFrames();

    // Every frame is delivered: the decoder holds at least frames x channels samples.
    const float* samples = decoder.Samples();
    // Ordinary material ends in the 16-bit range without being amplified; material beyond full
    // scale is normalised to a peak of 32767, the whole file's, so that a region is scaled as
    // it is within the whole audio.
    const float peak = decoder.Peak();
    const double gain = peak > 1.0f ? 32767.0 / peak : 32767.0;
    // The decoded samples go straight to the frames that the region and the rate reduction
    // keep: the audio is never held at the file's rate a second time.
    const Interleaved source{samples, channels, gain};
    job.channels_.assign(channels, std::vector<float>());
    ApplyProcessingRegion(&source);
  }  // closes the decoder and frees its copy of the audio
  SetMonoData();
  Finish();
}

void Audio::PrintLength(TranscriptionJob* job) {
  const bool known = !job->cancelled_;
  const long long ms = known ? static_cast<long long>(std::trunc(job->duration_ * 1000 + 0.5)) : -1;
  QTextStream out(stdout);
  out << "AUDIO_LENGTH=" << ms << " ms" << Qt::endl;  // endl flushes
  job->audio_length_printed_ = known;
  job->Cancel();
}

void Audio::Finish() {
  if (job_->print_audio_length_)
    PrintLength(job_);
  if (done_) {
    BackgroundDone* done = done_;
    done_ = nullptr;
    done->Release();
  }
}

void Audio::DecoderError(QAudioDecoder::Error error, AudioDecoder::Problem problem) {
  const QString& path = job_->input_filename_;
  const QString named = QStringLiteral(" ") + path;
  switch (problem) {
    case AudioDecoder::Problem::kFolder:
      emit Message(Messages::kInputIsFolder, path);
      break;
    case AudioDecoder::Problem::kEmpty:
      emit Message(Messages::kInputEmpty, path);
      break;
    case AudioDecoder::Problem::kTooShort:
      emit Message(Messages::kInputTooShort, path);
      break;
    case AudioDecoder::Problem::kNone:
      switch (error) {
        case QAudioDecoder::NoError:
          emit Message(Messages::kAudioLoadError, QStringLiteral("0 ") + path);
          break;
        case QAudioDecoder::ResourceError:
          emit Message(Messages::kAudioFileNotFound, named);
          break;
        case QAudioDecoder::FormatError:
          emit Message(Messages::kAudioFormatNotSupported, named);
          break;
        case QAudioDecoder::AccessDeniedError:
          emit Message(Messages::kAudioPermissionDenied, named);
          break;
        case QAudioDecoder::ServiceMissingError:
          emit Message(Messages::kAudioLibrariesMissingLinux, named);
          break;
      }
      break;
  }
  job_->Cancel();
  Finish();
}

void Audio::ReportDamage(const AudioDecoder& decoder) {
  const QString& path = job_->input_filename_;
  auto seconds = [](double s) { return QString::number(s, 'f', 2) + QStringLiteral(" s"); };
  if (!decoder.damage().empty()) {
    QStringList places;
    for (const AudioDecoder::Damage& d : decoder.damage())
      places
          << QStringLiteral("at %1 (%2 lost)").arg(seconds(d.at_seconds), seconds(d.lost_seconds));
    emit Message(Messages::kAudioDamaged,
                 path + QStringLiteral(" ") + places.join(QStringLiteral(", ")));
  }
  if (decoder.cut_short()) {
    QString where = path + QStringLiteral(" ends at ") + seconds(decoder.DecodedSeconds());
    if (decoder.stated_seconds() > decoder.DecodedSeconds())
      where += QStringLiteral(" of ") + seconds(decoder.stated_seconds());
    emit Message(Messages::kAudioCutShort, where);
  }
}

void Audio::ApplyProcessingRegion() {
  ApplyProcessingRegion(nullptr);
}

void Audio::ApplyProcessingRegion(const Interleaved* source) {
  TranscriptionJob& job = *job_;
  // The rate reduction is worked out first and done last, on the frames the region keeps.
  const int factor = ReductionFactor();  // 0: the rate stays
  int skip = 0;  // held frames before the first whole group of the reduction
  if (factor > 0) {
    // Groups of `factor` counted from the file's first frame, as for the whole file.
    skip = held_from_ % factor == 0 ? 0 : static_cast<int>(factor - held_from_ % factor);
    IVC_CHECK(skip == 0 || skip < job.frame_count_);
    job.sample_rate_ /= factor;
    held_from_ = (held_from_ + skip) / factor;
    if (file_frames_ >= 0)
      file_frames_ /= factor;
  }
  const int held = (job.frame_count_ - skip) / std::max(factor, 1);  // at the job's rate
  const int64_t file_frames = file_frames_ >= 0 ? file_frames_ : held;
  job.duration_ = file_frames / job.sample_rate_;
  if (job.full_song_) {
    job.start_time_ = 0.0;
    job.stop_time_ = job.duration_;
  } else if (job.start_time_ < 0.0) {
    job.start_time_ = 0.0;
  }
  // A region typed on the command line that does not fit is an error of the user's; elsewhere
  // the region comes from a choice within the audio.
  if (!job.full_song_ && job.from_command_line_ && !RegionFits()) {
    KeepFrames(factor, skip, 0, held, source);
    return;
  }
  if (job.start_time_ > job.duration_)
    job.start_time_ = job.duration_;
  if (job.stop_time_ < job.start_time_ || job.stop_time_ > job.duration_)
    job.stop_time_ = job.duration_;

  const long long last_index = std::max<long long>(0, file_frames - 1);
  auto clamp_index = [last_index](double t) {
    return std::min<long long>(std::max<long long>(static_cast<long long>(std::trunc(t)), 0),
                               last_index);
  };
  const long long first = clamp_index(job.sample_rate_ * job.start_time_);
  const long long last = clamp_index(job.sample_rate_ * job.stop_time_);
  if (job.full_song_ || last <= first) {
    IVC_CHECK(held_from_ == 0 && file_frames == held);  // the whole audio is held
    KeepFrames(factor, skip, 0, held, source);
    job.start_time_ = 0.0;
    job.stop_time_ = job.duration_;
    return;
  }
  // Indices into the frames held, which begin at the file's frame held_from_.
  const long long from = first - held_from_, to = last - held_from_;
  IVC_CHECK(from >= 0 && to < held);
  KeepFrames(factor, skip, from, last - first + 1, source);
  job.duration_ = job.stop_time_ - job.start_time_;
  held_from_ = first;
  file_frames_ = -1;
}

void Audio::KeepFrames(int factor, int skip, long long from, long long count,
                       const Interleaved* source) {
  TranscriptionJob& job = *job_;
  const size_t in_count = static_cast<size_t>(job.frame_count_);
  const size_t n = static_cast<size_t>(count);
  const size_t first = static_cast<size_t>(skip) + static_cast<size_t>(from) * std::max(factor, 1);
  for (size_t j = 0; j < job.channels_.size(); ++j) {
    std::vector<float>& x = job.channels_[j];
    if (source) {
      const float* samples = source->samples + j;
      const size_t step = static_cast<size_t>(source->channels);
      const double gain = source->gain;
      x = Reduced([=](size_t k) { return static_cast<float>(samples[k * step] * gain); }, in_count,
                  factor, first, n);
      continue;
    }
    IVC_CHECK(x.size() >= in_count);
    if (factor == 0) {
      if (from > 0)
        std::copy(x.begin() + from, x.begin() + from + count, x.begin());
      x.resize(n);
      // A region cut from the whole audio lets the rest go; margins are not worth a copy.
      if (x.capacity() - n > n / 16)
        x.shrink_to_fit();
      continue;
    }
    // Into a buffer of its own size: shrinking the old one would copy it once more.
    x = Reduced([&x](size_t k) { return x[k]; }, in_count, factor, first, n);
  }
  job.frame_count_ = static_cast<int>(count);
}

bool Audio::RegionFits() {
  // Compared in whole milliseconds, the unit of the printed length: an end equal to it fits.
  const TranscriptionJob& job = *job_;
  const long long length_ms = static_cast<long long>(std::trunc(job.duration_ * 1000 + 0.5));
  const long long start_ms = std::llround(job.start_time_ * 1000);
  const long long stop_ms = std::llround(job.stop_time_ * 1000);
  QString error;
  if (start_ms >= length_ms)
    error = QStringLiteral(
                "Error: the region starts at %1 ms, at or past the end of the audio "
                "(%2 ms).")
                .arg(start_ms)
                .arg(length_ms);
  else if (stop_ms > length_ms)
    error = QStringLiteral("Error: the region ends at %1 ms, past the end of the audio (%2 ms).")
                .arg(stop_ms)
                .arg(length_ms);
  if (error.isEmpty())
    return true;
  emit Message(Messages::kGenericMessage, error);
  job_->Cancel();
  return false;
}

int Audio::ReductionFactor() const {
  if (job_->sample_rate_ <= target_sample_rate_)
    return 0;
  return static_cast<int>(std::trunc(job_->sample_rate_ / target_sample_rate_ + 0.5));
}

void Audio::DownsampleIfNeeded() {
  if (const int factor = ReductionFactor())
    DownsampleAudio(factor);
}

void Audio::DownsampleAudio(int factor) {
  IVC_CHECK(factor >= 1);
  TranscriptionJob& job = *job_;
  job.sample_rate_ /= factor;
  held_from_ /= factor;
  if (file_frames_ >= 0)
    file_frames_ /= factor;
  KeepFrames(factor, 0, 0, job.frame_count_ / factor, nullptr);
  if (job.audio_loaded_)
    SetMonoData();
}

void Audio::MixChannels(TranscriptionJob* job) {
  const size_t n = static_cast<size_t>(std::max(job->frame_count_, 0));
  job->mono_.assign(n, 0.0f);
  if (job->channel_count_ > 0) {
    IVC_CHECK(job->channels_.size() >= static_cast<size_t>(job->channel_count_));
    for (int j = 0; j < job->channel_count_; ++j)
      IVC_CHECK(job->channels_[j].size() >= n);
    for (size_t i = 0; i < n; ++i) {
      float sum = 0.0f;
      for (int j = 0; j < job->channel_count_; ++j)
        sum += job->channels_[j][i];
      job->mono_[i] = sum / job->channel_count_;
    }
  }
}

void Audio::SetMonoData() {
  TranscriptionJob& job = *job_;
  MixChannels(&job);
  if (job.frame_count_ >= 4) {
    job.audio_loaded_ = true;
  } else {
    emit Message(Messages::kAudioTooShort);
    job.Cancel();
  }
}
