#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <set>

#include "ProgramRun.h"
#include "TestAudio.h"
#include "formats/MidiFile.h"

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

class TranscriptionBinary : public program_run::ProgramRun {};

TEST_F(TranscriptionBinary, RenderedPianoIsTranscribedIntoEveryRequestedOutput) {
  QDir dir(root_.filePath("audio"));
  const Piece piece = WritePiece(dir.filePath("piece.mid"));
  const QString wav = dir.filePath("piece.wav");
  ASSERT_TRUE(test_audio::RunTool(
      "fluidsynth", {"-ni", "-g", "0.8", "-r", "44100", "-F", wav,
                     "/usr/share/sounds/sf2/TimGM6mb.sf2", dir.filePath("piece.mid")}))
      << "fluidsynth failed";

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

  MidiFile midi(dir.filePath("out.mid").toStdString());
  ASSERT_EQ(midi.status(), MidiFile::ReadStatus::kOk);
  std::multiset<int> found;
  for (int t = 0; t < midi.getTrackCount(); ++t)
    for (int i = 0; i < midi[t].size(); ++i)
      if (midi[t][i].isNoteOn())
        found.insert(midi[t][i].getKeyNumber());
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

}  // namespace
