/*
 * Moves music between a job and MIDI files. Export builds the score first, since that sets the
 * measures the tempo map covers, then turns grid slots into ticks. Import parses the file, checks
 * the rendering's size, puts the notes into the job, renders them to samples, crops those to the
 * processing region and derives edit times. The job is the shared state and is filled in stages,
 * so later steps rely on fields set by earlier ones.
 */
#include "MidiIo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <QFileInfo>

#include "SheetMusic.h"
#include "analysis/Notes.h"
#include "core/Audio.h"
#include "core/Check.h"
#include "core/PianoKeyLoader.h"
#include "core/PlaybackManager.h"
#include "core/Utilities.h"

namespace {

// Through the job's locked member, as every writer of the note map.
void EraseAllNotes(TranscriptionJob* job) {
  while (!job->notes_.empty())
    job->EraseNote(job->notes_.begin()->first);
}

constexpr int kLowestMidiKey = 21;    // A0
constexpr int kHighestMidiKey = 108;  // C8
constexpr int kPercussionChannel = 9;
constexpr double kTrailingSilence = 0.1;  // seconds after the last note
constexpr double kRenderVolume = 0.5;
// Bytes a rendered frame needs while the job's audio is built: the 16-bit rendering, the
// channel and the mono mix as floats.
constexpr int64_t kBytesPerRenderedFrame = 2 + 4 + 4;

int ClampVelocity(int velocity) {
  // A note-on of velocity 0 would be read as a note-off.
  return std::min(std::max(velocity, 1), 127);
}

}  // namespace

MidiFile MidiIo::BuildMidiFile(TranscriptionJob* job) {
  SheetMusic sheet;
  // Must come before the reads of first_score_measure_ and last_score_measure_ below, which this
  // call sets. The chords point to notes owned by sheet, so sheet has to live until the tracks are
  // filled.
  const std::vector<std::vector<MusicChord>>& chords = sheet.GetChords(job);
  const std::vector<MusicPosition>& grid = sheet.grid();
  const int tpq = SheetMusic::TicksPerQuarter(job);
  const int sub = job->sheet_music_options_.smallest_note_divisions;

  MidiFile file;
  file.absoluteTicks();
  file.setTicksPerQuarterNote(tpq);

  // The tempo map: a bar's beats advance by as many ticks as the score's grid gives them, so
  // that notes placed by slot land in their bar also when a beat holds a fractional number of
  // slots of the smallest note (6/8 with quarter notes as the smallest); each tempo is scaled
  // to keep the beat's real length. For the usual signatures the scale is exactly 1.
  const BeatsAnalyzer& analyzer = job->beats_analyzer_;
  const auto& measures = analyzer.measures_;
  std::map<int, int64_t> bar_ticks;
  int64_t tick = 0;
  std::pair<int, int> previous(0, 0);
  const int last = std::min(job->last_score_measure_, static_cast<int>(measures.size()) - 1);
  for (int b = std::max(job->first_score_measure_, 0); b <= last; ++b) {
    bar_ticks[b] = tick;
    const std::pair<int, int> signature = analyzer.TimeSignature(*measures[b].front());
    if (signature != previous) {
      file.addTimeSignature(0, tick, signature.first, signature.second, 24, 8);
      previous = signature;
    }
    for (const Beat* beat : measures[b]) {
      const int denominator = analyzer.TimeSignature(*beat).second;
      // With 4 slots per quarter tpq is 24, and a beat of 6/8 is 2 slots = 12 ticks with scale 1.
      // With 1 slot per quarter tpq is 6 and the eighth-note beat is rounded up to 1 slot = 6
      // ticks, twice its nominal 3; scale is then 8 * 6 / 24 = 2, and the doubled tempo keeps its
      // duration.
      const int beat_ticks = SheetMusic::SmallestNotesPerBeat(denominator, *job) * tpq / sub;
      const double scale = static_cast<double>(denominator) * beat_ticks / (4.0 * tpq);
      file.addTempo(0, tick, analyzer.CalculatedTempo(*beat) * scale);
      tick += beat_ticks;
    }
  }

  // Score bars count from 1 and measures from 0, so bar 1 maps to first_score_measure_. A bar
  // missing from the map gives tick 0.
  auto bar_tick = [&](int bar) -> int64_t {
    const auto found = bar_ticks.find(job->first_score_measure_ + bar - 1);
    return found == bar_ticks.end() ? 0 : found->second;
  };
  const int slot_count = static_cast<int>(grid.size());
  for (const std::vector<MusicChord>& staff : chords) {
    const int track = file.addTrack();
    for (const MusicChord& chord : staff) {
      if (chord.start_slot_ < 0 || chord.end_slot_ < chord.start_slot_ ||
          chord.end_slot_ >= slot_count) {
        continue;
      }
      const MusicPosition& start = grid[chord.start_slot_];
      const MusicPosition& end = grid[chord.end_slot_];
      const int64_t on =
          bar_tick(start.bar_) + static_cast<int64_t>((start.slot_index_ * tpq) * (1.0 / sub));
      // The end slot still belongs to the chord, so the note-off goes to the start of the slot
      // after it: at tpq 24 with 4 slots per quarter, slots 0 to 3 end at tick 24.
      const int64_t off =
          bar_tick(end.bar_) + static_cast<int64_t>(((end.slot_index_ + 1) * tpq) * (1.0 / sub));
      for (const Note* note : chord.notes_) {
        if (note->score_key_ < 0) {
          continue;
        }
        const int key = note->score_key_ + kLowestMidiKey;
        const int velocity = ClampVelocity(job->fixed_velocity_ ? job->velocity_ : note->velocity_);
        file.addNoteOn(track, on, 0, key, velocity);
        file.addNoteOff(track, off, 0, key, 0);
      }
    }
  }
  file.sortTracks();
  return file;
}

bool MidiIo::SaveMidiFile(TranscriptionJob* job) {
  if (job->cancelled_) {
    return false;
  }
  const QString path = job->midi_filename_;
  EnsureFoldersExist({path});
  const MidiFile file = BuildMidiFile(job);
  if (!file.write(path.toUtf8().toStdString())) {
    emit Message(Messages::kFileWriteError, path);
    return false;
  }
  return true;
}

double MidiIo::ReadNotes(const MidiFile& file, TranscriptionJob::NoteMap* notes) {
  TranscriptionJob::NoteMap read;
  // Marks the first accepted note; without it the initial 0.0 would win the minimum and the
  // lead-in silence would stay.
  bool any = false;
  double earliest = 0.0;
  double latest = 0.0;
  for (int t = 0; t < file.getTrackCount(); ++t) {
    const MidiEventList& track = file[t];
    for (int i = 0; i < track.size(); ++i) {
      const MidiEvent& event = track[i];
      if (!event.isNoteOn() || event.getChannelNibble() == kPercussionChannel) {
        continue;
      }
      const int key_number = event.getKeyNumber();
      if (key_number < kLowestMidiKey || key_number > kHighestMidiKey) {
        continue;
      }
      Note note;
      note.key_ = key_number - kLowestMidiKey;
      note.start_ = event.seconds;
      note.end_ = note.start_ + event.getDurationInSeconds();
      note.velocity_ = event.getVelocity();
      earliest = any ? std::min(earliest, note.start_) : note.start_;
      latest = any ? std::max(latest, note.end_) : note.end_;
      any = true;
      // emplace keeps the first of two notes with equal start and key, for example one doubled on
      // two tracks. The dropped note's end has already counted towards latest.
      read.emplace(std::make_pair(note.start_, note.key_), InteractiveNote(note));
    }
  }
  // The shift needs a second pass because a later track may hold the earliest note. Notes from 2.0
  // s to 5.0 s move to 0 and give a length of 5.0 + 0.1 - 2.0 = 3.1 s.
  for (auto& entry : read) {
    InteractiveNote note = entry.second;
    note.start_ -= earliest;
    note.end_ -= earliest;
    notes->emplace(std::make_pair(note.start_, note.key_), note);
  }
  return latest + kTrailingSilence - earliest;
}

int64_t MidiIo::RenderedFrameCount(double seconds, int sample_rate) {
  const double frames = std::trunc(seconds * sample_rate + 0.5);
  // The negated range test also catches NaN, and it precedes the cast, which is undefined for a
  // double that the integer cannot hold. 3.1 s at 44100 Hz gives 136710 frames.
  if (!(frames >= 0.0 && frames <= std::numeric_limits<int>::max())) {
    return -1;
  }
  const int64_t count = static_cast<int64_t>(frames);
  int available_mb = 0;
  // When MemoryStats reports no figure, the memory limit is not applied.
  if (MemoryStats(nullptr, &available_mb, nullptr) &&
      count > static_cast<int64_t>(available_mb) * 1024 * 1024 / kBytesPerRenderedFrame) {
    return -1;
  }
  return count;
}

bool MidiIo::LoadMidi(const QString& piano_key_prefix, const QStringList& searched_folders,
                      int sample_rate, TranscriptionJob* job) {
  const auto piano = [&](TranscriptionJob* j, std::vector<int16_t>* buffer, QString* failure) {
    // A missing sample would only leave its notes silent, and the beats and the score would be
    // found in that silence.
    PianoKeyLoader keys(piano_key_prefix.toStdString());
    // This loader serves as a check and ends with the lambda; the playback engine below is given
    // the prefix, not the loader.
    for (const auto& entry : j->notes_) {
      const int key = entry.second.key_;
      keys.Load(key);
      if (!keys.Get(key).loaded_) {
        *failure = piano_key_prefix + QString::number(key) + QStringLiteral(".wav") +
                   QStringLiteral(" (folders searched: ") +
                   searched_folders.join(QStringLiteral(", ")) + QStringLiteral(")");
        return false;
      }
    }
    PlaybackManager playback(piano_key_prefix);
    playback.AddNotesToAudio(0, kRenderVolume, j, buffer);
    return true;
  };
  return LoadMidi(piano, sample_rate, job);
}

bool MidiIo::LoadMidi(const NoteRenderer& render, int sample_rate, TranscriptionJob* job) {
  IVC_CHECK(sample_rate > 0);
  const QString path = job->input_filename_;
  const QString named = QStringLiteral(" ") + path;
  const auto fail = [&](Messages::Message message, const QString& additional) {
    emit Message(message, additional);
    job->Cancel();
    return false;
  };
  MidiFile file;
  const MidiFile::ReadStatus status = file.read(path.toUtf8().toStdString());
  if (status != MidiFile::ReadStatus::kOk) {
    return fail(status == MidiFile::ReadStatus::kOpenError ? Messages::kFileOpenError
                                                           : Messages::kInvalidFormat,
                named);
  }
  // ReadNotes takes start times from the time analysis and durations from the linked pairs, so
  // both must run first.
  file.doTimeAnalysis();
  file.linkNotePairs();
  TranscriptionJob::NoteMap notes;
  // Collected outside the job, so the two failures below return before any note has been inserted.
  const double length = ReadNotes(file, &notes);
  if (notes.empty()) {
    return fail(Messages::kMidiWithoutNotes, path);
  }
  const int64_t frames = RenderedFrameCount(length, sample_rate);
  if (frames < 0) {
    return fail(Messages::kInvalidFormat, named);
  }
  for (const auto& entry : notes)
    job->InsertNote(entry.second);
  // The renderer reads the rate and frame count from the job, so they are set before it runs. The
  // count fits an int because RenderedFrameCount rejects larger ones.
  job->sample_rate_ = sample_rate;
  job->channel_count_ = 1;
  job->frame_count_ = static_cast<int>(frames);
  job->audio_title_ = FormatTitle(QFileInfo(path).completeBaseName());
  job->title_ = job->audio_title_;

  // The renderer places notes relative to the job's start time; the rendering must start at the
  // file's time 0, since the processing region is cut from it afterwards.
  std::vector<int16_t> buffer(static_cast<size_t>(frames), 0);
  const double region_start = job->start_time_;
  job->start_time_ = 0.0;
  QString failure;
  const bool rendered = render(job, &buffer, &failure);
  // Put back before the result is tested, so that a failed rendering also leaves the job with its
  // own region start.
  job->start_time_ = region_start;
  if (!rendered) {
    EraseAllNotes(job);
    return fail(Messages::kPianoSamplesMissing, failure);
  }
  job->channels_.assign(1, std::vector<float>(buffer.begin(), buffer.end()));
  // Assigning an empty vector gives the memory back before the mono mix is made; clear() would
  // keep the capacity.
  buffer = std::vector<int16_t>();

  Audio audio(job);
  QObject::connect(&audio, &Audio::Message, this, &MidiIo::Message, Qt::DirectConnection);
  // Cropping comes first so that the mono data are made from the cropped channel. Audio too short
  // for the analysis shows up afterwards as a cancelled job.
  audio.ApplyProcessingRegion();
  audio.SetMonoData();
  if (job->cancelled_) {
    return false;
  }

  // Erasing inside the loop would invalidate its iterator, so the keys are gathered first. A note
  // starting exactly on either region border is kept.
  std::vector<std::pair<double, int>> outside;
  for (const auto& entry : job->notes_) {
    const double start = entry.second.start_;
    if (start < job->start_time_ || start > job->stop_time_)
      outside.push_back(entry.first);
    else
      job->edit_times_.push_back(start);
  }
  for (const auto& place : outside)
    job->EraseNote(place);
  // At least two edit times result: 0 and length without notes, or a single start and length.
  if (job->edit_times_.empty()) {
    job->edit_times_.push_back(0.0);
  }
  if (job->edit_times_.size() <= 1) {
    job->edit_times_.push_back(length);
  }
  std::sort(job->edit_times_.begin(), job->edit_times_.end());
  Notes::CreateAdditionalEditTimes(job);
  if (job->find_notes_) {
    job->notes_loaded_ = true;
  } else {
    EraseAllNotes(job);
  }
  return true;
}
