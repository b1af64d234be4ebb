#include "AudioDecoder.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFreer {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;

struct LayoutHolder {
  AVChannelLayout layout{};
  ~LayoutHolder() { av_channel_layout_uninit(&layout); }
};

// The libraries print their own diagnostics to standard error; failures reach the user as the
// program's messages instead.
void QuietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

QAudioDecoder::Error OpenErrorKind(int averror) {
  if (averror == AVERROR(ENOENT) || averror == AVERROR(EISDIR) || averror == AVERROR(ENOTDIR))
    return QAudioDecoder::ResourceError;
  if (averror == AVERROR(EACCES) || averror == AVERROR(EPERM))
    return QAudioDecoder::AccessDeniedError;
  return QAudioDecoder::FormatError;
}

// Turns decoded frames into interleaved float samples at the first frame's rate: one channel
// for mono input (duplicated on output), two for everything else.
class Converter {
 public:
  explicit Converter(std::vector<float>* out) : out_(out) {}

  // Returns false when the frame's format cannot be converted.
  bool Add(const AVFrame* frame) {
    if (!swr_ && !Configure(frame))
      return false;
    if (frame->format != in_format_ || frame->sample_rate != in_rate_ ||
        av_channel_layout_compare(&frame->ch_layout, &in_layout_.layout) != 0) {
      Drain();
      if (!Configure(frame))
        return false;
    }
    return Convert(frame->extended_data, frame->nb_samples);
  }

  void Drain() {
    if (swr_)
      Convert(nullptr, 0);
  }

  // The rate of every delivered sample; 0 before the first frame.
  int out_rate() const { return out_rate_; }

 private:
  bool Configure(const AVFrame* frame) {
    swr_.reset();
    av_channel_layout_uninit(&in_layout_.layout);
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
      av_channel_layout_default(&in_layout_.layout, std::max(1, frame->ch_layout.nb_channels));
    else if (av_channel_layout_copy(&in_layout_.layout, &frame->ch_layout) < 0)
      return false;
    in_format_ = frame->format;
    in_rate_ = frame->sample_rate;
    if (in_rate_ <= 0)
      return false;
    if (out_rate_ == 0)
      out_rate_ = in_rate_;
    if (out_channels_ == 0)
      out_channels_ = in_layout_.layout.nb_channels == 1 ? 1 : 2;

    LayoutHolder out_layout;
    av_channel_layout_default(&out_layout.layout, out_channels_);
    SwrContext* swr = nullptr;
    // A stream that changes between mono and more channels keeps the output layout it started
    // with; the downmix matrix or the upmix handles the change.
    if (swr_alloc_set_opts2(&swr, &out_layout.layout, AV_SAMPLE_FMT_FLT, out_rate_,
                            &in_layout_.layout, static_cast<AVSampleFormat>(in_format_), in_rate_,
                            0, nullptr) < 0)
      return false;
    swr_.reset(swr);
    return swr_init(swr_.get()) >= 0;
  }

  bool Convert(uint8_t** in, int in_count) {
    const int capacity = swr_get_out_samples(swr_.get(), in_count);
    if (capacity < 0)
      return false;
    if (capacity == 0)
      return true;
    scratch_.resize(static_cast<size_t>(capacity) * out_channels_);
    uint8_t* out = reinterpret_cast<uint8_t*>(scratch_.data());
    const int got =
        swr_convert(swr_.get(), &out, capacity, const_cast<const uint8_t**>(in), in_count);
    if (got < 0)
      return false;
    const size_t frames = static_cast<size_t>(got);
    const size_t base = out_->size();
    out_->resize(base + frames * 2);  // grows geometrically
    float* dst = out_->data() + base;
    for (size_t i = 0; i < frames; ++i) {
      for (int c = 0; c < 2; ++c) {
        // Mono input: the one channel goes to both sides at full level (no pan law).
        const float v = scratch_[i * out_channels_ + (out_channels_ == 1 ? 0 : c)];
        dst[i * 2 + c] = std::isfinite(v) ? v : 0.0f;
      }
    }
    return true;
  }

  std::vector<float>* out_;
  std::vector<float> scratch_;
  SwrPtr swr_;
  LayoutHolder in_layout_;
  int in_format_ = -1;
  int in_rate_ = 0;
  int out_rate_ = 0;
  int out_channels_ = 0;
};

}  // namespace

AudioDecoder::AudioDecoder(const std::string& path) : path_(path) {
  QuietLibraryLog();
}

AudioDecoder::~AudioDecoder() = default;

QAudioDecoder::Error AudioDecoder::Open() {
  samples_.clear();
  position_ = 0;
  channels_ = 0;
  sample_rate_ = 0;
  error_ = Decode();
  if (error_ != QAudioDecoder::NoError) {
    samples_.clear();
    samples_.shrink_to_fit();
    sample_rate_ = 0;
  } else {
    channels_ = 2;
  }
  return error_;
}

QAudioDecoder::Error AudioDecoder::Decode() {
  // The libraries would open a directory and then fail with a read error that looks like a bad
  // format; it is not an audio file at all.
  const QFileInfo info(QString::fromStdString(path_));
  if (!info.exists() || info.isDir())
    return QAudioDecoder::ResourceError;

  // The "file:" prefix keeps a name such as "http:x.mp3" or "concat:a|b" a plain local file,
  // and the whitelist keeps playlist-like formats from opening other addresses.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* raw_format = nullptr;
  const std::string url = "file:" + path_;
  int ret = avformat_open_input(&raw_format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (ret < 0)
    return OpenErrorKind(ret);
  FormatPtr format(raw_format);
  if (avformat_find_stream_info(format.get(), nullptr) < 0)
    return QAudioDecoder::FormatError;

  const AVCodec* codec = nullptr;
  const int stream_index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream_index < 0 || !codec)
    return QAudioDecoder::FormatError;
  AVStream* stream = format->streams[stream_index];

  CodecPtr codec_context(avcodec_alloc_context3(codec));
  if (!codec_context)
    throw std::bad_alloc();
  if (avcodec_parameters_to_context(codec_context.get(), stream->codecpar) < 0 ||
      avcodec_open2(codec_context.get(), codec, nullptr) < 0)
    return QAudioDecoder::FormatError;

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame)
    throw std::bad_alloc();

  Converter converter(&samples_);
  bool had_errors = false;
  auto receive_frames = [&]() {
    while (true) {
      const int r = avcodec_receive_frame(codec_context.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
        return;
      if (r == AVERROR(ENOMEM))
        throw std::bad_alloc();
      if (r < 0) {
        had_errors = true;
        return;
      }
      if (!converter.Add(frame.get()))
        had_errors = true;
      av_frame_unref(frame.get());
    }
  };

  // A damaged packet is skipped, so a file with a few bad frames still gives its audio; a read
  // error ends the file where it occurs.
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream_index) {
      ret = avcodec_send_packet(codec_context.get(), packet.get());
      if (ret == AVERROR(ENOMEM)) {
        av_packet_unref(packet.get());
        throw std::bad_alloc();
      }
      if (ret < 0)
        had_errors = true;
      receive_frames();
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(codec_context.get(), nullptr);
  receive_frames();
  converter.Drain();

  // Nothing decodable in a file that the format reader accepted: it was not really audio.
  if (samples_.empty() && had_errors)
    return QAudioDecoder::FormatError;
  sample_rate_ = converter.out_rate() > 0 ? converter.out_rate() : codec_context->sample_rate;
  return QAudioDecoder::NoError;
}

int64_t AudioDecoder::Read(int64_t count, float* buffer) {
  const int64_t available = SampleCount() - position_;
  const int64_t n = std::max<int64_t>(0, std::min(count, available));
  std::copy_n(samples_.begin() + position_, n, buffer);
  position_ += n;
  return n;
}
