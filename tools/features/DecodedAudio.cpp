/*
 * Turns the decoded samples of an audio file into scaled, rate-reduced channels and their mono
 * mix. DecodeFile opens the file, collects its samples and hands them to ConvertDecoded, which
 * splits the channels while measuring the peak, then scales, reduces the rate and mixes, in that
 * order.
 */
#include "DecodedAudio.h"

#include <cmath>
#include <cstdint>

#include "core/AudioDecoder.h"

namespace {

constexpr double kTargetRate = 22050.0;

}  // namespace

JobAudio ConvertDecoded(const std::vector<float>& interleaved, int channels, int rate) {
  JobAudio audio;
  const size_t frames = channels > 0 ? interleaved.size() / channels : 0;
  audio.channels.assign(channels, std::vector<float>(frames));
  float peak = 0.0f;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const float v = interleaved[i * channels + c];
      audio.channels[c][i] = v;
      peak = std::max(peak, std::fabs(v));
    }
  }
  // One gain serves all channels, which keeps their balance: a peak of 1.25 gives 26213.6, so the
  // loudest sample lands on 32767, while a peak of 0.5 keeps 32767.
  const double gain = peak > 1.0f ? 32767.0 / peak : 32767.0;
  for (auto& channel : audio.channels)
    for (float& v : channel)
      v = static_cast<float>(v * gain);

  audio.sample_rate = rate > 0 ? rate : kTargetRate;
  if (audio.sample_rate > kTargetRate) {
    // 48000 / 22050 + 0.5 = 2.68 truncates to 2, giving 24000 Hz; 32000 gives 1.95, so factor 1
    // and an unchanged rate.
    const int factor = static_cast<int>(audio.sample_rate / kTargetRate + 0.5);
    audio.sample_rate /= factor;
    const size_t kept = frames / factor;
    // Works in place: factor * i is never below i, so no sample is overwritten before it is read.
    for (auto& x : audio.channels) {
      // With the factor 1 the last sample has no successor and stays as it is.
      for (size_t i = 0; i < kept; ++i)
        x[i] = factor * i + 1 < frames ? 0.5f * (x[factor * i] + x[factor * i + 1]) : x[factor * i];
      x.resize(kept);
    }
  }
  const size_t count = channels > 0 ? audio.channels[0].size() : 0;
  audio.mono.assign(count, 0.0f);
  for (size_t i = 0; i < count; ++i) {
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
      sum += audio.channels[c][i];
    audio.mono[i] = sum / channels;
  }
  return audio;
}

bool DecodeFile(const QString& path, JobAudio* audio, QString* error) {
  AudioDecoder decoder(path.toStdString());
  const QAudioDecoder::Error result = decoder.Open();
  if (result != QAudioDecoder::NoError || decoder.Channels() <= 0) {
    *error = result == QAudioDecoder::ResourceError       ? "no such file"
             : result == QAudioDecoder::AccessDeniedError ? "not readable"
                                                          : "not an audio file it can decode";
    return false;
  }
  std::vector<float> samples(static_cast<size_t>(decoder.SampleCount()));
  decoder.Read(decoder.SampleCount(), samples.data());
  *audio = ConvertDecoded(samples, decoder.Channels(), decoder.SampleRate());
  return true;
}
