/*
 * Fetches piano key samples on demand and keeps them in one slot per key. Samples goes through
 * Get, and Get through Load, so a request for samples first fills the slot and then converts
 * channel 0 if the requested rate differs from the file's.
 */
#include "PianoKeyLoader.h"

#include <QFileInfo>
#include <QString>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

struct SwrFreer {
  // swr_free wants the address of the pointer and sets it to null. Here that is the deleter's own
  // copy, which is enough because unique_ptr drops its pointer too.
  void operator()(SwrContext* s) const { swr_free(&s); }
};

// Mono 16-bit samples from one rate to another through the platform resampler; empty on failure.
std::vector<short> Resample(const std::vector<short>& in, int from_rate, int to_rate) {
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, to_rate, &mono, AV_SAMPLE_FMT_S16,
                          from_rate, 0, nullptr) < 0)
    return {};
  std::unique_ptr<SwrContext, SwrFreer> swr(raw);
  if (swr_init(swr.get()) < 0)
    return {};
  // The output length rounded up, plus some slack: 44100 samples going from 44100 to 48000 Hz give
  // 48000 + 256.
  const int64_t capacity =
      av_rescale_rnd(int64_t(in.size()), to_rate, from_rate, AV_ROUND_UP) + 256;
  std::vector<short> out(static_cast<size_t>(capacity));
  const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
  const int done = swr_convert(swr.get(), &dst, int(capacity), &src, int(in.size()));
  if (done < 0)
    return {};
  uint8_t* rest = reinterpret_cast<uint8_t*>(out.data() + done);
  // A null input drains the samples the resampler still holds back; without this call the end of
  // the sound would be cut off.
  const int flushed = swr_convert(swr.get(), &rest, int(capacity) - done, nullptr, 0);
  out.resize(size_t(done + (flushed > 0 ? flushed : 0)));
  return out;
}

}  // namespace

PianoKeyLoader::PianoKeyLoader(const std::string& prefix)
    : keys_(kKeyCount), prefix_(prefix), resampled_(kKeyCount), resampled_rates_(kKeyCount, 0) {}

void PianoKeyLoader::Load(int key) {
  if (key < 0 || key >= kKeyCount || keys_[key].loaded_)
    return;
  const std::string path = prefix_ + std::to_string(key) + ".wav";
  if (QFileInfo::exists(QString::fromStdString(path)))
    keys_[key].Load(path);
}

const WavReader& PianoKeyLoader::Get(int key) {
  if (key < 0 || key >= kKeyCount)
    return empty_;
  Load(key);
  return keys_[key];
}

const std::vector<short>& PianoKeyLoader::Samples(int key, int rate) {
  const WavReader& wav = Get(key);
  if (!wav.loaded_ || wav.channels_.empty())
    return empty_samples_;
  if (rate <= 0 || rate == wav.sample_rate_)
    return wav.channels_[0];
  // One converted copy is kept per key, so a request at another rate overwrites it and changes
  // what earlier returned references show.
  if (resampled_rates_[key] != rate) {
    resampled_[key] = Resample(wav.channels_[0], wav.sample_rate_, rate);
    resampled_rates_[key] = rate;
  }
  return resampled_[key];
}
