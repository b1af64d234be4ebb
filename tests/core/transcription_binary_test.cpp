#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <set>

#include "ProgramRun.h"
#include "TestAudio.h"
#include "core/TranscriptionJob.h"
#include "formats/MidiFile.h"
#include "icdt/Icdt.h"

// The real program transcribing audio with its compiled-in weights: a short piano piece rendered
// at test time, written as MusicXML, MIDI and spectrogram CSV. Only checks that a transcription,
// not a perfect one, came out: the trained networks' accuracy is measured by the quality benches.

namespace {

struct Piece {
  std::set<int> keys;  // MIDI keys played
  int notes = 0;
};

// C major chords, each followed by a run of its tones an octave up, at 100 bpm.
Piece WritePiece(const QString& path) {
  MidiFile midi;
  midi.setTicksPerQuarterNote(480);
  midi.addTempo(0, 0, 100.0);
  Piece piece;
  int64_t tick = 0;
  auto note = [&](int key, int64_t start, int64_t length) {
    midi.addNoteOn(0, start, 0, key, 90);
    midi.addNoteOff(0, start + length, 0, key, 0);
    piece.keys.insert(key);
    ++piece.notes;
  };
  for (const std::vector<int>& chord :
       {std::vector<int>{48, 52, 55}, {53, 57, 60}, {55, 59, 62}, {48, 52, 55}}) {
    for (int key : chord)
      note(key, tick, 4 * 480);
    for (int i = 0; i < 3; ++i)
      note(chord[static_cast<size_t>(i)] + 24, tick + 480 + 480 * i, 480);
    tick += 4 * 480;
  }
  midi.sortTracks();
  EXPECT_TRUE(midi.write(path.toStdString()));
  return piece;
}

// The piece through a General MIDI piano, as a 44100 Hz 16-bit stereo WAV.
bool RenderPiece(const QString& midi, const QString& wav) {
  return test_audio::RunTool("fluidsynth", {"-ni", "-g", "0.8", "-r", "44100", "-F", wav,
                                            "/usr/share/sounds/sf2/TimGM6mb.sf2", midi});
}

// The keys of every note-on of a MIDI file that the program wrote.
std::multiset<int> NoteOnKeys(const QString& path) {
  MidiFile midi(path.toStdString());
  EXPECT_EQ(midi.status(), MidiFile::ReadStatus::kOk) << path.toStdString();
  std::multiset<int> found;
  for (int t = 0; t < midi.getTrackCount(); ++t)
    for (int i = 0; i < midi[t].size(); ++i)
      if (midi[t][i].isNoteOn())
        found.insert(midi[t][i].getKeyNumber());
  return found;
}

class TranscriptionBinary : public program_run::ProgramRun {};

TEST_F(TranscriptionBinary, RenderedPianoIsTranscribedIntoEveryRequestedOutput) {
  QDir dir(root_.filePath("audio"));
  const Piece piece = WritePiece(dir.filePath("piece.mid"));
  const QString wav = dir.filePath("piece.wav");
  ASSERT_TRUE(RenderPiece(dir.filePath("piece.mid"), wav)) << "fluidsynth failed";

  const program_run::Result r =
      Run({"-a", wav, "-x", dir.filePath("out.musicxml"), "-m", dir.filePath("out.mid"), "-c",
           dir.filePath("out.csv"), "--threads", "4"});
  ASSERT_FALSE(r.crashed) << r.err.toStdString();
  ASSERT_EQ(r.exit_code, 0) << r.out.toStdString() << r.err.toStdString();

  QFile xml(dir.filePath("out.musicxml"));
  ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
  const QByteArray score = xml.readAll();
  EXPECT_TRUE(score.contains("<pitch>")) << "the score holds no pitched note";
  EXPECT_TRUE(score.contains("<fifths>0</fifths>")) << "C major expected";

  const std::multiset<int> found = NoteOnKeys(dir.filePath("out.mid"));
  // Most notes found are notes played, and most notes played are found.
  int right = 0;
  for (int key : found)
    right += piece.keys.count(key) ? 1 : 0;
  ASSERT_FALSE(found.empty());
  EXPECT_GE(right, 0.8 * static_cast<double>(found.size())) << right << " of " << found.size();
  EXPECT_GE(right, 0.7 * piece.notes) << right << " of " << piece.notes;

  QFile csv(dir.filePath("out.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  EXPECT_GT(csv.size(), 1000);
}

// Notes come only from energy that a note could have made: 16-bit silence with the one-step
// dither that sox adds and white noise at -60 dBFS give a score without notes, while the piece
// played quietly (peaks at -30 dBFS) keeps its notes.
TEST_F(TranscriptionBinary, SilenceAndFaintNoiseGiveNoNotesAndAQuietPieceKeepsItsNotes) {
  QDir dir(root_.filePath("audio"));
  const Piece piece = WritePiece(dir.filePath("piece.mid"));
  const QString loud = dir.filePath("loud.wav");
  ASSERT_TRUE(RenderPiece(dir.filePath("piece.mid"), loud));
  const QString quiet = dir.filePath("quiet.wav");
  const QString silence = dir.filePath("silence.wav");
  const QString noise = dir.filePath("noise.wav");
  ASSERT_TRUE(test_audio::RunTool("sox", {loud, quiet, "gain", "-n", "-30"}));
  ASSERT_TRUE(test_audio::RunTool(
      "sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", silence, "trim", "0", "60"}));
  ASSERT_TRUE(test_audio::RunTool("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", noise,
                                          "synth", "60", "whitenoise", "vol", "-60dB"}));
  for (const QString& input : {silence, noise, quiet}) {
    SCOPED_TRACE(input.toStdString());
    const QString xml = input + ".musicxml";
    const QString mid = input + ".mid";
    const program_run::Result r = Run({"-a", input, "-x", xml, "-m", mid, "--threads", "3"});
    ASSERT_FALSE(r.crashed) << r.err.toStdString();
    ASSERT_EQ(r.exit_code, 0) << r.out.toStdString();
    QFile file(xml);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray score = file.readAll();
    const std::multiset<int> found = NoteOnKeys(mid);
    int right = 0;
    for (int key : found)
      right += piece.keys.count(key) ? 1 : 0;
    if (input == quiet) {
      EXPECT_TRUE(score.contains("<pitch>"));
      EXPECT_GE(right, 0.8 * static_cast<double>(found.size())) << right << " of " << found.size();
      EXPECT_GE(right, 0.7 * piece.notes) << right << " of " << piece.notes;
    } else {
      EXPECT_FALSE(score.contains("<pitch>")) << "notes found in " << input.toStdString();
      EXPECT_TRUE(found.empty());
    }
  }
}

// The notes of a data file that the program wrote.
std::vector<Note> NotesOf(const QString& icdt_path) {
  TranscriptionJob job;
  Icdt icdt;
  icdt.Read(icdt_path, &job);
  EXPECT_FALSE(job.cancelled_) << icdt_path.toStdString();
  return job.note_list_;
}

// Notes of `notes` from `from` s on whose key has no note of `reference` within `tolerance` s.
int Unmatched(const std::vector<Note>& notes, const std::vector<Note>& reference, double from,
              double tolerance) {
  int unmatched = 0;
  for (const Note& n : notes) {
    if (n.start_ < from)
      continue;
    bool found = false;
    for (const Note& r : reference)
      found = found || (r.key_ == n.key_ && std::abs(r.start_ - n.start_) <= tolerance);
    unmatched += found ? 0 : 1;
  }
  return unmatched;
}

// Damaged recordings are still transcribed, with a warning that names the file and the time of
// the damage, and what was read keeps its times: a stretch lost inside an MP3 becomes silence
// of its length, a WAV cut at half its length gives the notes of its first half.
TEST_F(TranscriptionBinary, DamagedRecordingsAreTranscribedWithAWarningAndKeepTheirTimes) {
  QDir dir(root_.filePath("audio"));
  WritePiece(dir.filePath("piece.mid"));
  const QString wav = dir.filePath("piece.wav");
  ASSERT_TRUE(RenderPiece(dir.filePath("piece.mid"), wav));
  const QString mp3 = dir.filePath("piece.mp3");
  ASSERT_TRUE(test_audio::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-b:a", "128k", mp3}));

  QFile whole_mp3(mp3);
  ASSERT_TRUE(whole_mp3.open(QIODevice::ReadOnly));
  QByteArray bytes = whole_mp3.readAll();
  const int middle = bytes.size() / 2;
  for (int i = 0; i < 10240; ++i)  // 10 KB of garbage over the middle: 0.64 s of frames
    bytes[middle + i] = static_cast<char>((i * 7919 + 13) % 251);
  const QString damaged_mp3 = test_audio::MakeFile(dir.filePath("damaged.mp3"), bytes);
  QFile whole_wav(wav);
  ASSERT_TRUE(whole_wav.open(QIODevice::ReadOnly));
  const QByteArray wav_bytes = whole_wav.readAll();
  const QString cut_wav =
      test_audio::MakeFile(dir.filePath("cut.wav"), wav_bytes.left(wav_bytes.size() / 2));

  struct Input {
    QString input;
    QString warning;  // start of the warning line; empty: none
    std::vector<Note> notes;
  };
  Input runs[] = {
      {mp3, QString(), {}},
      {damaged_mp3, "Warning: part of the audio file could not be decoded", {}},
      {wav, QString(), {}},
      {cut_wav, "Warning: the audio file ends early", {}},
  };
  double damage_at = -1.0;
  for (Input& run : runs) {
    SCOPED_TRACE(run.input.toStdString());
    const QString out = run.input + ".icdt";
    const program_run::Result r = Run({"-a", run.input, "-d", out, "--threads", "3"});
    ASSERT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    const QStringList warnings = r.err.split('\n').filter("Warning:");
    if (run.warning.isEmpty()) {
      EXPECT_TRUE(warnings.isEmpty()) << r.err.toStdString();
    } else {
      ASSERT_EQ(warnings.size(), 1) << r.err.toStdString();
      EXPECT_TRUE(warnings[0].startsWith(run.warning)) << warnings[0].toStdString();
      // The file and the time: "PATH at 5.12 s (0.66 s lost)" or "PATH ends at 5.01 s of 10.02 s".
      const int named = warnings[0].indexOf(run.input + " ");
      ASSERT_GE(named, 0) << warnings[0].toStdString();
      const QRegularExpressionMatch time =
          QRegularExpression(" at ([0-9]+\\.[0-9]+) s").match(warnings[0], named);
      ASSERT_TRUE(time.hasMatch()) << warnings[0].toStdString();
      if (run.input == damaged_mp3)
        damage_at = time.captured(1).toDouble();
    }
    run.notes = NotesOf(out);
    ASSERT_GT(run.notes.size(), 10u);
  }
  // The damage lies in the middle, and every note found after it (and after the notes that
  // sounded into it) is one of the undamaged file's, at its time within one 10 ms frame.
  const double length = (wav_bytes.size() - 44) / (44100.0 * 4);  // fluidsynth: 16-bit stereo
  EXPECT_NEAR(damage_at, length / 2, 1.0);
  const double after_damage = damage_at + 2.0;
  EXPECT_EQ(Unmatched(runs[1].notes, runs[0].notes, after_damage, 0.0105), 0);
  EXPECT_GE(runs[1].notes.size(), runs[0].notes.size() / 2);
  // The cut WAV: its notes are those of the first half of the whole one.
  EXPECT_EQ(Unmatched(runs[3].notes, runs[2].notes, 0.0, 0.0105), 0);
  const double half = runs[2].notes.back().start_ / 2;
  EXPECT_GE(runs[3].notes.size(), 0.3 * runs[2].notes.size()) << half;
}

}  // namespace
