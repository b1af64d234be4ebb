#pragma once

#include <QAudioDecoder>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;

// The platform audio decoder: reads any audio file that the linked FFmpeg libraries understand
// and delivers it as two interleaved 32-bit float channels at the file's own sample rate.
//
// The whole file is decoded by Open(), so the reported sample count is exact (lossy formats
// carry no reliable length in their headers). A mono file comes out on both channels unchanged;
// a file with more than two channels is mixed down to two with the standard downmix matrix.
// Samples are in -1 .. 1 for ordinary material (louder material may exceed it); non-finite
// samples become 0. A file that cannot be opened or decoded reports no channels.
//
// Damage is reported, not hidden: a stretch of the stream that could not be decoded (damaged
// frames, or frames lost from the container) is replaced by silence of its length, so that
// everything after it keeps its time, and is listed in damage(); a stream that ends before the
// length its header gives is reported by cut_short().
//
// Use: construct, Open(), then Read() until it returns 0; destroying the object frees the data.
// Not thread-safe; one object serves one thread at a time.
class AudioDecoder {
 public:
  // `path` is the file's path as UTF-8 text; spaces and non-ASCII characters are fine. It is
  // only ever opened as a local file, never as a network or other protocol address.
  explicit AudioDecoder(const std::string& path);
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Asks the next Open() to hold the stretch from start to stop (seconds) only, with `margin`
  // seconds and one frame more on each side, cut at the file's ends; a stop at or past the end
  // (infinity too) means to the end. A stretch that starts at or past the end, or that is not
  // longer than its two margins, is held whole, as without the request. A file whose samples
  // can be reached exactly by seeking (integer PCM, FLAC, in one or two channels) is decoded
  // from just before the stretch when it decodes there without any fault and, where the stretch
  // reaches the end, ends exactly at its stated length; every other file is decoded whole, its
  // damage and length found and its peak measured as without the request, and only the
  // stretch is kept, in the frames that the whole decoding gives it.
  void RequestRegion(double start_seconds, double stop_seconds, double margin_seconds);
  // After Open(): the frame of the file that the first delivered sample is, and the frames of
  // the whole file (the delivered ones when it is held whole).
  int64_t FirstFrame() const { return first_frame_; }
  int64_t FileFrames() const { return file_frames_ >= 0 ? file_frames_ : SampleCount() / 2; }
  // After Open(): the largest magnitude of the file's samples, those not held too, which sets
  // the scaling of the audio. (A region reached by a seek measures only the frames it decoded;
  // the formats decoded that way stay within 1 throughout, as the whole file does.)
  float Peak() const { return peak_; }

  // Lets the next Open() decode on up to `threads` threads (1 at first) where the codec then
  // gives the very samples of the decoding on one (MP3, Vorbis); other codecs use one.
  void SetThreads(int threads) { threads_ = std::max(1, threads); }

  // Decodes the whole file and returns what went wrong, if anything:
  // NoError, ResourceError (no such file, or not a file), AccessDeniedError (not readable),
  // FormatError (not audio, or no decoder for it). Throws std::bad_alloc when the decoded audio
  // does not fit in memory. Calling it again decodes again.
  QAudioDecoder::Error Open();

  // Why a file could not be used, where that is more than its error: a folder, an empty file,
  // or one that ends inside its own header.
  enum class Problem { kNone, kFolder, kEmpty, kTooShort };
  Problem problem() const { return problem_; }

  // A stretch that could not be decoded: where it begins in the decoded audio and the
  // length of the silence that took its place, in seconds.
  struct Damage {
    double at_seconds = 0.0;
    double lost_seconds = 0.0;
  };
  // The damaged stretches of the last Open(), in time order.
  const std::vector<Damage>& damage() const { return damage_; }
  // After Open(): true when the stream ended before the length its header gives (stated_seconds,
  // 0 when the header gives none); the audio then ends at DecodedSeconds().
  bool cut_short() const { return cut_short_; }
  double stated_seconds() const { return stated_seconds_; }
  double DecodedSeconds() const {
    return sample_rate_ > 0 ? static_cast<double>(decoded_frames_) / sample_rate_ : 0.0;
  }

  // 2 after a successful Open(), 0 otherwise.
  int Channels() const { return channels_; }
  // The file's sample rate in Hz; 0 when the file does not say.
  int SampleRate() const { return sample_rate_; }
  // Total number of samples over both channels (twice the frames per channel).
  int64_t SampleCount() const { return static_cast<int64_t>(samples_.size()); }
  QAudioDecoder::Error error() const { return error_; }

  // Copies up to `count` further interleaved samples into `buffer` and returns how many were
  // copied; 0 at the end.
  int64_t Read(int64_t count, float* buffer);
  // All SampleCount() samples, interleaved, as Read delivers them from the start.
  const float* Samples() const { return samples_.data(); }

 private:
  // How much of the file the decoding holds: the requested stretch through a seek where the
  // file allows it, the stretch of the whole decoding, or everything.
  enum class Hold { kRegionBySeek, kRegion, kWhole };
  // `threads`: how many may decode side by side, where that gives the same frames.
  QAudioDecoder::Error Decode(Hold hold, int threads);
  // Forgets the samples and findings of an earlier decoding.
  void ClearResults();
  // The requested stretch through a seek, into samples_; false (samples_ then undefined) when
  // the file cannot give it exactly.
  bool DecodeRegion(AVFormatContext* format, int stream_index, AVCodecContext* codec);
  // The frames that the requested stretch keeps at `rate` of a file of `file_frames` (infinity
  // while not known), from `from` to before `to` (INT64_MAX: to the end); false when the
  // stretch is to be held whole.
  bool RegionFrames(int rate, double file_frames, int64_t* from, int64_t* to) const;

  // Checks of the container that the libraries do not report: a WAV data chunk longer than
  // the file, an Ogg stream without its last page.
  void CheckContainerEnd();

  std::string path_;
  std::vector<float> samples_;  // interleaved left, right
  Problem problem_ = Problem::kNone;
  std::vector<Damage> damage_;
  bool cut_short_ = false;
  double stated_seconds_ = 0.0;
  int64_t position_ = 0;  // next sample that Read() delivers
  bool region_requested_ = false;
  double region_start_ = 0.0, region_stop_ = 0.0, region_margin_ = 0.0;  // seconds
  int64_t first_frame_ = 0;
  int64_t file_frames_ = -1;    // -1: held whole
  int64_t decoded_frames_ = 0;  // of the whole file
  float peak_ = 0.0f;
  int threads_ = 1;
  int channels_ = 0;
  int sample_rate_ = 0;
  QAudioDecoder::Error error_ = QAudioDecoder::NoError;
};
