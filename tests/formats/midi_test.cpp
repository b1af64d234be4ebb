// The MIDI writer's bytes against files derived by hand, the export through the score builder
// and back through the reader, the reader's features one fixture each, and damaged files.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <vector>

#include "MidiFile.h"
#include "MidiIo.h"
#include "ScoreFixtures.h"
#include "SheetMusic.h"

namespace {

using score_fixtures::AddNote;
using score_fixtures::JobSpec;
using score_fixtures::MakeJob;

// Hex pairs with blanks and line ends; "#" starts a comment up to the end of the line.
QByteArray FromHex(const QString& text) {
  QByteArray hex;
  for (QString line : text.split('\n')) {
    const int comment = line.indexOf('#');
    if (comment >= 0) {
      line.truncate(comment);
    }
    hex += line.remove(' ').toLatin1();
  }
  return QByteArray::fromHex(hex);
}

QByteArray GoldenBytes(const char* name) {
  QFile file(QStringLiteral(IVC_TEST_DATA_DIR "/golden/%1.mid.hex").arg(QLatin1String(name)));
  if (!file.open(QIODevice::ReadOnly)) {
    return QByteArray();
  }
  return FromHex(QString::fromUtf8(file.readAll()));
}

std::unique_ptr<TranscriptionJob> TwoChordsJob() {
  JobSpec spec;
  spec.smallest_note_divisions = 1;
  auto job = MakeJob(spec);
  AddNote(job.get(), 39, 0.0, 0.5);
  AddNote(job.get(), 39, 1.0, 1.5);
  AddNote(job.get(), 43, 1.0, 2.0);
  job->notes_.at({1.0, 39}).velocity_ = 0;
  job->notes_.at({1.0, 43}).velocity_ = 100;
  return job;
}

std::unique_ptr<TranscriptionJob> ShiftedJob() {
  JobSpec spec;
  spec.bars = 2;
  spec.beats_per_bar = 3;
  spec.smallest_note_divisions = 2;
  auto job = MakeJob(spec);
  job->sheet_music_options_.key_shift = 2;
  job->sheet_music_options_.semitone_shift = 2;
  AddNote(job.get(), 39, 0.0, 0.5);
  AddNote(job.get(), 46, 1.25, 1.5);
  AddNote(job.get(), 27, 1.5, 2.0);
  return job;
}

TEST(MidiExport, BytesMatchHandDerivedFiles) {
  struct Case {
    const char* golden;
    std::unique_ptr<TranscriptionJob> (*make)();
  };
  for (const Case& c : {Case{"midi_two_chords", TwoChordsJob}, Case{"midi_shifted", ShiftedJob}}) {
    SCOPED_TRACE(c.golden);
    const QByteArray expected = GoldenBytes(c.golden);
    ASSERT_FALSE(expected.isEmpty());
    auto job = c.make();
    EXPECT_EQ(MidiIo::BuildMidiFile(job.get()).toBytes().toHex(' '), expected.toHex(' '));
  }
}

TEST(MidiExport, FixedVelocityAndFoldedKeysAndSaveFailure) {
  auto job = TwoChordsJob();
  job->fixed_velocity_ = true;
  job->velocity_ = 90;
  // Folded into C4..B4 by octaves: C4 stays, a C6 comes down two octaves.
  job->sheet_music_options_.lowest_note_idx = 39;
  job->sheet_music_options_.highest_note_idx = 50;
  AddNote(job.get(), 63, 1.0, 2.0);
  const MidiFile file = MidiIo::BuildMidiFile(job.get());
  ASSERT_EQ(file.getTrackCount(), 2);
  std::vector<int> keys;
  for (int i = 0; i < file[1].size(); ++i) {
    if (file[1][i].isNoteOn()) {
      EXPECT_EQ(file[1][i].getVelocity(), 90);
      keys.push_back(file[1][i].getKeyNumber());
    }
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<int>{60, 60, 60, 64}));

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A folder where the file should be: the write fails and says so with the path.
  job->midi_filename_ = dir.path() + QStringLiteral("/taken.mid");
  ASSERT_TRUE(QDir().mkpath(job->midi_filename_));
  MidiIo io;
  std::vector<std::pair<Messages::Message, QString>> messages;
  QObject::connect(&io, &MidiIo::Message,
                   [&](Messages::Message m, QString extra) { messages.emplace_back(m, extra); });
  EXPECT_FALSE(io.SaveMidiFile(job.get()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, Messages::kFileWriteError);
  EXPECT_EQ(messages[0].second, job->midi_filename_);

  job->midi_filename_ = dir.path() + QStringLiteral("/new folder/ok.mid");
  EXPECT_TRUE(io.SaveMidiFile(job.get()));
  EXPECT_EQ(messages.size(), 1u);
  MidiFile read(job->midi_filename_.toStdString());
  EXPECT_EQ(read.status(), MidiFile::ReadStatus::kOk);
  EXPECT_EQ(read.getTrackCount(), 2);
}

// 6/8 with quarters as the smallest value: a beat holds half a slot, the grid rounds it to one;
// the bar's ticks follow the grid, and the tempo keeps the beats' real length.
TEST(MidiExport, CompoundMeterWithCoarseGridKeepsNotesInTheirBars) {
  JobSpec spec;
  spec.bars = 2;
  spec.beats_per_bar = 6;
  spec.denominator = 8;
  spec.smallest_note_divisions = 1;
  spec.beat_interval = 0.25;
  auto job = MakeJob(spec);
  AddNote(job.get(), 39, 0.0, 1.0);
  AddNote(job.get(), 43, 1.5, 2.0);
  MidiFile file = MidiIo::BuildMidiFile(job.get());
  file.doTimeAnalysis();
  file.linkNotePairs();
  TranscriptionJob::NoteMap notes;
  MidiIo::ReadNotes(file, &notes);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NEAR(notes.begin()->second.end_, 1.5, 1e-9);
  EXPECT_NEAR(std::next(notes.begin())->second.start_, 1.5, 1e-9);
  EXPECT_NEAR(std::next(notes.begin())->second.end_, 3.0, 1e-9);
}

// Notes on the grid with legato lengths, over an uneven beat grid (a tempo on every beat) and
// two staves, come back with their pitches, onsets and durations within one tick.
TEST(MidiExport, ImportGivesBackTheScore) {
  JobSpec spec;
  spec.bars = 2;
  spec.bass = true;
  spec.smallest_note_divisions = 4;
  auto job = MakeJob(spec);
  const double times[] = {0.0, 0.5, 1.1, 1.6, 2.0, 2.6, 3.0, 3.5};
  for (int i = 0; i < 8; ++i) {
    job->beats_[i].time_ = times[i];
  }
  score_fixtures::Finish(job.get());
  struct Expected {
    int key;
    double start, end;
  };
  // Treble: C5 / E5 chord then G4; bass: C3 then a fast A2 and B2.
  const std::vector<Expected> expected = {
      {51, 0.0, 1.1}, {55, 0.0, 1.1},  {46, 1.1, 4.0},
      {27, 0.5, 2.0}, {24, 2.0, 2.15}, {26, 2.15, 4.0},
  };
  for (const Expected& e : expected) {
    AddNote(job.get(), e.key, e.start, e.end);
  }
  MidiFile written = MidiIo::BuildMidiFile(job.get());
  ASSERT_EQ(written.getTrackCount(), 3);
  MidiFile file;
  ASSERT_EQ(file.readBytes(written.toBytes()), MidiFile::ReadStatus::kOk);
  file.doTimeAnalysis();
  file.linkNotePairs();
  TranscriptionJob::NoteMap notes;
  const double length = MidiIo::ReadNotes(file, &notes);
  EXPECT_NEAR(length, 4.1, 1e-6);
  ASSERT_EQ(notes.size(), expected.size());
  const double tick = 0.6 / 24;  // the longest tick: the slowest beat over 24 ticks
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.key);
    auto found = std::find_if(notes.begin(), notes.end(), [&](const auto& entry) {
      return entry.second.key_ == e.key && std::fabs(entry.second.start_ - e.start) <= tick;
    });
    ASSERT_NE(found, notes.end());
    EXPECT_NEAR(found->second.end_ - found->second.start_, e.end - e.start, tick);
    EXPECT_EQ(found->second.velocity_, 64);
  }
}

// --- reader ---

MidiFile Read(const char* hex) {
  MidiFile file;
  EXPECT_EQ(file.readBytes(FromHex(QString::fromLatin1(hex))), MidiFile::ReadStatus::kOk) << hex;
  file.doTimeAnalysis();
  file.linkNotePairs();
  return file;
}

struct ReadNote {
  int key;
  double start, duration;
};

std::vector<ReadNote> NotesOf(const MidiFile& file) {
  std::vector<ReadNote> notes;
  for (int t = 0; t < file.getTrackCount(); ++t) {
    for (int i = 0; i < file[t].size(); ++i) {
      const MidiEvent& e = file[t][i];
      if (e.isNoteOn()) {
        notes.push_back({e.getKeyNumber(), e.seconds, e.getDurationInSeconds()});
      }
    }
  }
  return notes;
}

void ExpectNotes(const MidiFile& file, const std::vector<ReadNote>& expected) {
  const std::vector<ReadNote> notes = NotesOf(file);
  ASSERT_EQ(notes.size(), expected.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].key, expected[i].key) << i;
    EXPECT_NEAR(notes[i].start, expected[i].start, 1e-9) << i;
    EXPECT_NEAR(notes[i].duration, expected[i].duration, 1e-9) << i;
  }
}

// 96 ticks per quarter at the default 120 per minute: one tick is 1/192 s.
TEST(MidiReader, RunningStatus) {
  const MidiFile file = Read(
      "4D546864 00000006 0000 0001 0060"
      "4D54726B 0000000E"
      "00 90 3C 40"  // note-on with its status
      "60 40 50"     // running status: E4 on after a quarter
      "60 80 3C 00"  // note-off C4
      "00 40 00");   // running status of the note-off
  ExpectNotes(file, {{60, 0.0, 1.0}, {64, 0.5, 0.5}});
  EXPECT_EQ(file[0][1].bytes_, (std::vector<uint8_t>{0x90, 0x40, 0x50}));
  EXPECT_EQ(file[0][3].bytes_, (std::vector<uint8_t>{0x80, 0x40, 0x00}));
}

TEST(MidiReader, NoteOnWithVelocityZeroEndsTheNote) {
  const MidiFile file = Read(
      "4D546864 00000006 0000 0001 0060"
      "4D54726B 00000010"
      "00 90 3C 40  30 90 3C 00  00 90 3C 20  30 90 3C 00");
  ExpectNotes(file, {{60, 0.0, 0.25}, {60, 0.25, 0.25}});
  EXPECT_TRUE(file[0][1].isNoteOff());
  EXPECT_FALSE(file[0][1].isNoteOn());
}

TEST(MidiReader, FormatZeroAndOneAndATempoChange) {
  // Format 0: the tempo halves the quarter (250000 us) after one quarter.
  const MidiFile zero = Read(
      "4D546864 00000006 0000 0001 0060"
      "4D54726B 00000017"
      "00 90 3C 40  60 FF 51 03 03 D0 90  00 80 3C 00  00 90 3E 40  60 80 3E 00");
  EXPECT_EQ(zero.getFormat(), 0);
  ExpectNotes(zero, {{60, 0.0, 0.5}, {62, 0.5, 0.25}});
  // Format 1: the tempo map on track 0 times the notes of track 1; a tempo event at the same
  // tick as the note, on another track, already applies to it.
  const MidiFile one = Read(
      "4D546864 00000006 0001 0002 0060"
      "4D54726B 00000013"
      "00 FF 51 03 0F 42 40  81 40 FF 51 03 07 A1 20  00 FF 2F 00"
      "4D54726B 00000011"
      "00 90 3C 40  81 40 80 3C 00  00 90 3E 40  60 80 3E 00");
  EXPECT_EQ(one.getFormat(), 1);
  ASSERT_EQ(one.getTrackCount(), 2);
  ExpectNotes(one, {{60, 0.0, 2.0}, {62, 2.0, 0.5}});
}

TEST(MidiReader, SmpteDivisionIgnoresTempo) {
  // -25 frames per second (0xE7), 40 ticks per frame: one millisecond per tick.
  const MidiFile file = Read(
      "4D546864 00000006 0000 0001 E728"
      "4D54726B 00000010"
      "00 FF 51 03 0F 42 40  00 90 3C 40  83 74 80 3C 00");
  EXPECT_TRUE(file.isSmpte());
  ExpectNotes(file, {{60, 0.0, 0.5}});
}

TEST(MidiReader, MissingEndOfTrackEndsWithTheChunkAndOtherChunksAreSkipped) {
  const MidiFile file = Read(
      "4D546864 00000008 0001 0002 0060 0000"  // a longer header: the rest is skipped
      "4D54726B 00000008  00 90 3C 40  60 80 3C 00"
      "58595A57 00000002 ABCD"                                                   // an unknown chunk
      "4D54726B 00000010  00 F0 02 7E 7F  00 FF 01 01 41  00 FF 2F 00  00 90");  // after the end:
                                                                                 // ignored
  ASSERT_EQ(file.getTrackCount(), 2);
  ExpectNotes(file, {{60, 0.0, 0.5}});
  ASSERT_EQ(file[1].size(), 3);
  EXPECT_EQ(file[1][0].bytes_, (std::vector<uint8_t>{0xF0, 0x7E, 0x7F}));
  EXPECT_EQ(file[1][1].getMetaType(), 0x01);
  EXPECT_EQ(file[1][2].getMetaType(), 0x2F);
}

TEST(MidiReader, DamagedFilesAreRejectedWhole) {
  const char* const header = "4D546864 00000006 0000 0001 0060";
  struct Case {
    const char* what;
    QString hex;
  };
  const QString h = QString::fromLatin1(header);
  const std::vector<Case> cases = {
      {"empty", ""},
      {"not a MIDI file", "52494646 00000006 0000 0001 0060"},
      {"header cut short", "4D546864 00000006 0000 00"},
      {"header length below 6", "4D546864 00000004 0000 0001 4D54726B 00000000"},
      {"header length past the end", "4D546864 7FFFFFFF 0000 0001 0060"},
      {"format 3", "4D546864 00000006 0003 0001 0060 4D54726B 00000000"},
      {"format 0 with two tracks", "4D546864 00000006 0000 0002 0060"},
      {"zero ticks per quarter", "4D546864 00000006 0000 0001 0000 4D54726B 00000000"},
      {"SMPTE frames not a rate", "4D546864 00000006 0000 0001 E028 4D54726B 00000000"},
      {"SMPTE zero ticks per frame", "4D546864 00000006 0000 0001 E700 4D54726B 00000000"},
      {"track missing", h},
      {"chunk length past the end", h + "4D54726B 00000010 00 90 3C 40"},
      {"huge chunk length", h + "4D54726B FFFFFFFF 00 90 3C 40"},
      {"five-byte delta", h + "4D54726B 00000008 FF FF FF FF 7F 90 3C 40"},
      {"delta cut by the chunk end", h + "4D54726B 00000001 81"},
      {"running status without a status", h + "4D54726B 00000003 00 3C 40"},
      {"running status after a meta event",
       h + "4D54726B 0000000B 00 90 3C 40 00 FF 01 00 00 3C 00"},
      {"status byte as data", h + "4D54726B 00000004 00 90 3C 90"},
      {"note cut by the chunk end", h + "4D54726B 00000003 00 90 3C"},
      {"meta length past the chunk", h + "4D54726B 00000006 00 FF 01 7F 41 42"},
      {"meta length of five bytes", h + "4D54726B 00000008 00 FF 01 FF FF FF FF 7F"},
      {"meta type byte missing", h + "4D54726B 00000002 00 FF"},
      {"sysex length past the chunk", h + "4D54726B 00000004 00 F0 05 7E"},
      {"real-time byte in a track", h + "4D54726B 00000002 00 F8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MidiFile file;
    EXPECT_EQ(file.readBytes(FromHex(c.hex)), MidiFile::ReadStatus::kDamaged);
    EXPECT_EQ(file.getTrackCount(), 0);
  }
  MidiFile missing;
  EXPECT_EQ(missing.read("/nonexistent/folder/file.mid"), MidiFile::ReadStatus::kOpenError);
}

// --- note import ---

TEST(MidiImport, NotesMoveToTimeZeroAndSkippedEventsStayOut) {
  // Tempo 120: 96 ticks per half second. First note at 2.5 s (480 ticks = 83 60).
  const MidiFile file = Read(
      "4D546864 00000006 0000 0001 0060"
      "4D54726B 00000021"
      "83 60 90 3C 40"  // C4 at 2.5 s for 0.5 s
      "00 99 3C 40"     // percussion channel
      "00 90 14 40"     // below A0
      "00 90 6D 40"     // above C8
      "00 90 3C 50"     // the same time and key again: the first stays
      "60 80 3C 00"
      "00 90 6C 7F"  // C8 at 3 s, never ended
      "60 80 6C 00");
  TranscriptionJob::NoteMap notes;
  const double length = MidiIo::ReadNotes(file, &notes);
  ASSERT_EQ(notes.size(), 2u);
  const InteractiveNote& c4 = notes.at({0.0, 39});
  EXPECT_DOUBLE_EQ(c4.end_, 0.5);
  EXPECT_EQ(c4.velocity_, 64);
  EXPECT_NEAR(c4.frequency_, 261.63, 0.01);
  const InteractiveNote& c8 = notes.at({0.5, 87});
  EXPECT_DOUBLE_EQ(c8.end_, 1.0);  // linked to the later note-off
  EXPECT_DOUBLE_EQ(length, 1.1);

  TranscriptionJob::NoteMap none;
  EXPECT_DOUBLE_EQ(MidiIo::ReadNotes(MidiFile(), &none), 0.1);
  EXPECT_TRUE(none.empty());
}

TEST(MidiImport, RenderedLengthIsBounded) {
  EXPECT_EQ(MidiIo::RenderedFrameCount(0.1, 22050), 2205);
  EXPECT_EQ(MidiIo::RenderedFrameCount(1.0 / 44100, 22050), 1);
  // The longest time a file can state (a 28-bit delta at the slowest tempo, one tick per
  // quarter) needs more frames than a job holds.
  EXPECT_EQ(MidiIo::RenderedFrameCount(268435455.0 * 16.777215, 22050), -1);
  EXPECT_EQ(MidiIo::RenderedFrameCount(std::nan(""), 22050), -1);
  EXPECT_EQ(MidiIo::RenderedFrameCount(1e300, 22050), -1);
}

}  // namespace

namespace {

// A renderer that marks every note's first frame with its velocity.
bool MarkNotes(TranscriptionJob* job, std::vector<int16_t>* buffer, QString*) {
  for (const auto& entry : job->notes_) {
    const auto frame =
        static_cast<size_t>((entry.second.start_ - job->start_time_) * job->sample_rate_ + 0.5);
    EXPECT_LT(frame, buffer->size());
    if (frame < buffer->size())
      (*buffer)[frame] = static_cast<int16_t>(entry.second.velocity_);
  }
  return true;
}

struct LoadRun {
  bool loaded = false;
  std::vector<std::pair<Messages::Message, QString>> messages;
};

LoadRun Load(TranscriptionJob* job, const QByteArray& bytes,
             const MidiIo::NoteRenderer& render = MarkNotes) {
  QTemporaryDir dir;
  job->input_filename_ = dir.filePath(QStringLiteral("my_song.mid"));
  if (!bytes.isNull()) {
    QFile file(job->input_filename_);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  LoadRun run;
  MidiIo io;
  QObject::connect(&io, &MidiIo::Message, [&](Messages::Message m, QString extra) {
    run.messages.emplace_back(m, extra);
  });
  run.loaded = io.LoadMidi(render, 22050, job);
  return run;
}

// C4 at 2.5 s for 0.5 s, E4 at 3 s for 0.25 s (96 ticks per quarter, 120 per minute).
const char kTwoNotes[] =
    "4D546864 00000006 0000 0001 0060"
    "4D54726B 00000011  83 60 90 3C 50  60 80 3C 00  00 90 40 20  30 80 40 00";

TEST(MidiImport, LoadMidiRendersTheNotesAsTheJobsAudio) {
  TranscriptionJob job;
  const LoadRun run = Load(&job, FromHex(QString::fromLatin1(kTwoNotes)));
  ASSERT_TRUE(run.loaded);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_FALSE(job.cancelled_);
  EXPECT_EQ(job.title_, QStringLiteral("My Song"));
  EXPECT_EQ(job.audio_title_, QStringLiteral("My Song"));
  EXPECT_EQ(job.sample_rate_, 22050);
  EXPECT_EQ(job.channel_count_, 1);
  EXPECT_EQ(job.frame_count_, 18743);  // (0.75 + 0.1) s
  EXPECT_DOUBLE_EQ(job.stop_time_, job.frame_count_ / 22050.0);
  ASSERT_EQ(job.mono_.size(), 18743u);
  EXPECT_EQ(job.mono_[0], 80.0f);
  EXPECT_EQ(job.mono_[11025], 32.0f);
  ASSERT_EQ(job.notes_.size(), 2u);
  EXPECT_EQ(job.notes_.count({0.0, 39}), 1u);
  EXPECT_EQ(job.notes_.count({0.5, 43}), 1u);
  EXPECT_TRUE(job.notes_loaded_);
  ASSERT_GE(job.edit_times_.size(), 3u);
  EXPECT_EQ(job.edit_times_.front(), 0.0);
  EXPECT_TRUE(std::is_sorted(job.edit_times_.begin(), job.edit_times_.end()));
  EXPECT_NE(std::find(job.edit_times_.begin(), job.edit_times_.end(), 0.5), job.edit_times_.end());
  for (size_t i = 1; i < job.edit_times_.size(); ++i) {
    EXPECT_LE(job.edit_times_[i] - job.edit_times_[i - 1], 0.08 + 1e-9);
  }
}

TEST(MidiImport, RegionAndAudioOnlyJobs) {
  // A region from 0.3 s: the audio is cut from the rendering of the whole file, and only the
  // note starting inside it stays.
  TranscriptionJob region;
  region.full_song_ = false;
  region.start_time_ = 0.3;
  region.stop_time_ = 0.8;
  ASSERT_TRUE(Load(&region, FromHex(QString::fromLatin1(kTwoNotes))).loaded);
  ASSERT_EQ(region.notes_.size(), 1u);
  EXPECT_EQ(region.notes_.begin()->first.second, 43);
  EXPECT_EQ(region.mono_[static_cast<size_t>(0.2 * 22050)], 32.0f);

  TranscriptionJob audio_only;
  audio_only.find_notes_ = false;
  ASSERT_TRUE(Load(&audio_only, FromHex(QString::fromLatin1(kTwoNotes))).loaded);
  EXPECT_TRUE(audio_only.notes_.empty());
  EXPECT_FALSE(audio_only.notes_loaded_);
  EXPECT_EQ(audio_only.mono_[0], 80.0f);
}

TEST(MidiImport, FailuresCancelTheJobWithTheirMessage) {
  struct Case {
    const char* what;
    QByteArray bytes;  // null: no file
    Messages::Message message;
  };
  const std::vector<Case> cases = {
      {"missing file", QByteArray(), Messages::kFileOpenError},
      {"damaged file", FromHex("4D546864 00000006 0000 0001 0060 4D54726B 00000010 00"),
       Messages::kInvalidFormat},
      // A tempo of 0 would put both notes at one instant.
      {"tempo 0",
       FromHex("4D546864 00000006 0000 0001 0060"
               "4D54726B 00000017  00 FF 51 03 00 00 00  00 90 3C 40  60 80 3C 00"
               "  00 90 40 40  60 80 40 00"),
       Messages::kInvalidFormat},
      {"no tracks", FromHex("4D546864 00000006 0001 0000 0060"), Messages::kMidiWithoutNotes},
      {"an empty track", FromHex("4D546864 00000006 0000 0001 0060 4D54726B 00000000"),
       Messages::kMidiWithoutNotes},
      {"events but no notes",
       FromHex("4D546864 00000006 0000 0001 0060 4D54726B 00000008 00 FF 01 00 00 FF 2F 00"),
       Messages::kMidiWithoutNotes},
      {"only percussion",
       FromHex("4D546864 00000006 0000 0001 0060 4D54726B 00000008 00 99 3C 40 60 89 3C 00"),
       Messages::kMidiWithoutNotes},
      // A note ended after a 28-bit delta at the slowest tempo, one tick per quarter: years.
      {"absurd length",
       FromHex("4D546864 00000006 0000 0001 0001"
               "4D54726B 00000012  00 FF 51 03 FF FF FF  00 90 3C 40  FF FF FF 7F 80 3C 00"),
       Messages::kInvalidFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TranscriptionJob job;
    const LoadRun run = Load(&job, c.bytes);
    EXPECT_FALSE(run.loaded);
    EXPECT_TRUE(job.cancelled_);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].first, c.message);
    // The path follows the message's text after a blank.
    const QString text = Messages().GetMessage(c.message) + run.messages[0].second;
    EXPECT_TRUE(text.endsWith(QStringLiteral(". ") + job.input_filename_) ||
                text.endsWith(QStringLiteral(": ") + job.input_filename_))
        << text.toStdString();
    EXPECT_TRUE(job.channels_.empty());
  }
}

}  // namespace

namespace {

// A 16-bit mono PCM WAV file of the given samples.
QByteArray WavFile(const std::vector<int16_t>& samples, int rate) {
  QByteArray out;
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&out](uint16_t v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
  };
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  out.append("RIFF");
  u32(36 + data_bytes);
  out.append("WAVEfmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * 2));
  u16(2);
  u16(16);
  out.append("data");
  u32(data_bytes);
  for (const int16_t s : samples)
    u16(static_cast<uint16_t>(s));
  return out;
}

// The program's renderer: each note's piano sample at velocity x 0.5 / 127 from its start.
TEST(MidiImport, LoadMidiRendersWithThePianoSamples) {
  QTemporaryDir samples;
  ASSERT_TRUE(samples.isValid());
  const QString prefix = samples.filePath(QStringLiteral("piano_key_"));
  const std::vector<int16_t> c4(400, 12700);
  const std::vector<int16_t> e4(400, -25400);
  for (const auto& key : {std::make_pair(39, &c4), std::make_pair(43, &e4)}) {
    QFile file(prefix + QString::number(key.first) + QStringLiteral(".wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WavFile(*key.second, 22050));
  }
  QTemporaryDir dir;
  TranscriptionJob job;
  job.input_filename_ = dir.filePath(QStringLiteral("piano.mid"));
  {
    QFile file(job.input_filename_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(FromHex(QString::fromLatin1(kTwoNotes)));
  }
  MidiIo io;
  ASSERT_TRUE(io.LoadMidi(prefix, {}, 22050, &job));
  ASSERT_EQ(job.channels_.size(), 1u);
  const std::vector<float>& audio = job.channels_[0];
  EXPECT_EQ(audio[0], 4000.0f);  // 12700 x 80 x 0.5 / 127
  EXPECT_EQ(audio[399], 4000.0f);
  EXPECT_EQ(audio[400], 0.0f);
  EXPECT_EQ(audio[11025], -3200.0f);  // -25400 x 32 x 0.5 / 127
  EXPECT_EQ(job.mono_, audio);
}

TEST(MidiImport, MissingPianoSamplesStopTheJob) {
  // A folder with only the sample of C4: the E4 of the file cannot sound.
  QTemporaryDir samples;
  ASSERT_TRUE(samples.isValid());
  const QString prefix = samples.filePath(QStringLiteral("piano_key_"));
  const std::vector<int16_t> tone(400, 1000);
  for (const int key : {39, 43}) {
    QFile file(prefix + QString::number(key) + QStringLiteral(".wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // E4's file is there but cut inside its header: unreadable.
    const QByteArray wav = WavFile(tone, 22050);
    file.write(key == 39 ? wav : wav.left(20));
  }
  for (const bool with_e4 : {true, false}) {
    SCOPED_TRACE(with_e4 ? "C4 and E4" : "C4 only");
    QTemporaryDir dir;
    TranscriptionJob job;
    job.input_filename_ = dir.filePath(QStringLiteral("piano.mid"));
    {
      QFile file(job.input_filename_);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      // C4 only: the second note-on is on the percussion channel.
      QByteArray bytes = FromHex(QString::fromLatin1(kTwoNotes));
      if (!with_e4)
        bytes[bytes.size() - 7] = static_cast<char>(0x99);
      file.write(bytes);
    }
    MidiIo io;
    std::vector<std::pair<Messages::Message, QString>> messages;
    QObject::connect(&io, &MidiIo::Message,
                     [&](Messages::Message m, QString extra) { messages.emplace_back(m, extra); });
    const bool loaded = io.LoadMidi(
        prefix, {QStringLiteral("/first/folder"), QStringLiteral("/second")}, 22050, &job);
    EXPECT_EQ(loaded, !with_e4);
    EXPECT_EQ(job.cancelled_, with_e4);
    if (with_e4) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].first, Messages::kPianoSamplesMissing);
      EXPECT_TRUE(messages[0].second.startsWith(prefix + QStringLiteral("43.wav")));
      EXPECT_TRUE(messages[0].second.contains(QStringLiteral("/first/folder, /second")));
      EXPECT_TRUE(job.channels_.empty());
      EXPECT_TRUE(job.notes_.empty());
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

}  // namespace
