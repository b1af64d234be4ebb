#include "AudioDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "RunMultithread.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

// A jump of the timestamps below this is rounding, not lost audio.
constexpr double kGapTolerance = 0.005;  // s
// A stream that ends this much before the length its header gives was cut.
constexpr double kCutTolerance = 0.1;  // s
// The longest silence put in for one damaged stretch when the header gives no length: a wild
// timestamp in damaged data must not ask for hours of it.
constexpr double kLongestUnstatedGap = 60.0;  // s
// Files below this size that do not open are taken for cut ones: the format probe needs more
// bytes than that to recognise a format at all.
constexpr qint64 kShortestAudioFile = 128;
// Bytes of the file's start that the format probe reads.
constexpr int kProbeBytes = 4096;
// Decoded samples (both channels) that one byte of a file can give at most, for reserving
// room: 16-bit PCM gives 1, ordinary compressed audio up to about 10, very low bit rates more.
constexpr double kReservedFloatsPerFileByte = 64.0;

// True when the start of the file is recognised as an audio format that the libraries then
// could not open: the file ends inside what its header announces.
bool LooksLikeAudio(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly))
    return false;
  QByteArray head = file.read(kProbeBytes);
  const int size = head.size();
  head.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
  AVProbeData probe{};
  probe.filename = "";  // the name's extension must not count
  probe.buf = reinterpret_cast<unsigned char*>(head.data());
  probe.buf_size = size;
  int score = 0;
  return av_probe_input_format3(&probe, 1, &score) != nullptr && score >= AVPROBE_SCORE_EXTENSION;
}

uint32_t LittleEndian(const QByteArray& bytes, int at, int count) {
  uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

QAudioDecoder::Error OpenErrorKind(int averror) {
  if (averror == AVERROR(ENOENT) || averror == AVERROR(EISDIR) || averror == AVERROR(ENOTDIR))
    return QAudioDecoder::ResourceError;
  if (averror == AVERROR(EACCES) || averror == AVERROR(EPERM))
    return QAudioDecoder::AccessDeniedError;
  return QAudioDecoder::FormatError;
}

// Turns decoded frames into interleaved float samples at the first frame's rate: one channel
// for mono input (duplicated on output), two for everything else. Every frame is counted and
// its samples go into the peak; only those of the frames kept are held.
class Converter {
 public:
  explicit Converter(std::vector<float>* out) : out_(out) {}

  // Holds only the delivered frames from `from` to before `to`, counted from the first.
  void Keep(int64_t from, int64_t to) {
    keep_from_ = from;
    keep_to_ = to;
  }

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

  // Appends `seconds` of silence at the output rate, after what the converter still held.
  void AddSilence(double seconds) {
    Drain();
    swr_.reset();  // configured afresh by the next frame
    const double frames = std::trunc(seconds * out_rate_ + 0.5);
    if (!(frames > 0.0))
      return;
    const int64_t n = static_cast<int64_t>(frames);
    const std::pair<int64_t, int64_t> held = Held(n);
    out_->resize(out_->size() + static_cast<size_t>(held.second - held.first) * 2, 0.0f);
    frames_ += n;
  }

  // The rate of every delivered sample; 0 before the first frame.
  int out_rate() const { return out_rate_; }
  // The frames delivered so far, held or not.
  int64_t frames() const { return frames_; }
  // The largest magnitude of every sample delivered so far.
  float peak() const { return peak_; }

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
    // Non-finite samples become 0, in independent lanes of the peak that vectorise.
    float* converted = scratch_.data();
    const int64_t count = static_cast<int64_t>(got) * out_channels_;
    constexpr int kLanes = 16;
    float lanes[kLanes] = {};
    auto clean = [&](int64_t k, int lane) {
      const float v = converted[k];
      const float c = std::fabs(v) <= std::numeric_limits<float>::max() ? v : 0.0f;
      converted[k] = c;
      lanes[lane] = std::max(lanes[lane], std::fabs(c));
    };
    int64_t k = 0;
    for (; k + kLanes <= count; k += kLanes)
      for (int l = 0; l < kLanes; ++l)
        clean(k + l, l);
    for (; k < count; ++k)
      clean(k, 0);
    peak_ = std::max(peak_, *std::max_element(lanes, lanes + kLanes));

    const std::pair<int64_t, int64_t> held = Held(got);
    const size_t base = out_->size();
    const size_t frames = static_cast<size_t>(held.second - held.first);
    out_->resize(base + frames * 2);  // grows geometrically
    float* dst = out_->data() + base;
    const float* src = converted + held.first * out_channels_;
    if (out_channels_ == 2) {
      std::copy_n(src, frames * 2, dst);
    } else {
      // Mono input: the one channel goes to both sides at full level (no pan law).
      for (size_t i = 0; i < frames; ++i)
        dst[i * 2] = dst[i * 2 + 1] = src[i];
    }
    frames_ += got;
    return true;
  }

  // Which of the next `n` frames are held: from the first to before the second.
  std::pair<int64_t, int64_t> Held(int64_t n) const {
    auto clamp = [&](int64_t frame) { return std::min(n, std::max<int64_t>(0, frame - frames_)); };
    return {clamp(keep_from_), clamp(keep_to_)};
  }

  std::vector<float>* out_;
  std::vector<float> scratch_;
  SwrPtr swr_;
  LayoutHolder in_layout_;
  int in_format_ = -1;
  int in_rate_ = 0;
  int out_rate_ = 0;
  int out_channels_ = 0;
  int64_t frames_ = 0;
  int64_t keep_from_ = 0, keep_to_ = INT64_MAX;
  float peak_ = 0.0f;
};

// True for mono and stereo, which come out as they are and so within -1 .. 1 when integer: a
// mix of more channels may pass full scale, and the scaling then follows the whole file's peak.
bool ComesOutUnmixed(const AVChannelLayout& layout) {
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels <= 0)
    return layout.nb_channels <= 2;  // taken for the default layout, as Converter does
  const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO, stereo = AV_CHANNEL_LAYOUT_STEREO;
  return av_channel_layout_compare(&layout, &mono) == 0 ||
         av_channel_layout_compare(&layout, &stereo) == 0;
}

// Codecs whose samples a seek reaches exactly: every packet decodes on its own, to the same
// integers wherever decoding starts, and the timestamps count samples. (Float samples and mixed
// channels are left out: their peak, which sets the scaling, may lie anywhere in the file.)
bool ExactlySeekable(const AVCodecContext* codec) {
  switch (codec->codec_id) {
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_FLAC:
      break;
    default:
      return false;
  }
  const AVSampleFormat packed = av_get_packed_sample_fmt(codec->sample_fmt);
  return codec->sample_rate > 0 && packed != AV_SAMPLE_FMT_NONE && packed != AV_SAMPLE_FMT_FLT &&
         packed != AV_SAMPLE_FMT_DBL && ComesOutUnmixed(codec->ch_layout);
}

// A timestamp as a frame number at `rate`; false unless it is a whole one.
bool TimestampFrame(int64_t ts, AVRational time_base, int rate, int64_t* frame) {
  if (ts == AV_NOPTS_VALUE || ts < 0 || time_base.den <= 0 || time_base.num <= 0)
    return false;
  const __int128 scaled = static_cast<__int128>(ts) * time_base.num * rate;
  if (scaled % time_base.den != 0)
    return false;
  *frame = static_cast<int64_t>(scaled / time_base.den);
  return true;
}

// A decoder of the stream, opened; null when the stream's parameters do not open it. Throws
// std::bad_alloc when it cannot be made.
CodecPtr OpenCodec(const AVStream* stream, const AVCodec* codec) {
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context)
    throw std::bad_alloc();
  if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
    return nullptr;
  context->pkt_timebase = stream->time_base;
  if (avcodec_open2(context.get(), codec, nullptr) < 0)
    return nullptr;
  return context;
}

// Packets that a fresh decoder of the codec must decode before its frames are, bit for bit,
// those of the decoding from the start: the codec carries only the last packets' bytes and
// samples from one packet to the next (MP3 up to 511 bytes of earlier frames, which at low bit
// rates span a dozen frames; Vorbis the last block's overlap). 0 for codecs whose state settles
// later or never (AAC, Opus, ...), which are decoded in one piece.
int PrerollPackets(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_MP3:
      return 24;
    case AV_CODEC_ID_VORBIS:
      return 16;
    default:
      return 0;
  }
}

// Of the packets a chunk's decoder decodes before the chunk, the last ones, whose frames must
// equal those that the chunk before gave for them.
constexpr int kVerifiedPackets = 8;
// Packets of a chunk, decoded by one thread: about 6 s of MP3 or Vorbis.
constexpr int kChunkPackets = 256;

using Frames = std::vector<FramePtr>;

bool SameFrames(const Frames& a, const Frames& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const AVFrame& x = *a[i];
    const AVFrame& y = *b[i];
    if (x.format != y.format || x.nb_samples != y.nb_samples || x.sample_rate != y.sample_rate ||
        x.pts != y.pts || x.best_effort_timestamp != y.best_effort_timestamp ||
        av_channel_layout_compare(&x.ch_layout, &y.ch_layout) != 0)
      return false;
    const AVSampleFormat format = static_cast<AVSampleFormat>(x.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? x.ch_layout.nb_channels : 1;
    const size_t bytes = static_cast<size_t>(x.nb_samples) * av_get_bytes_per_sample(format) *
                         (planar ? 1 : x.ch_layout.nb_channels);
    for (int p = 0; p < planes; ++p)
      if (std::memcmp(x.extended_data[p], y.extended_data[p], bytes) != 0)
        return false;
  }
  return true;
}

// One chunk of a round: the packets it decodes, from `from` on, and those it delivers, from
// `first` to before `end`; the frames of the packets from `kept` on (the verified ones and its
// own), and those of the decoder's drain at the end of the stream.
struct Chunk {
  int from = 0, kept = 0, first = 0, end = 0;
  bool drain = false;
  bool exact = true;  // false: a packet or frame failed to decode
  std::vector<Frames> frames;
  Frames drained;
};

// Decodes the chunk's packets with a decoder of its own.
void DecodeChunk(const AVStream* stream, const AVCodec* codec,
                 const std::vector<PacketPtr>& packets, Chunk* chunk) {
  CodecPtr context = OpenCodec(stream, codec);
  if (!context) {
    chunk->exact = false;
    return;
  }
  chunk->frames.resize(static_cast<size_t>(chunk->end - chunk->kept));
  for (int i = chunk->from; i <= chunk->end; ++i) {
    if (i == chunk->end && !chunk->drain)
      break;
    const int sent =
        avcodec_send_packet(context.get(), i < chunk->end ? packets[i].get() : nullptr);
    if (sent == AVERROR(ENOMEM))
      throw std::bad_alloc();
    if (sent < 0) {
      chunk->exact = false;
      return;
    }
    Frames* out = i == chunk->end    ? &chunk->drained
                  : i >= chunk->kept ? &chunk->frames[i - chunk->kept]
                                     : nullptr;
    while (true) {
      FramePtr frame(av_frame_alloc());
      if (!frame)
        throw std::bad_alloc();
      const int r = avcodec_receive_frame(context.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
        break;
      if (r == AVERROR(ENOMEM))
        throw std::bad_alloc();
      if (r < 0) {
        chunk->exact = false;
        return;
      }
      if (out)
        out->push_back(std::move(frame));
    }
  }
}

// Reads the stream's packets in rounds and decodes each round in chunks on `threads` threads,
// every chunk by a decoder of its own that starts `preroll` packets before it, then hands every
// packet's frames in order to take(packet, frames), and the frames of the decoder's drain to
// take(nullptr, frames). Sets *read_result to what ended the reading. False as soon as a round
// cannot be shown to give the frames of the decoding in one piece (a packet that does not
// decode, timestamps that do not rise, verified frames that differ): what was taken then is
// to be decoded again in one piece.
bool DecodeInChunks(AVFormatContext* format, int stream_index, const AVCodec* codec, int threads,
                    int preroll, int* read_result,
                    const std::function<void(const AVPacket*, const Frames&)>& take) {
  const AVStream* stream = format->streams[stream_index];
  std::vector<PacketPtr> packets;  // those carried from the round before, then the round's
  int carried = 0;
  std::vector<Frames> carried_frames;  // of the last kVerifiedPackets carried
  int64_t last_pts = AV_NOPTS_VALUE, last_dts = AV_NOPTS_VALUE;
  bool end = false;
  while (!end) {
    const size_t wanted = static_cast<size_t>(carried + threads * kChunkPackets);
    while (packets.size() < wanted) {
      PacketPtr packet(av_packet_alloc());
      if (!packet)
        throw std::bad_alloc();
      const int r = av_read_frame(format, packet.get());
      if (r == AVERROR(ENOMEM))
        throw std::bad_alloc();
      if (r < 0) {
        *read_result = r;
        end = true;
        break;
      }
      if (packet->stream_index != stream_index)
        continue;
      // A fresh decoder finds the frames' times as the one from the start does only while
      // every timestamp rises.
      if (packet->pts == AV_NOPTS_VALUE || packet->dts == AV_NOPTS_VALUE ||
          (last_pts != AV_NOPTS_VALUE && packet->pts <= last_pts) ||
          (last_dts != AV_NOPTS_VALUE && packet->dts <= last_dts))
        return false;
      last_pts = packet->pts;
      last_dts = packet->dts;
      packets.push_back(std::move(packet));
    }
    const int count = static_cast<int>(packets.size());
    std::vector<Chunk> chunks;
    for (int first = carried; first < count; first += kChunkPackets) {
      Chunk chunk;
      chunk.first = first;
      chunk.end = std::min(count, first + kChunkPackets);
      chunk.from = std::max(0, first - preroll);
      chunk.kept = std::max(chunk.from, first - kVerifiedPackets);
      chunks.push_back(std::move(chunk));
    }
    if (chunks.empty()) {
      if (!end)
        continue;
      // The stream ended with the round before: the drain is that of a decoder that decoded
      // the last packets, whose frames are then checked as a chunk's would be.
      Chunk chunk;
      chunk.first = chunk.end = count;
      chunk.from = std::max(0, count - preroll);
      chunk.kept = std::max(chunk.from, count - kVerifiedPackets);
      chunks.push_back(std::move(chunk));
    }
    chunks.back().drain = end;
    RunMultithread loop(
        static_cast<int>(chunks.size()), std::min(threads, static_cast<int>(chunks.size())),
        [&](int index, int) { DecodeChunk(stream, codec, packets, &chunks[index]); });
    loop.Run();
    if (loop.ran_out_of_memory())
      throw std::bad_alloc();
    // Every chunk begins where the one before ended: the frames of the packets before it, which
    // its decoder was given to catch up, are those that the chunk before gave for them.
    for (size_t c = 0; c < chunks.size(); ++c) {
      const Chunk& chunk = chunks[c];
      if (!chunk.exact)
        return false;
      for (int i = chunk.kept; i < chunk.first; ++i) {
        const Frames* before = nullptr;
        if (c > 0 && i >= chunks[c - 1].kept)
          before = &chunks[c - 1].frames[i - chunks[c - 1].kept];
        else if (c == 0 && i >= carried - static_cast<int>(carried_frames.size()))
          before = &carried_frames[i - (carried - static_cast<int>(carried_frames.size()))];
        if (!before || !SameFrames(chunk.frames[i - chunk.kept], *before))
          return false;
      }
    }
    for (const Chunk& chunk : chunks) {
      for (int i = chunk.first; i < chunk.end; ++i)
        take(packets[i].get(), chunk.frames[i - chunk.kept]);
      if (chunk.drain)
        take(nullptr, chunk.drained);
    }
    if (end)
      break;
    // The last packets, and the frames of the last verified ones, go to the next round.
    Chunk& last = chunks.back();
    carried = std::min(count, preroll);
    carried_frames.clear();
    for (int i = std::max(last.kept, count - kVerifiedPackets); i < count; ++i)
      carried_frames.push_back(std::move(last.frames[i - last.kept]));
    packets.erase(packets.begin(), packets.end() - carried);
  }
#ifdef __GLIBC__
  // The frames of the rounds were small blocks in the heaps of the decoding threads, whose
  // pages would stay resident through the stages after.
  malloc_trim(0);
#endif
  return true;
}

}  // namespace

AudioDecoder::AudioDecoder(const std::string& path) : path_(path) {
  QuietLibraryLog();
}

AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::ClearResults() {
  samples_.clear();
  sample_rate_ = 0;
  problem_ = Problem::kNone;
  damage_.clear();
  cut_short_ = false;
  stated_seconds_ = 0.0;
  first_frame_ = 0;
  file_frames_ = -1;
  decoded_frames_ = 0;
  peak_ = 0.0f;
}

QAudioDecoder::Error AudioDecoder::Open() {
  ClearResults();
  position_ = 0;
  channels_ = 0;
  error_ = Decode(region_requested_ ? Hold::kRegionBySeek : Hold::kWhole, threads_);
  if (error_ == QAudioDecoder::NoError)
    CheckContainerEnd();
  if (error_ != QAudioDecoder::NoError) {
    samples_.clear();
    samples_.shrink_to_fit();
    sample_rate_ = 0;
  } else {
    channels_ = 2;
  }
  return error_;
}

QAudioDecoder::Error AudioDecoder::Decode(Hold hold, int threads) {
  // The libraries would open a directory and then fail with a read error that looks like a bad
  // format; it is not an audio file at all.
  const QFileInfo info(QString::fromStdString(path_));
  if (info.isDir()) {
    problem_ = Problem::kFolder;
    return QAudioDecoder::ResourceError;
  }
  if (!info.exists())
    return QAudioDecoder::ResourceError;
  if (info.size() == 0) {
    problem_ = Problem::kEmpty;
    return QAudioDecoder::FormatError;
  }
  auto format_error = [this, &info] {
    if (info.size() < kShortestAudioFile || LooksLikeAudio(path_))
      problem_ = Problem::kTooShort;
    return QAudioDecoder::FormatError;
  };

  // The "file:" prefix keeps a name such as "http:x.mp3" or "concat:a|b" a plain local file,
  // and the whitelist keeps playlist-like formats from opening other addresses.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* raw_format = nullptr;
  const std::string url = "file:" + path_;
  int ret = avformat_open_input(&raw_format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (ret < 0)
    return OpenErrorKind(ret) == QAudioDecoder::FormatError ? format_error() : OpenErrorKind(ret);
  FormatPtr format(raw_format);
  if (avformat_find_stream_info(format.get(), nullptr) < 0)
    return format_error();
  // WAV data then comes in packets of 64 KB instead of 4 KB, whose handling cost more than
  // their samples. (Asked for at the opening, the stream information reads far more.)
  if (format->iformat && format->priv_data && std::strcmp(format->iformat->name, "wav") == 0)
    av_opt_set_int(format->priv_data, "max_size", 65536, 0);

  const AVCodec* codec = nullptr;
  const int stream_index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream_index < 0 || !codec)
    return QAudioDecoder::FormatError;
  AVStream* stream = format->streams[stream_index];

  CodecPtr codec_context = OpenCodec(stream, codec);
  if (!codec_context)
    return QAudioDecoder::FormatError;

  // The length the header gives; one guessed from the bit rate and the file size says nothing
  // about a cut.
  const double time_base = av_q2d(stream->time_base);
  if (format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
      stated_seconds_ = stream->duration * time_base;
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
      stated_seconds_ = format->duration / static_cast<double>(AV_TIME_BASE);
  }
  const int64_t bit_rate =
      stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : format->bit_rate;

  if (hold == Hold::kRegionBySeek && ExactlySeekable(codec_context.get())) {
    if (DecodeRegion(format.get(), stream_index, codec_context.get()))
      return QAudioDecoder::NoError;
    // Decoded whole after all, from a fresh start.
    ClearResults();
    return Decode(Hold::kRegion, threads);
  }
  // The stretch held of the whole decoding, at the rate of its first frame.
  int64_t keep_from = 0, keep_to = INT64_MAX;
  bool keep_region = false;
  auto region_frames = [&](int rate) {
    keep_region = hold != Hold::kWhole && RegionFrames(rate, HUGE_VAL, &keep_from, &keep_to);
    if (!keep_region)
      keep_from = 0, keep_to = INT64_MAX;
  };

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame)
    throw std::bad_alloc();

  // Room for the stated length at once: growing by doubling would copy the audio over and
  // touch twice its memory. A header that overstates is held to what the file's bytes could
  // decode to; the room is only a hint, the samples still grow as they come.
  if (codec_context->sample_rate > 0) {
    const int rate = codec_context->sample_rate;
    double frames = stated_seconds_ > 0.0 ? std::ceil(stated_seconds_ * rate) + 1 : 0.0;
    region_frames(rate);
    if (keep_region)
      frames = keep_to == INT64_MAX ? frames - static_cast<double>(keep_from)
                                    : static_cast<double>(keep_to - keep_from);
    const double floats = 2.0 * frames;
    if (floats > 0.0 && floats <= kReservedFloatsPerFileByte * static_cast<double>(info.size()))
      samples_.reserve(static_cast<size_t>(floats));
  }
  Converter converter(&samples_);
  bool had_errors = false;
  // Lost audio is found two ways. Timestamps that jump ahead of the audio delivered so far show
  // frames that the container lost (skipped pages, frames its parser dropped); the timestamps
  // of the first frame are left out, as decoders trim their start. Packets that do not decode
  // held the time they state, or, when their bytes would hold far more (damaged data that a
  // parser took for a few frames), the time of their bytes at the stream's byte rate.
  double delivered = 0.0;  // seconds of audio delivered
  double origin = 0.0;     // timestamp of the audio's start, from the second frame on
  int timed_frames = 0;
  double good_bytes = 0.0;  // bytes of the packets that decoded, and the audio they gave
  double good_seconds = 0.0;
  double lost_in_packets = 0.0;  // seconds held by packets that did not decode, not yet put in
  auto delivered_seconds = [&] {
    return converter.out_rate() > 0 ? static_cast<double>(converter.frames()) / converter.out_rate()
                                    : 0.0;
  };
  auto packet_time = [&](const AVPacket* p) {
    const double stated = p->duration > 0 ? p->duration * time_base : 0.0;
    const double byte_rate = good_seconds > 0.0 ? good_bytes / good_seconds : bit_rate / 8.0;
    const double by_bytes = byte_rate > 0.0 ? p->size / byte_rate : 0.0;
    return by_bytes > 2.0 * stated ? by_bytes : stated;
  };
  auto put_in_silence = [&](double seconds) {
    const double limit = stated_seconds_ > 0.0 ? stated_seconds_ - delivered : kLongestUnstatedGap;
    seconds = std::min(seconds, limit);
    if (!(seconds > kGapTolerance))
      return;
    damage_.push_back({delivered, seconds});
    converter.AddSilence(seconds);
    delivered = delivered_seconds();
  };
  auto take_frame = [&](const AVFrame* frame) {
    const int64_t pts = frame->best_effort_timestamp;
    // In a stream whose frames carry their times, one without is damaged data that a parser
    // took for a frame: left out, its time is found from the next frame's.
    if (pts == AV_NOPTS_VALUE && timed_frames > 0)
      return;
    double jump = 0.0;
    if (pts != AV_NOPTS_VALUE && converter.out_rate() > 0) {
      const double t = pts * time_base;
      if (++timed_frames == 2)
        origin = t - delivered;
      else if (timed_frames > 2)
        jump = t - origin - delivered;
    }
    if (lost_in_packets > 0.0 || jump > kGapTolerance)
      put_in_silence(lost_in_packets > 2.0 * jump ? lost_in_packets : jump);
    lost_in_packets = 0.0;
    if (converter.out_rate() == 0 && frame->sample_rate > 0) {
      region_frames(frame->sample_rate);  // the rate that every sample will have
      converter.Keep(keep_from, keep_to);
    }
    if (!converter.Add(frame))
      had_errors = true;
    delivered = delivered_seconds();
  };
  auto receive_frames = [&]() {
    while (true) {
      const int r = avcodec_receive_frame(codec_context.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
        return true;
      if (r == AVERROR(ENOMEM))
        throw std::bad_alloc();
      if (r < 0) {
        had_errors = true;
        return false;
      }
      take_frame(frame.get());
      av_frame_unref(frame.get());
    }
  };
  auto count_good = [&](const AVPacket* p, double before) {
    if (delivered > before) {
      good_bytes += p->size;
      good_seconds += delivered - before;
    }
  };

  const int preroll = threads > 1 ? PrerollPackets(codec_context->codec_id) : 0;
  if (preroll > 0) {
    // Decoded in chunks side by side, which give the frames of the decoding in one piece or
    // else are given up for it.
    auto take = [&](const AVPacket* p, const Frames& frames) {
      const double before = delivered;
      for (const FramePtr& f : frames)
        take_frame(f.get());
      if (p)
        count_good(p, before);
    };
    if (!DecodeInChunks(format.get(), stream_index, codec, threads, preroll, &ret, take)) {
      ClearResults();
      return Decode(hold, 1);
    }
  } else {
    // A damaged packet is skipped, so a file with a few bad frames still gives its audio; a
    // read error ends the file where it occurs.
    while ((ret = av_read_frame(format.get(), packet.get())) >= 0) {
      if (packet->stream_index == stream_index) {
        const double before = delivered;
        int sent = avcodec_send_packet(codec_context.get(), packet.get());
        if (sent == AVERROR(ENOMEM)) {
          av_packet_unref(packet.get());
          throw std::bad_alloc();
        }
        if (sent < 0 || !receive_frames()) {
          had_errors = true;
          lost_in_packets += packet_time(packet.get());
        } else {
          count_good(packet.get(), before);
        }
      }
      av_packet_unref(packet.get());
    }
    avcodec_send_packet(codec_context.get(), nullptr);
    receive_frames();
  }
  const bool read_error = ret != AVERROR_EOF;
  converter.Drain();
  delivered = delivered_seconds();
  // Damage at the very end leaves nothing later to keep in place: it shortens the audio.
  if (read_error || lost_in_packets > kGapTolerance ||
      (stated_seconds_ > 0.0 && delivered < stated_seconds_ - kCutTolerance))
    cut_short_ = delivered > 0.0;

  // Nothing decodable in a file that the format reader accepted: it was not really audio.
  if (converter.frames() == 0 && had_errors)
    return format_error();
  sample_rate_ = converter.out_rate() > 0 ? converter.out_rate() : codec_context->sample_rate;
  decoded_frames_ = converter.frames();
  peak_ = converter.peak();
  if (keep_region) {
    // Only now is it known whether the stretch starts within the audio and outlasts its margins.
    if (!RegionFrames(sample_rate_, static_cast<double>(decoded_frames_), &keep_from, &keep_to)) {
      ClearResults();
      return Decode(Hold::kWhole, threads);
    }
    first_frame_ = keep_from;
    file_frames_ = decoded_frames_;
  }
  return QAudioDecoder::NoError;
}

void AudioDecoder::RequestRegion(double start_seconds, double stop_seconds, double margin_seconds) {
  region_requested_ = start_seconds >= 0.0 && stop_seconds > start_seconds && margin_seconds >= 0.0;
  region_start_ = start_seconds;
  region_stop_ = stop_seconds;
  region_margin_ = margin_seconds;
}

bool AudioDecoder::RegionFrames(int rate, double file_frames, int64_t* from, int64_t* to) const {
  // Compared as doubles: a stop may be infinite, a start far past the end.
  const double start = std::floor(region_start_ * rate);
  const double stop = std::min(std::ceil(region_stop_ * rate), file_frames);
  const double margin = std::ceil(region_margin_ * rate) + 1;
  // A stretch that its margins would swallow is held whole, and left to the rules of the
  // region's caller for a region without length.
  if (!(start < file_frames) || stop - start <= 2 * margin)
    return false;
  *from = static_cast<int64_t>(std::max(0.0, start - margin));
  const double end = std::min(file_frames, stop + margin);
  *to = end < 0x1p62 ? static_cast<int64_t>(end) : INT64_MAX;
  return true;
}

bool AudioDecoder::DecodeRegion(AVFormatContext* format, int stream_index, AVCodecContext* codec) {
  const AVStream* stream = format->streams[stream_index];
  const int rate = codec->sample_rate;
  int64_t file_frames = 0;
  // Timestamps count the file's frames from 0.
  if (stream->start_time != AV_NOPTS_VALUE && stream->start_time != 0)
    return false;
  if (!TimestampFrame(stream->duration, stream->time_base, rate, &file_frames))
    return false;
  int64_t keep_from = 0, keep_to = 0;
  if (!RegionFrames(rate, static_cast<double>(file_frames), &keep_from, &keep_to))
    return false;
  // A stretch up to the end is read to the end of the stream, which must come exactly at the
  // stated length: a stream that ends elsewhere is for the whole decoding to measure and report.
  const bool to_end = keep_to == file_frames;
  // A file cut short within its stated length must be reported as the whole decoding does.
  CheckContainerEnd();
  if (cut_short_) {
    cut_short_ = false;
    stated_seconds_ = 0.0;
    return false;
  }
  const int64_t target = av_rescale_q(keep_from, AVRational{1, rate}, stream->time_base);
  if (av_seek_frame(format, stream_index, target, AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  avcodec_flush_buffers(codec);

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame)
    throw std::bad_alloc();
  // Room for the stretch and for the largest frame of a codec before and after it, so that the
  // samples are never moved as they grow; room that is never written takes no memory. A header
  // that overstates is held to what the file's bytes could decode to, as for the whole file.
  constexpr int64_t kLargestFrame = 65536;
  const double floats = 2.0 * static_cast<double>(keep_to - keep_from + 2 * kLargestFrame);
  const double file_bytes = static_cast<double>(QFileInfo(QString::fromStdString(path_)).size());
  samples_.reserve(static_cast<size_t>(std::min(floats, kReservedFloatsPerFileByte * file_bytes)));
  Converter converter(&samples_);
  int64_t first = -1, next = -1;  // file frames of the first sample held and the next one
  // Every frame must carry its time and follow the one before without a gap; anything else is
  // for the whole decoding to handle and report.
  auto receive = [&]() {
    while (true) {
      const int r = avcodec_receive_frame(codec, frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
        return true;
      if (r == AVERROR(ENOMEM))
        throw std::bad_alloc();
      int64_t at = 0;
      const bool fits =
          r >= 0 && frame->sample_rate == rate && ComesOutUnmixed(frame->ch_layout) &&
          TimestampFrame(frame->best_effort_timestamp, stream->time_base, rate, &at) &&
          (next < 0 ? at <= keep_from : at == next) && converter.Add(frame.get());
      if (!fits)
        return false;
      if (first < 0)
        first = at;
      next = at + frame->nb_samples;
      av_frame_unref(frame.get());
      // What precedes the stretch goes while it is all that is held, so nothing long moves.
      if (first < keep_from) {
        const int64_t drop =
            std::min<int64_t>(keep_from - first, static_cast<int64_t>(samples_.size() / 2));
        samples_.erase(samples_.begin(), samples_.begin() + drop * 2);
        first += drop;
      }
    }
  };
  bool ok = true;
  int ret = 0;
  while (ok && (to_end || next < keep_to) && (ret = av_read_frame(format, packet.get())) >= 0) {
    if (packet->stream_index == stream_index) {
      const int sent = avcodec_send_packet(codec, packet.get());
      if (sent == AVERROR(ENOMEM)) {
        av_packet_unref(packet.get());
        throw std::bad_alloc();
      }
      ok = sent >= 0 && receive();
    }
    av_packet_unref(packet.get());
  }
  if (ok && to_end) {
    ok = ret == AVERROR_EOF && avcodec_send_packet(codec, nullptr) >= 0 && receive();
  }
  converter.Drain();
  if (!ok || first != keep_from || next < keep_to || (to_end && next != keep_to) ||
      static_cast<int64_t>(samples_.size()) != (next - first) * 2)
    return false;
  samples_.resize(static_cast<size_t>(keep_to - keep_from) * 2);
  first_frame_ = keep_from;
  file_frames_ = file_frames;
  decoded_frames_ = file_frames;
  peak_ = converter.peak();
  sample_rate_ = rate;
  return true;
}

void AudioDecoder::CheckContainerEnd() {
  QFile file(QString::fromStdString(path_));
  if (!file.open(QIODevice::ReadOnly))
    return;
  const qint64 size = file.size();
  const QByteArray head = file.read(kProbeBytes);
  if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") {
    // The data chunk's stated size against the bytes that follow it.
    uint32_t bytes_per_second = 0;
    for (int at = 12; at + 8 <= head.size();) {
      const QByteArray id = head.mid(at, 4);
      const uint32_t length = LittleEndian(head, at + 4, 4);
      if (id == "fmt " && at + 20 <= head.size())
        bytes_per_second = LittleEndian(head, at + 16, 4);
      if (id == "data") {
        const qint64 available = size - (at + 8);
        // 0 and 0xFFFFFFFF: written by a stream that could not go back to fill in the size.
        if (length != 0 && length != 0xFFFFFFFFu && bytes_per_second > 0 &&
            length > available + bytes_per_second / 1000) {
          cut_short_ = true;
          stated_seconds_ = static_cast<double>(length) / bytes_per_second;
        }
        return;
      }
      at += 8 + static_cast<int>(std::min<uint32_t>(length, kProbeBytes)) + (length & 1);
    }
    return;
  }
  if (head.startsWith("OggS")) {
    // The last page must be whole and carry the end-of-stream flag.
    const qint64 tail_size = std::min<qint64>(size, 70000);
    file.seek(size - tail_size);
    const QByteArray tail = file.read(tail_size);
    const int at = tail.lastIndexOf("OggS");
    if (at < 0 || at + 27 > tail.size()) {
      cut_short_ = true;
      return;
    }
    const int segments = static_cast<uint8_t>(tail[at + 26]);
    int end = at + 27 + segments;
    for (int i = 0; i < segments && at + 27 + i < tail.size(); ++i)
      end += static_cast<uint8_t>(tail[at + 27 + i]);
    const bool last = (static_cast<uint8_t>(tail[at + 5]) & 0x04) != 0;
    if (end > tail.size() || !last)
      cut_short_ = true;
  }
}

int64_t AudioDecoder::Read(int64_t count, float* buffer) {
  const int64_t available = SampleCount() - position_;
  const int64_t n = std::max<int64_t>(0, std::min(count, available));
  std::copy_n(samples_.begin() + position_, n, buffer);
  position_ += n;
  return n;
}
