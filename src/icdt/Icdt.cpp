/*
 * Saves a transcription job to a file and restores it. A file starts with a four-byte version:
 * Write puts a serialized record behind it, and ReadBytes uses it to choose between that record
 * form and the older field-by-field stream form. Both readers parse and check into local variables
 * first and change the job's data only when the whole file has passed. They then run the audio
 * step, which may cancel the job, before handing over spectrogram, notes and beats.
 */
#include "Icdt.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Audio.h"
#include "BeatHMMSolver.h"
#include "Check.h"
#include "Constants.h"
#include "MusicAnalysis.h"
#include "StreamReader.h"
#include "TranscriptionJob.h"
#include "Utilities.h"

namespace {

constexpr double kReducedSampleRate = 22050.0;  // Hz: the rate the audio input reduces to
constexpr double kTimeScale = 1000.0;           // stream form: milliseconds, thousandths
constexpr double kScoreScale = 100.0;
constexpr double kAmplitudeScale = 1e6;
constexpr int kKeyCount = 88;
constexpr int kMaxVelocity = 127;
// Seconds by which a stored processing region may exceed its stored audio (stream form).
constexpr double kRegionSlack = 1.0;

// Drops the fraction (3.9 gives 3, -3.9 gives -3) and limits the result to the 16-bit range before
// the cast, since casting a float outside the range is undefined. NaN fails the self-comparison
// and becomes 0.
int16_t TruncToInt16(float v) {
  if (!(v == v))
    return 0;
  const float t = std::trunc(v);
  return static_cast<int16_t>(std::clamp(t, -32768.0f, 32767.0f));
}

// Same rules as TruncToInt16, for 32 bits.
int32_t TruncToInt32(double v) {
  if (!(v == v))
    return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

bool AllFinite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The axes that Spectrogram::Initialize builds from a stored region, step and resolution, or
// false when it could not build them or they hold more than `max_cells` cells. Checked here so
// that Initialize neither aborts nor allocates more than the file can fill.
bool SpectrogramShape(double start, double end, double step, double bins_per_semitone,
                      uint64_t max_cells, int* frequencies, int* frames) {
  // The comparisons are written negated so that NaN would fail them too.
  if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step) || !(step > 0.0) ||
      !std::isfinite(bins_per_semitone) || !(bins_per_semitone > 0.0))
    return false;
  // Rounds to the nearest whole number of bins: 3 bins per semitone give 264.5, cut to 264.
  const double bins = std::trunc(88.0 * bins_per_semitone + 0.5);
  // Whole steps that fit in the region: 10.2 s at a step of 0.5 s is 20.4, so 20 frames. An empty
  // or reversed region counts as one frame.
  const double t = std::trunc((end - start) / step);
  const double count = t >= 1.0 ? t : 1.0;
  const double limit = static_cast<double>(max_cells);
  // Both counts are held against the limit while still doubles, so the casts below cannot
  // overflow.
  if (!(bins >= 2.0) || !(bins <= limit) || !(count <= limit))
    return false;
  const auto f = static_cast<uint64_t>(bins);
  const auto m = static_cast<uint64_t>(count);
  // Dividing avoids an overflowing product; m is at least 1. With 1000 cells and 30 frames the
  // quotient is 33, so 33 bins pass (990 cells) and 34 do not (1020).
  if (f > max_cells / m)
    return false;
  *frequencies = static_cast<int>(f);
  *frames = static_cast<int>(m);
  return true;
}

// Bounds of the values that the score builder and the MIDI export index, divide by or loop
// over. Wider than anything the program writes (the editor offers 1..30 beats per bar and
// denominators 1..1024), narrow enough that no bar holds more than a page of slots.
constexpr int kMaxBeatsPerBar = 64;
constexpr int kMaxBeatType = 1024;
constexpr int kMaxFifths = 7;

bool UsableBeatsPerBar(int numerator) {
  return numerator >= 1 && numerator <= kMaxBeatsPerBar;
}

bool UsableBeatType(int denominator) {
  // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4 and so 6
  // is refused.
  return denominator >= 1 && denominator <= kMaxBeatType && (denominator & (denominator - 1)) == 0;
}

// One beat's own fields: 0 (1000 for the key) means unchanged.
bool UsableBeatFields(const Beat& b) {
  return (b.numerator_ == 0 || UsableBeatsPerBar(b.numerator_)) &&
         (b.denominator_ == 0 || UsableBeatType(b.denominator_)) && b.tempo_ >= 0 &&
         (b.key_ == Beat::kNoKeyChange || std::abs(b.key_) <= kMaxFifths);
}

// The score builder and the beat tracker need increasing finite times and a whole time
// signature in effect at every beat; an empty list is completed by the pipeline's beat
// detection.
bool UsableBeatGrid(const std::vector<Beat>& beats) {
  // One beat spans no interval, so it is refused, whereas an empty list passes.
  if (beats.size() == 1)
    return false;
  int numerator = 0;
  int denominator = 0;
  // Lets the first beat have any finite time, including a negative one.
  double previous = -std::numeric_limits<double>::infinity();
  for (const Beat& b : beats) {
    if (!std::isfinite(b.time_) || !(b.time_ > previous) || !UsableBeatFields(b))
      return false;
    previous = b.time_;
    // Zero keeps the signature in effect, so the first beat has to state both parts. The sequence
    // 4/4, 0/0, 3/0 is read as 4/4, 4/4, 3/4 and passes.
    if (b.numerator_ != 0)
      numerator = b.numerator_;
    if (b.denominator_ != 0)
      denominator = b.denominator_;
    if (numerator == 0 || denominator == 0)
      return false;
  }
  return true;
}

bool UsableNote(const Note& n) {
  return n.key_ >= 0 && n.key_ < kKeyCount && std::isfinite(n.start_) && std::isfinite(n.end_);
}

QString FromUtf8(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

// Text up to the first zero byte.
QString FromUtf8UpToZero(const std::vector<uint8_t>& bytes) {
  // Without a zero byte the search ends at the end of the buffer and all bytes are used.
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<int>(end - bytes.begin()));
}

// Debug output only: the nearest edit time to the note's start (ties move on) should hold a
// note of the same key.
void CheckEditTime(const Note& note, const TranscriptionJob& job) {
  const std::vector<double>& times = job.edit_times_;
  if (times.empty())
    return;
  size_t i = 0;
  // Stops at the first step that moves away from the start, which finds the nearest time only in a
  // sorted list. For times 1.0 and 2.0 and a start of 1.5 the tie moves on to 2.0.
  while (i + 1 < times.size() &&
         std::abs(times[i + 1] - note.start_) <= std::abs(times[i] - note.start_))
    ++i;
  if (job.notes_.find({times[i], note.key_}) == job.notes_.end()) {
    qDebug().noquote() << "Error in file at" << note.start_
                       << "s match=" << (note.start_ == times[i] ? "true" : "false");
  }
}

QByteArray BigEndianInt32(int32_t v) {
  ivorycanvas::ByteVector bytes;
  // Takes the same byte-order flag as the version read in ReadBytes; the two have to agree.
  ivorycanvas::WriteValue<int32_t>(false, v, &bytes);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

bool ReadWholeFile(const QString& path, ivorycanvas::ByteVector* bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  const QByteArray data = file.readAll();
  bytes->assign(data.begin(), data.end());
  return true;
}

}  // namespace

// Returns false when the file can't be opened, written in full or committed. QSaveFile collects
// the data in a temporary file and replaces the target at commit, so a failed save leaves an
// earlier file as it was.
bool Icdt::Write(const TranscriptionJob& job) {
  // QSaveFile does not create missing folders, so this has to come before the open.
  EnsureFoldersExist({job.icdt_filename_});
  ivorycanvas::Icdt record;
  SetIcdt(job, &record);
  const ivorycanvas::ByteVector body = record.SerializeToBytes();
  QSaveFile file(job.icdt_filename_);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  // The version stays outside the serialized body so that a reader can pick the format before
  // parsing anything.
  const QByteArray version = BigEndianInt32(kCurrentVersion);
  const auto size = static_cast<qint64>(body.size());
  if (file.write(version) != version.size() ||
      file.write(reinterpret_cast<const char*>(body.data()), size) != size) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// Copies the job into the flat record. Notes and beats become parallel arrays in which index i of
// every array belongs to the same note or beat, so each loop must push to all its arrays.
void Icdt::SetIcdt(const TranscriptionJob& job, ivorycanvas::Icdt* r) const {
  r->format_version_ = kCurrentVersion;
  r->created_version_ = job.version_;
  r->writer_version_ = Constants::sw_version.ToString().toStdString();
  r->audio_filename_ = job.audio_filename_.toStdString();
  r->audio_title_ = job.audio_title_.toStdString();
  r->start_time_ = job.start_time_;
  r->stop_time_ = job.stop_time_;
  r->sample_rate_ = TruncToInt32(job.sample_rate_);
  r->frame_count_ = job.frame_count_;
  r->full_song_ = job.full_song_;
  // Channel and frame counts must describe exactly the samples stored, because ReadRecordForm
  // refuses a file whose product of the two differs from the sample count. The mono branch
  // therefore overwrites the frame count with the length of mono_.
  if (job.icdt_mono_audio_) {
    r->channel_count_ = 1;
    r->frame_count_ = static_cast<int32_t>(job.mono_.size());
    r->samples_.resize(job.mono_.size());
    std::transform(job.mono_.begin(), job.mono_.end(), r->samples_.begin(), TruncToInt16);
  } else {
    r->channel_count_ = job.channel_count_;
    r->samples_ = Flatten2dVector(job.channels_);
  }
  const Spectrogram& s = job.spectrogram_;
  // A compact file carries no spectrogram. The levels then stay empty, and that emptiness is what
  // the reader recognises a compact file by.
  if (!job.icdt_compact_) {
    r->spectrogram_frame_count_ = s.time_count_;
    r->spectrogram_start_time_ = s.start_time_;
    r->spectrogram_end_time_ = s.end_time_;
    r->spectrogram_time_step_ = s.time_step_;
    r->bins_per_semitone_ = s.bins_per_semitone_;
    r->min_amplitude_ = s.min_;
    r->max_amplitude_ = s.max_;
    // The levels are relative to min_ and max_, so they can be decoded only together with the two
    // amplitudes stored above.
    Flatten2dAmps(s.amplitudes_, s.min_, s.max_, &r->amplitude_levels_);
    r->knee_percentile_ = s.percentile_;
    r->ceiling_percentile_ = s.ceiling_percentile_;
    r->knee_amplitude_ = s.percentile_value_;
    r->ceiling_amplitude_ = s.ceiling_value_;
  }
  r->volume_scale_ = job.volume_scale_;
  r->edit_times_ = job.edit_times_;
  // Notes and candidates share the arrays; the second half of each entry becomes the flag that
  // separates them again on reading.
  for (const auto& entry : job.GetNotesCandidates()) {
    const Note& n = entry.first;
    r->note_keys_.push_back(static_cast<int16_t>(n.key_));
    r->note_starts_.push_back(n.start_);
    r->note_ends_.push_back(n.end_);
    r->note_scores_.push_back(static_cast<float>(n.score_));
    r->note_velocities_.push_back(static_cast<uint8_t>(n.velocity_ & 0xFF));
    r->note_candidates_.push_back(entry.second ? 1 : 0);
  }
  for (const Beat& b : job.beats_) {
    r->beat_numbers_.push_back(b.number_);
    // Narrowed to float, so a time may come back slightly changed: between 512 and 1024 s
    // neighbouring floats are about 0.00006 s apart.
    r->beat_times_.push_back(static_cast<float>(b.time_));
    r->beat_numerators_.push_back(b.numerator_);
    r->beat_denominators_.push_back(b.denominator_);
    r->beat_tempos_.push_back(b.tempo_);
    r->beat_keys_.push_back(b.key_);
  }
  r->beat_move_count_ = job.beat_move_count_;
}

// Reports damaged content and cancels the job. Files that cannot be opened or come from a newer
// version get their own messages instead.
void Icdt::BadFile(TranscriptionJob* job) {
  emit Message(Messages::kInvalidFormat, QString());
  job->Cancel();
}

void Icdt::Read(const QString& path, TranscriptionJob* job) {
  job->find_notes_ = false;
  ivorycanvas::ByteVector bytes;
  if (!ReadWholeFile(path, &bytes)) {
    emit Message(Messages::kFileOpenError, QString());
    job->Cancel();
    return;
  }
  ReadBytes(bytes, job);
}

// Chooses the reader by version: up to 5 the stream form, from 6 on the record form. Each failure
// emits a message and cancels the job, so callers look at the job rather than at a return value.
void Icdt::ReadBytes(const ivorycanvas::ByteVector& file, TranscriptionJob* job) {
  QElapsedTimer timer;
  timer.start();
  job->find_notes_ = false;
  if (file.size() < 4) {
    BadFile(job);
    return;
  }
  int32_t version = 0;
  ivorycanvas::ReadField<int32_t>(false, file, 4, 0, &version);
  file_version_ = version;
  if (version > kCurrentVersion) {
    emit Message(Messages::kFileFromNewerVersion, QString());
    job->Cancel();
    return;
  }
  if (version < kOldestVersion) {
    BadFile(job);
    return;
  }
  // OldReadBytes gets the whole file, version included, and does its own error reporting.
  if (version <= 5) {
    OldReadBytes(file, job);
    qDebug().noquote() << "Old read" << timer.elapsed() / 1000.0 << "s";
    return;
  }
  // Version 6 already uses the record form and differs here only in the notice shown.
  if (version == 6)
    emit Message(Messages::kFileFromOlderVersion, QString());
  const ivorycanvas::ByteVector body(file.begin() + 4, file.end());
  if (!ReadRecordForm(body, job)) {
    BadFile(job);
    return;
  }
  // A true result can still mean a job cancelled by the audio step, which has sent its own
  // message.
  if (!job->cancelled_)
    qDebug().noquote() << "New read" << timer.elapsed() / 1000.0 << "s";
}

// Returns false for a file that fails a check, with the job unchanged. True means the job was
// filled, or was cancelled because its audio is too short.
bool Icdt::ReadRecordForm(const ivorycanvas::ByteVector& body, TranscriptionJob* job) {
  ivorycanvas::Icdt r;
  if (!r.ParseFromBytes(body))
    return false;

  // Everything is checked before the job is touched. A file without samples is damaged (no
  // saved job has none), and so the channel count is bounded by the samples stored.
  if (r.channel_count_ < 0 || r.frame_count_ < 0 ||
      static_cast<uint64_t>(r.channel_count_) * static_cast<uint64_t>(r.frame_count_) !=
          r.samples_.size() ||
      r.channel_count_ == 0 || r.frame_count_ == 0 || r.sample_rate_ < 1 ||
      !std::isfinite(r.start_time_) || !std::isfinite(r.stop_time_))
    return false;
  const bool compact = r.amplitude_levels_.empty();
  int frequencies = 0, frames = 0;
  // The number of stored levels caps the size of the axes, and then bins times frames must match
  // it exactly: 264 bins and 100 frames need 26400 levels.
  if (!compact && (!SpectrogramShape(r.spectrogram_start_time_, r.spectrogram_end_time_,
                                     r.spectrogram_time_step_, r.bins_per_semitone_,
                                     r.amplitude_levels_.size(), &frequencies, &frames) ||
                   static_cast<uint64_t>(frequencies) * static_cast<uint64_t>(frames) !=
                       r.amplitude_levels_.size()))
    return false;
  if (!AllFinite(r.edit_times_))
    return false;
  // The key array sets the number of notes. Longer companion arrays are tolerated and their
  // surplus ignored; a shorter one would be read past its end below.
  const size_t note_count = r.note_keys_.size();
  if (r.note_starts_.size() < note_count || r.note_ends_.size() < note_count ||
      r.note_scores_.size() < note_count || r.note_velocities_.size() < note_count ||
      r.note_candidates_.size() < note_count)
    return false;
  std::vector<Note> notes(note_count);
  for (size_t i = 0; i < note_count; ++i) {
    Note& n = notes[i];
    n.key_ = r.note_keys_[i];
    n.start_ = r.note_starts_[i];
    n.end_ = r.note_ends_[i];
    n.score_ = r.note_scores_[i];
    // A stored job is not lost over a velocity the byte can hold but a note cannot.
    n.velocity_ = std::min<int>(r.note_velocities_[i], kMaxVelocity);
    if (!UsableNote(n))
      return false;
  }
  // Beat times set the count here, under the same rule as for the notes.
  const size_t beat_count = r.beat_times_.size();
  if (r.beat_numbers_.size() < beat_count || r.beat_numerators_.size() < beat_count ||
      r.beat_denominators_.size() < beat_count || r.beat_tempos_.size() < beat_count ||
      r.beat_keys_.size() < beat_count)
    return false;
  std::vector<Beat> beats(beat_count);
  for (size_t i = 0; i < beat_count; ++i) {
    Beat& b = beats[i];
    b.number_ = r.beat_numbers_[i];
    b.time_ = r.beat_times_[i];
    b.numerator_ = r.beat_numerators_[i];
    b.denominator_ = r.beat_denominators_[i];
    b.tempo_ = r.beat_tempos_[i];
    b.key_ = r.beat_keys_[i];
  }
  if (!UsableBeatGrid(beats))
    return false;
  std::vector<std::vector<float>> channels;
  if (!Unflatten2dVector(r.channel_count_, r.frame_count_, r.samples_, &channels))
    return false;
  Spectrogram spectrogram;
  if (!compact) {
    // Initialize is not passed the time step, so the step has to be in place before the call.
    spectrogram.time_step_ = r.spectrogram_time_step_;
    spectrogram.Initialize(r.spectrogram_start_time_, r.spectrogram_end_time_,
                           r.bins_per_semitone_);
    spectrogram.min_ = static_cast<float>(r.min_amplitude_);
    spectrogram.max_ = static_cast<float>(r.max_amplitude_);
    if (!Unflatten2dAmps(frequencies, frames, r.amplitude_levels_, spectrogram.min_,
                         spectrogram.max_, &spectrogram.amplitudes_))
      return false;
    spectrogram.percentile_ = static_cast<float>(r.knee_percentile_);
    spectrogram.ceiling_percentile_ = static_cast<float>(r.ceiling_percentile_);
    spectrogram.percentile_value_ = static_cast<float>(r.knee_amplitude_);
    spectrogram.ceiling_value_ = static_cast<float>(r.ceiling_amplitude_);
    // The stored percentiles and their amplitudes are taken over as they are.
    spectrogram.statistics_valid_ = true;
  }
  // Emptied only after compact was derived from the levels; nothing below reads either array.
  r.samples_ = {};
  r.amplitude_levels_ = {};

  TranscriptionJob& j = *job;
  j.version_ = FromUtf8(r.created_version_).toStdString();  // never invalid UTF-8
  j.audio_filename_ = FromUtf8(r.audio_filename_);
  j.audio_title_ = FromUtf8(r.audio_title_);
  j.title_ = j.audio_title_;
  j.start_time_ = r.start_time_;
  j.stop_time_ = r.stop_time_;
  j.sample_rate_ = r.sample_rate_;
  j.channel_count_ = r.channel_count_;
  j.frame_count_ = r.frame_count_;
  j.channels_ = std::move(channels);
  // Here the duration is the length of the stored region; the stream form computes it from the
  // frame count.
  j.duration_ = j.stop_time_ - j.start_time_;
  j.full_song_ = r.full_song_;

  // The stored samples were reduced when the job was made; reducing (and so smoothing) them
  // again on every load would change them. Only a rate that no saved job can have is reduced.
  Audio audio(job);
  connect(&audio, &Audio::Message, this, &Icdt::Message);
  // Nearest whole ratio to the reduced rate: 44100 Hz gives 2.5, cut to 2, and 22050 Hz gives 1.5,
  // cut to 1. Reduction starts at 33075 Hz, where the ratio is 1.5.
  const double factor = std::trunc(j.sample_rate_ / kReducedSampleRate + 0.5);
  if (factor >= 2.0)
    audio.DownsampleAudio(static_cast<int>(factor));
  audio.SetMonoData();
  if (j.cancelled_)
    return true;  // too short: reported by SetMonoData

  if (compact) {
    j.icdt_compact_ = true;
  } else {
    j.spectrogram_ = std::move(spectrogram);
    // Points at the job's own spectrogram, which outlives the local one just moved from.
    j.spectrograms_.push_back(&j.spectrogram_);
    j.spectrogram_loaded_ = true;
  }
  j.volume_scale_ = r.volume_scale_;
  j.edit_times_ = r.edit_times_;
  for (size_t i = 0; i < note_count; ++i) {
    const Note& n = notes[i];
    if (r.note_candidates_[i] != 0) {
      j.candidates_.emplace_back(n);
    } else {
      // A confirmed note goes both into the plain list and, as an interactive note, into the job's
      // note collection.
      j.note_list_.push_back(n);
      j.InsertNote(InteractiveNote(n));
      CheckEditTime(n, j);
    }
  }
  j.notes_loaded_ = true;
  j.beats_ = std::move(beats);
  j.beat_move_count_ = r.beat_move_count_;
  // Uses the job's list, because the local one was moved from two lines earlier.
  j.beats_analyzer_.Set(j.beats_);
  j.beats_loaded_ = true;
  return true;
}

// Skips the version dispatch of ReadBytes; ReadStreamForm itself refuses versions outside its
// range.
void Icdt::OldRead(const QString& path, TranscriptionJob* job) {
  ivorycanvas::ByteVector bytes;
  if (!ReadWholeFile(path, &bytes)) {
    emit Message(Messages::kFileOpenError, QString());
    job->Cancel();
    return;
  }
  OldReadBytes(bytes, job);
}

void Icdt::OldReadBytes(const ivorycanvas::ByteVector& bytes, TranscriptionJob* job) {
  // Sent before parsing, so a damaged old file produces this notice and then the invalid-format
  // message.
  emit Message(Messages::kFileFromOlderVersion, QString());
  if (!ReadStreamForm(bytes, job))
    BadFile(job);
}

// Reads versions up to 5, where fields follow one another without names or offsets. Every field
// has to be consumed in order, even one that is not kept, or all later reads would be shifted. The
// return value means the same as in ReadRecordForm.
bool Icdt::ReadStreamForm(const ivorycanvas::ByteVector& bytes, TranscriptionJob* job) {
  StreamReader in(bytes);
  const int version = in.ReadInt32();
  if (version < kOldestVersion || version > 5)
    return false;
  file_version_ = version;

  const int32_t title_length = in.ReadInt32();
  // Stored counts are checked against the bytes left before they size a buffer, so a wrong count
  // cannot cause a huge allocation.
  if (!in.Fits(title_length, 1))
    return false;
  const QString title = FromUtf8UpToZero(in.ReadBytes(title_length));
  // Times are whole milliseconds: 12345 becomes 12.345 s.
  const double start_time = in.ReadInt32() / kTimeScale;
  const double stop_time = in.ReadInt32() / kTimeScale;
  const int32_t sample_rate = in.ReadInt32();
  const int32_t channel_count = in.ReadInt32();
  const int32_t frame_count = in.ReadInt32();
  if (in.failed() || (channel_count != 1 && channel_count != 2) || sample_rate < 1 ||
      !in.Fits(frame_count, 2 * static_cast<uint64_t>(channel_count)))
    return false;
  // The stored samples are the processing region, and the beat grid is completed over that
  // region: one far longer than the audio would have a few bytes ask for a day of beats.
  if (stop_time - start_time > static_cast<double>(frame_count) / sample_rate + kRegionSlack)
    return false;
  // Channels are stored one after the other, not interleaved by frame.
  std::vector<std::vector<float>> channels(channel_count);
  for (auto& channel : channels) {
    channel.resize(frame_count);
    for (float& v : channel)
      v = in.ReadInt16();
  }

  // Each record replaces the one before: the last one is the main spectrogram.
  const int32_t spectrogram_count = in.ReadInt32();
  if (!in.Fits(spectrogram_count, 1))
    return false;
  Spectrogram spectrogram;
  for (int32_t s = 0; s < spectrogram_count; ++s) {
    const int32_t f_count = in.ReadInt32();
    const int32_t m_count = in.ReadInt32();
    const double start = in.ReadInt32() / kTimeScale;
    const double end = in.ReadInt32() / kTimeScale;
    const double step = in.ReadInt32() / kTimeScale;
    const double bins_per_semitone = in.ReadInt32() / kTimeScale;
    // For 264 frequencies and 100 frames the size test below asks for 1056 + 16 + 26400 + 24 =
    // 27496 bytes.
    int frequencies = 0, frames = 0;
    // The record still holds the frequency axis, two amplitudes, the levels and four values.
    if (in.failed() || f_count < 0 ||
        !SpectrogramShape(start, end, step, bins_per_semitone, in.Remaining(), &frequencies,
                          &frames) ||
        frequencies != f_count || frames != m_count ||
        static_cast<uint64_t>(f_count) * 4 + 16 + static_cast<uint64_t>(f_count) * m_count + 24 >
            in.Remaining())
      return false;
    // The stored frequency axis is passed over, since Initialize builds it from the region and
    // resolution.
    in.Skip(f_count, 4);
    const auto min = static_cast<float>(in.ReadUint64() / kAmplitudeScale);
    const auto max = static_cast<float>(in.ReadUint64() / kAmplitudeScale);
    // A flat spectrogram has no range. The stream form then uses 1, unlike the record form, which
    // raises small ranges to 1e-10.
    float range = max - min;
    if (range == 0.0f)
      range = 1.0f;
    // The object is shared by all records, so the previous one is closed before the new axes are
    // built.
    spectrogram.Close();
    spectrogram.time_step_ = step;
    spectrogram.Initialize(start, end, bins_per_semitone);
    for (int f = 0; f < frequencies; ++f) {
      std::vector<float>& row = spectrogram.amplitudes_[f];
      for (int m = 0; m < frames; ++m) {
        const double level = in.ReadByte();
        // Undoes the logarithmic coding: level 0 gives min, and a level equal to kAmplitudeLevels
        // would give max.
        row[m] = static_cast<float>(min + (std::pow(2.0, level / kAmplitudeLevels) - 1.0) * range);
      }
    }
    spectrogram.min_ = min;
    spectrogram.max_ = max;
    spectrogram.percentile_ = static_cast<float>(in.ReadInt32() / kTimeScale);
    spectrogram.ceiling_percentile_ = static_cast<float>(in.ReadInt32() / kTimeScale);
    spectrogram.percentile_value_ = static_cast<float>(in.ReadUint64() / kAmplitudeScale);
    spectrogram.ceiling_value_ = static_cast<float>(in.ReadUint64() / kAmplitudeScale);
    spectrogram.statistics_valid_ = true;
  }

  const int32_t edit_count = in.ReadInt32();
  if (!in.Fits(edit_count, 4))
    return false;
  std::vector<double> edit_times(edit_count);
  for (double& t : edit_times)
    t = in.ReadInt32() / kTimeScale;
  // Files before version 5 store no volume scale and keep 1.0.
  double volume_scale = 1.0;
  if (version == 5)
    volume_scale = in.ReadInt32() / kAmplitudeScale;

  // One note carries on from entry to entry: values a version does not store keep what the
  // note held before (the defaults, as every stored value is overwritten each time).
  Note note;
  const int32_t note_count = in.ReadInt32();
  // Bytes per note: key, start and end take 12, the score added in version 4 makes 16, and the
  // velocity added in version 5 makes 20.
  const uint64_t note_size = version == 3 ? 12 : version == 4 ? 16 : 20;
  if (!in.Fits(note_count, note_size))
    return false;
  std::vector<Note> notes(note_count);
  for (Note& n : notes) {
    note.key_ = in.ReadInt32();
    note.start_ = in.ReadInt32() / kTimeScale;
    note.end_ = in.ReadInt32() / kTimeScale;
    if (version >= 4)
      note.score_ = in.ReadInt32() / kScoreScale;
    if (version == 5)
      note.velocity_ = std::clamp(in.ReadInt32(), 0, kMaxVelocity);
    if (!UsableNote(note))
      return false;
    n = note;
  }
  const int32_t candidate_count = in.ReadInt32();
  // Candidates carry a score in every version, also in version 3, where notes have none; hence 16
  // bytes at least.
  if (!in.Fits(candidate_count, version == 5 ? 20 : 16))
    return false;
  std::vector<Note> candidates(candidate_count);
  for (Note& c : candidates) {
    note.key_ = in.ReadInt32();
    note.start_ = in.ReadInt32() / kTimeScale;
    note.end_ = in.ReadInt32() / kTimeScale;
    note.score_ = in.ReadInt32() / kScoreScale;
    if (version == 5)
      note.velocity_ = std::clamp(in.ReadInt32(), 0, kMaxVelocity);
    if (!UsableNote(note))
      return false;
    c = note;
  }

  const int32_t beats_per_bar = in.ReadInt32();
  const int32_t beat_count = in.ReadInt32();
  if (!UsableBeatsPerBar(beats_per_bar) || !in.Fits(beat_count, 8))
    return false;
  std::vector<Beat> beats(beat_count);
  double previous = -std::numeric_limits<double>::infinity();
  for (Beat& b : beats) {
    b.number_ = in.ReadInt32();
    b.time_ = in.ReadInt32() / kTimeScale;
    // Equal times are refused as well as falling ones.
    if (!(b.time_ > previous))
      return false;
    previous = b.time_;
  }
  const int32_t pair_count = in.ReadInt32();
  // These pairs are not used; they are skipped to reach the file name that follows from version 4
  // on.
  in.Skip(pair_count, 8);
  QString filename;
  if (version >= 4) {
    const int32_t name_length = in.ReadInt32();
    if (!in.Fits(name_length, 1))
      return false;
    filename = FromUtf8UpToZero(in.ReadBytes(name_length));
  }
  // The last check before the job is changed; it also covers the reads above that had no check of
  // their own.
  if (in.failed())
    return false;

  TranscriptionJob& j = *job;
  j.audio_title_ = title;
  j.title_ = title;
  j.start_time_ = start_time;
  j.stop_time_ = stop_time;
  j.sample_rate_ = sample_rate;
  j.channel_count_ = channel_count;
  j.frame_count_ = frame_count;
  // Computed before any downsampling, while the frame count and the sample rate still belong
  // together.
  j.duration_ = frame_count / j.sample_rate_;
  j.channels_ = std::move(channels);
  Audio audio(job);
  connect(&audio, &Audio::Message, this, &Icdt::Message);
  const double factor = std::trunc(j.sample_rate_ / kReducedSampleRate + 0.5);
  if (factor >= 2.0)
    audio.DownsampleAudio(static_cast<int>(factor));
  audio.SetMonoData();
  if (j.cancelled_)
    return true;

  // A file without spectrogram records leaves the spectrogram to the pipeline.
  if (spectrogram_count > 0) {
    j.spectrogram_ = std::move(spectrogram);
    j.spectrograms_.push_back(&j.spectrogram_);
    j.spectrogram_loaded_ = true;
  }
  j.edit_times_ = std::move(edit_times);
  j.volume_scale_ = volume_scale;
  for (const Note& n : notes) {
    j.note_list_.push_back(n);
    j.InsertNote(InteractiveNote(n));
  }
  for (const Note& c : candidates)
    j.candidates_.emplace_back(c);
  j.notes_loaded_ = true;
  j.beats_ = std::move(beats);
  // The file may hold no beats at all, and front() below needs at least one. The beats must
  // already be in the job, as the call works on that list.
  BeatHMMSolver::EnsureMinimumBeats(beats_per_bar, job);
  // The stream form stores just the beats per bar, so the first beat gets that numerator over a
  // fixed denominator of 4.
  j.beats_.front().numerator_ = beats_per_bar;
  j.beats_.front().denominator_ = 4;
  MusicAnalysis analysis;
  // Runs once the notes, the beats and the time signature are in the job; the analyzer is set
  // afterwards, from the beats as they then stand.
  analysis.Calculate(job);
  j.beats_analyzer_.Set(j.beats_);
  if (version >= 4)
    j.audio_filename_ = filename;
  return true;
}

// Codes each amplitude as one byte on a logarithmic scale that gives quiet values finer steps: min
// becomes 0, max becomes kAmplitudeLevels. Rows follow one another, each cut to the length of the
// first.
void Icdt::Flatten2dAmps(const std::vector<std::vector<float>>& amps, float min, float max,
                         ivorycanvas::ByteVector* levels) {
  levels->clear();
  if (amps.empty())
    return;
  float range = max - min;
  // Keeps the division below from dividing by zero; written negated so that a NaN range is
  // replaced too.
  if (!(range >= 1e-10f))
    range = 1e-10f;
  const size_t columns = amps.front().size();
  levels->reserve(amps.size() * columns);
  for (const std::vector<float>& row : amps) {
    IVC_CHECK(row.size() >= columns);
    for (size_t t = 0; t < columns; ++t) {
      // Lies between 1 and 2 for amplitudes within the range, so its logarithm lies between 0 and
      // 1.
      const float x = (row[t] - min) / range + 1.0f;
      const double level = std::trunc(kAmplitudeLevels * std::log2(static_cast<double>(x)) + 0.5);
      // Only the low byte is kept; values outside [min, max] wrap as they always have.
      const int64_t whole =
          std::isfinite(level) && std::abs(level) < 1e15 ? static_cast<int64_t>(level) : 0;
      // A level of -3, for example, is stored as 253.
      levels->push_back(static_cast<uint8_t>(whole & 0xFF));
    }
  }
}

// Reverses Flatten2dAmps up to rounding. Returns false, leaving amps unchanged, when the level
// count does not match the dimensions.
bool Icdt::Unflatten2dAmps(int frequencies, int frames, const ivorycanvas::ByteVector& levels,
                           float min, float max, std::vector<std::vector<float>>* amps) {
  if (frequencies < 0 || frames < 0 ||
      static_cast<uint64_t>(frequencies) * static_cast<uint64_t>(frames) != levels.size())
    return false;
  float range = max - min;
  // Must be the same lower limit as in Flatten2dAmps, or nearly flat spectrograms would decode on
  // another scale.
  if (!(range >= 1e-10f))
    range = 1e-10f;
  amps->assign(frequencies, std::vector<float>(frames));
  size_t k = 0;
  for (auto& row : *amps) {
    for (float& v : row) {
      v = static_cast<float>(
          (std::pow(2.0, levels[k++] / static_cast<double>(kAmplitudeLevels)) - 1.0) * range + min);
    }
  }
  return true;
}

// Joins the rows end to end as truncated 16-bit samples: rows (1, 2) and (3, 4) become 1, 2, 3, 4.
// The first row sets the length, and a shorter row fails the check.
std::vector<int16_t> Icdt::Flatten2dVector(const std::vector<std::vector<float>>& rows) {
  std::vector<int16_t> out;
  if (rows.empty())
    return out;
  const size_t columns = rows.front().size();
  out.reserve(rows.size() * columns);
  for (const auto& row : rows) {
    IVC_CHECK(row.size() >= columns);
    for (size_t i = 0; i < columns; ++i)
      out.push_back(TruncToInt16(row[i]));
  }
  return out;
}

bool Icdt::Unflatten2dVector(int rows, int columns, const std::vector<int16_t>& values,
                             std::vector<std::vector<float>>* out) {
  // The sign tests come first because a negative number cast to unsigned would become a huge one.
  if (rows < 0 || columns < 0 ||
      static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns) != values.size())
    return false;
  std::vector<std::vector<float>> result(rows, std::vector<float>(columns));
  // One index runs through all rows, matching the row-by-row order of Flatten2dVector.
  size_t k = 0;
  for (auto& row : result) {
    for (float& v : row)
      v = values[k++];
  }
  *out = std::move(result);
  return true;
}
