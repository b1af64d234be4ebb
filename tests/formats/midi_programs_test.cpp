// A notation program imports our MIDI file with the same pitches as our own MusicXML of the job.
// Runs an outside program, so not under the sanitizers.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
#include <vector>

#include "MidiIo.h"
#include "ScoreFixtures.h"
#include "SheetMusic.h"

namespace {

// MIDI numbers of the notes that a MusicXML text starts, in document order per part, sorted:
// rests and the continuations of tied notes are left out.
std::vector<int> StartedPitches(const QByteArray& text) {
  // These variables describe the note being read. They are filled in as its child elements pass by
  // and judged at the closing tag, since a rest or tie may come before or after the pitch.
  std::vector<int> pitches;
  QXmlStreamReader reader(text);
  bool in_note = false;
  bool rest = false;
  bool tie_stop = false;
  QString step;
  int alter = 0;
  int octave = 0;
  while (!reader.atEnd()) {
    reader.readNext();
    const QStringRef name = reader.name();
    if (reader.isStartElement()) {
      if (name == QLatin1String("note")) {
        in_note = true;
        // A natural note usually has no alter element, so without this reset it would take over
        // the accidental of the note before it.
        rest = tie_stop = false;
        step.clear();
        alter = octave = 0;
      } else if (in_note && name == QLatin1String("rest")) {
        rest = true;
      } else if (in_note && name == QLatin1String("tie") &&
                 reader.attributes().value(QLatin1String("type")) == QLatin1String("stop")) {
        // The first note of a tied chain carries only a start, and each later one carries a stop,
        // so a chain counts once.
        tie_stop = true;
      } else if (in_note && name == QLatin1String("step")) {
        // This moves the reader on to the closing tag of step, so name is not looked at again in
        // this pass.
        step = reader.readElementText();
      } else if (in_note && name == QLatin1String("alter")) {
        alter = reader.readElementText().toInt();
      } else if (in_note && name == QLatin1String("octave")) {
        octave = reader.readElementText().toInt();
      }
    } else if (reader.isEndElement() && name == QLatin1String("note")) {
      in_note = false;
      if (!rest && !tie_stop && !step.isEmpty()) {
        static const int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
        const int semitone = kSemitones[step.at(0).toLatin1() - 'A'];
        // C4 gives 12 * 5 + 0 = 60, and B flat 3 gives 12 * 4 + 11 - 1 = 58.
        pitches.push_back(12 * (octave + 1) + semitone + alter);
      }
    }
  }
  // A parse error also ends the loop, and the notes read up to there would otherwise pass for the
  // whole score.
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  // Sorting drops the order of parts and chord notes, which the two writers may choose
  // differently; repeated pitches still count.
  std::sort(pitches.begin(), pitches.end());
  return pitches;
}

TEST(MidiPrograms, NotationProgramReadsTheSamePitches) {
  const QString mscore = QStandardPaths::findExecutable(QStringLiteral("mscore3"));
  ASSERT_FALSE(mscore.isEmpty()) << "mscore3 missing: run scripts/install-deps.sh";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  score_fixtures::JobSpec spec;
  spec.title = QStringLiteral("Midi Check");
  spec.bars = 2;
  spec.bass = true;
  spec.smallest_note_divisions = 2;
  auto job = score_fixtures::MakeJob(spec);
  job->sheet_music_options_.key_shift = 3;
  job->sheet_music_options_.semitone_shift = 3;
  // Key index and start in half seconds: {46, 2} sounds from 1.0 to 1.5 s.
  const int keys[][2] = {{39, 0}, {43, 0}, {46, 2}, {51, 4}, {27, 0}, {22, 4}, {58, 6}, {30, 6}};
  for (const auto& k : keys) {
    score_fixtures::AddNote(job.get(), k[0], k[1] * 0.5, k[1] * 0.5 + 0.5);
  }

  job->midi_filename_ = dir.filePath(QStringLiteral("ours.mid"));
  MidiIo io;
  ASSERT_TRUE(io.SaveMidiFile(job.get()));
  SheetMusic sheet;
  ASSERT_TRUE(sheet.SaveSheetMusic(job.get(), dir.filePath(QStringLiteral("ours.musicxml"))));

  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(environment);
  // The bare file names in the arguments resolve inside the temporary folder.
  process.setWorkingDirectory(dir.path());
  process.start(mscore,
                {QStringLiteral("-o"), QStringLiteral("out.musicxml"), QStringLiteral("ours.mid")});
  ASSERT_TRUE(process.waitForStarted(10000));
  ASSERT_TRUE(process.waitForFinished(120000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

  QFile theirs(dir.filePath(QStringLiteral("out.musicxml")));
  QFile ours(dir.filePath(QStringLiteral("ours.musicxml")));
  ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
  ASSERT_TRUE(ours.open(QIODevice::ReadOnly));
  const std::vector<int> expected = StartedPitches(ours.readAll());
  // Eight notes went in; without this check, two empty lists would compare as equal.
  EXPECT_EQ(expected.size(), 8u);
  EXPECT_EQ(StartedPitches(theirs.readAll()), expected);
}

}  // namespace
