/*
 * Starts the real program with command lines and checks its exit code, standard output, standard
 * error and the files it leaves. The inputs are made per test in the run's audio folder, which
 * relative output names also refer to. Run waits for a result; Start and Finish are split where
 * two runs must overlap or one has to be signalled midway. Two kinds of failure recur: a command
 * line refused before any job, which leaves no log and makes no folder, and a job that starts and
 * then fails, which leaves no output file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <memory>
#include <vector>

#include "DataFileFixture.h"
#include "ProgramRun.h"
#include "TestAudio.h"
#include "TestLog.h"
#include "ViewerTestSupport.h"

// End-to-end runs of the real program on audio made at test time.

namespace {

using test_audio::MakeEncoded;
using test_audio::MakeFile;
using test_audio::MakeFloatWav;
using test_audio::MakeWav;

// A Standard MIDI file of one middle C of a quarter note at 120 bpm (0.5 s).
QByteArray OneNoteMidi() {
  // The length is given by hand because the data holds zero bytes, at which a plain C string would
  // end: 14 bytes of file header, 8 that open the track and 13 of events. The track states its own
  // length as well (0x0D = 13), so adding an event means changing both numbers.
  return QByteArray(
      "MThd\0\0\0\6\0\0\0\1\1\xE0"
      "MTrk\0\0\0\x0D"
      "\0\x90\x3C\x40\x83\x60\x80\x3C\0\0\xFF\x2F\0",
      14 + 8 + 13);
}

class HeadlessRun : public program_run::ProgramRun {
 protected:
  using Result = program_run::Result;

  struct Refusal {
    QStringList arguments;  // after "-a"
    QString err;
  };
  // Each error is found before any work: its line on standard error, nothing on standard
  // output, exit code 1, no log of the run and nothing made on disk.
  void ExpectRefused(const std::vector<Refusal>& cases) {
    // The cases share one audio folder and one data folder, so anything a case leaves behind also
    // fails those after it. An ASSERT here leaves just this helper: the remaining cases are
    // skipped and the calling test goes on.
    for (const Refusal& c : cases) {
      const QStringList arguments = QStringList{"-a"} + c.arguments;
      SCOPED_TRACE(arguments.join(' ').toStdString());
      const Result r = Run(arguments);
      ASSERT_FALSE(r.crashed);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err + "\n");
      // A run that starts its job writes this log, so its absence shows that none was begun.
      // "made" is the folder of a second, valid output named by
      // AnOutputThatCannotBeWrittenIsRefusedBeforeAnyWork; for cases without it the check holds by
      // itself.
      EXPECT_FALSE(QFile::exists(DataFolder() + "/.temp_crash_log.dat"));
      EXPECT_FALSE(QFileInfo::exists(Audio("made")));
      EXPECT_FALSE(QFileInfo::exists(Audio("out.musicxml")));
    }
  }

  // The length that "-a -l" prints, or a failure.
  void ExpectLength(const QStringList& arguments, int expected_ms, int tolerance_ms = 0) {
    const Result r = Run(arguments);
    ASSERT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.exit_code, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << r.out.toStdString();
    ASSERT_TRUE(lines[0].startsWith("AUDIO_LENGTH=") && lines[0].endsWith(" ms"))
        << lines[0].toStdString();
    // Cuts the number out from between the 13 characters of "AUDIO_LENGTH=" and the 3 of " ms":
    // the 20 characters of "AUDIO_LENGTH=2500 ms" leave 20 - 16 = 4, the "2500". With the default
    // tolerance of 0 the length has to match exactly.
    const int ms = lines[0].mid(13, lines[0].size() - 16).toInt();
    EXPECT_NEAR(ms, expected_ms, tolerance_ms);
  }
};

TEST_F(HeadlessRun, PrintsTheExactLengthOfWavFiles) {
  // At each of these rates 2.5 s is a whole number of frames (22050 * 2.5 = 55125), so the length
  // is exactly 2500 ms and no rounding needs allowing for.
  for (int rate : {8000, 22050, 44100, 48000}) {
    for (int channels : {1, 2}) {
      for (int bits : {16, 24}) {
        const QString name =
            QString("tone %1 Hz %2 ch %3 bit.wav").arg(rate).arg(channels).arg(bits);
        SCOPED_TRACE(name.toStdString());
        const QString file = MakeWav(Audio(name), rate, channels, bits, 2.5);
        ASSERT_FALSE(file.isEmpty());
        ExpectLength({"-a", "-l", file}, 2500);
      }
    }
  }
}

TEST_F(HeadlessRun, PrintsTheLengthOfCompressedFiles) {
  // Exact for the lossless FLAC; lossy encoders pad the start and end.
  const struct {
    const char* name;
    int rate;
    int channels;
    int tolerance_ms;
  } cases[] = {{"tone.flac", 44100, 2, 0},
               {"tone.mp3", 44100, 2, 50},
               {"tone.ogg", 44100, 1, 50},
               {"tone.m4a", 48000, 2, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = MakeEncoded(Audio(c.name), c.rate, c.channels, 2.5);
    ASSERT_FALSE(file.isEmpty());
    ExpectLength({"-a", "-l", file}, 2500, c.tolerance_ms);
  }
}

TEST_F(HeadlessRun, UndecodableInputPrintsItsMessageAndFails) {
  ASSERT_TRUE(QDir(root_.filePath("audio")).mkpath("a folder.wav"));
  // Each message names the file.
  const QString not_found = "The audio file could not be found. " + Audio("no such file.wav");
  const QString not_supported =
      "This audio file format is not supported. Please choose another file. " + Audio("words.mp3");
  const QString too_short = "This audio clip is too short to process. Please select a longer song";
  // The files are made while the table is filled, before the first run. Each input is wrong in a
  // different way: missing, a folder, empty, a bare header, text under an audio ending, and real
  // audio of three samples, which is too short.
  const struct {
    QString file;
    QString message;
    bool missing;
  } cases[] = {
      {Audio("no such file.wav"), not_found, true},
      {Audio("a folder.wav"),
       "This is a folder, not a file that can be opened: " + Audio("a folder.wav"), false},
      {MakeFile(Audio("empty.wav"), QByteArray()), "The file is empty: " + Audio("empty.wav"),
       false},
      {MakeFile(Audio("header.wav"), QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16)),
       "The file is too short to hold any audio: " + Audio("header.wav"), false},
      {MakeFile(Audio("words.mp3"), QByteArray("Not a song, only words.\n").repeated(60)),
       not_supported, false},
      {MakeFloatWav(Audio("three.wav"), 22050, 1, {0.1f, -0.1f, 0.2f}), too_short, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    ASSERT_FALSE(c.file.isEmpty());
    // Both kinds of run must give the same message and exit code 1. The length run still prints
    // its line, with -1 in place of the length, so a caller that reads standard output gets an
    // answer on failure too.
    for (bool length : {false, true}) {
      const QStringList args = length ? QStringList{"-a", "-l", c.file}
                                      : QStringList{"-a", c.file, "-x", "out.musicxml"};
      const Result r = Run(args);
      ASSERT_FALSE(r.crashed) << r.err.toStdString();
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, length ? "AUDIO_LENGTH=-1 ms\n" : "");
      QString expected;
      if (c.missing)
        expected += "Warning: could not find audio file " + c.file + "\n";
      EXPECT_EQ(r.err, expected + c.message + "\n");
      EXPECT_FALSE(QFile::exists(Audio("out.musicxml")));
    }
  }
}

TEST_F(HeadlessRun, StartAndEndCropTheRegion) {
  const QString file = MakeWav(Audio("three seconds.wav"), 44100, 2, 16, 3.0);
  ASSERT_FALSE(file.isEmpty());
  // The length is end minus start, where a missing end or an end of 0 counts as 3000: 3000 - 1500
  // = 1500.
  const struct {
    QStringList options;
    int expected_ms;
  } cases[] = {
      {{"-s", "1000", "-e", "2000"}, 1000},
      {{"--start", "1500"}, 1500},  // to the end
      {{"-e", "1200"}, 1200},
      {{"-s", "1000", "-e", "0"}, 2000},  // an end of 0 is the end of the audio
      {{"-s", "0", "-e", "0"}, 3000},
      {{"-s", "2999", "-e", "3000"}, 1},  // the end may be the end of the audio
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.join(' ').toStdString());
    ExpectLength(QStringList{"-a", "-l"} + c.options + QStringList{file}, c.expected_ms);
  }
}

// A region outside the audio is only known once the file is decoded: the job fails then, and
// writes nothing.
TEST_F(HeadlessRun, ARegionOutsideTheAudioFailsTheJob) {
  const QString file = MakeWav(Audio("three seconds.wav"), 44100, 2, 16, 3.0);
  ASSERT_FALSE(file.isEmpty());
  // The length of the rendered note is not fixed here, so its message is given up to that point
  // and the comparison below is a startsWith. The count of line ends makes sure no second line
  // follows.
  const QString midi = MakeFile(Audio("one note.mid"), OneNoteMidi());
  // The two limits differ: a start of 3000 is already too late, as it leaves nothing, while an end
  // of 3000 is allowed and 3001 is the first refused.
  const struct {
    QString input;
    QStringList options;
    QString message;
  } cases[] = {
      {file,
       {"-s", "3000"},
       "the region starts at 3000 ms, at or past the end of the audio (3000 ms)."},
      {file,
       {"-s", "5000"},
       "the region starts at 5000 ms, at or past the end of the audio (3000 ms)."},
      {file,
       {"-s", "1000", "-e", "3001"},
       "the region ends at 3001 ms, past the end of the audio (3000 ms)."},
      {midi, {"-s", "60000"}, "the region starts at 60000 ms, at or past the end of the audio"},
  };
  for (const auto& c : cases) {
    for (bool length : {true, false}) {
      const QStringList args = QStringList{"-a", c.input} + c.options +
                               (length ? QStringList{"-l"} : QStringList{"-c", "out.csv"});
      SCOPED_TRACE(args.join(' ').toStdString());
      const Result r = Run(args);
      ASSERT_FALSE(r.crashed) << r.err.toStdString();
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, length ? "AUDIO_LENGTH=-1 ms\n" : "");
      EXPECT_TRUE(r.err.startsWith("Error: " + c.message)) << r.err.toStdString();
      EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
      EXPECT_FALSE(QFile::exists(Audio("out.csv")));
    }
  }
}

TEST_F(HeadlessRun, AHeadlessRunWithoutOneSourceOrWithoutAnOutputIsRefused) {
  // The file is real, so that the cases below fail over the arguments and not over the input.
  // other.wav and third.wav need not exist: surplus names are reported without a complaint that
  // they are missing.
  const QString file = MakeWav(Audio("tone.wav"), 8000, 1, 16, 0.5);
  const QString no_source =
      "Error: no source file: name the audio, MIDI or data file to transcribe.";
  ExpectRefused({
      {{}, no_source},
      {{"-x", "out.musicxml"}, no_source},
      {{file},
       "Error: nothing to write: name at least one output with -x, -p, -m, -d or -c, or ask for "
       "the audio length with -l."},
      {{file, "other.wav", "third.wav", "-l"},
       "Error: only one source file can be given; also found: other.wav, third.wav"},
      {{"--no-such-option", file}, "IvoryCanvas: Unknown option 'no-such-option'."},
      {{file, "-x"}, "IvoryCanvas: Missing value after '-x'."},
  });
}

TEST_F(HeadlessRun, OptionValuesThatMakeNoSenseAreRefused) {
  const QString file = MakeWav(Audio("tone.wav"), 8000, 1, 16, 0.5);
  const QString range = "Error: the lowest and highest notes must be between 1 and 88.";
  const QString octave = "Error: the lowest and highest notes cannot be less than an octave apart.";
  const QString threads = "Error: the thread count must be at least 1.";
  // A complete, valid command to which each case adds one fault, so the message can come from that
  // fault alone.
  const QStringList in = {file, "-x", "out.musicxml"};
  // For threads and notes, a value that is no number gets the same message as a number out of
  // range. The octave rule counts both ends: 40 to 50 is 11 notes and refused, 40 to 51 is 12 and
  // accepted by the last check. Notes given in the wrong order, 50 and 40, get a message of their
  // own and not the one about the octave.
  ExpectRefused({
      {QStringList{"--threads", "0"} + in, threads},
      {QStringList{"--threads", "many"} + in, threads},
      {QStringList{"-j", "0"} + in, range},
      {QStringList{"-k", "89"} + in, range},
      {QStringList{"-j", "x"} + in, range},
      {QStringList{"-j", "40", "-k", "50"} + in, octave},
      {QStringList{"-j", "50", "-k", "40"} + in,
       "Error: the lowest note is above the highest note: they are given the wrong way round."},
      {QStringList{"-b", "-t"} + in,
       "Error: -b (--bassClefOnly) and -t (--trebleClefOnly) cannot be used together."},
      {QStringList{"-s", "abc"} + in,
       "Error: -s (--start) needs a time in whole milliseconds, not \"abc\"."},
      {QStringList{"-e", "1.5"} + in,
       "Error: -e (--end) needs a time in whole milliseconds, not \"1.5\"."},
      {QStringList{"--start=-500"} + in, "Error: -s (--start) cannot be negative: -500 ms."},
      {QStringList{"-s", "2000", "-e", "1000"} + in,
       "Error: the end (-e 1000 ms) must come after the start (-s 2000 ms)."},
      {QStringList{"-s", "1000", "-e", "1000"} + in,
       "Error: the end (-e 1000 ms) must come after the start (-s 1000 ms)."},
  });
  // A range of exactly one octave is accepted.
  ExpectLength({"-a", "-l", "-j", "40", "-k", "51", "--threads", "3", file}, 500);
}

// Found before the job starts; the other outputs' folders are not made either.
TEST_F(HeadlessRun, AnOutputThatCannotBeWrittenIsRefusedBeforeAnyWork) {
  const QString file = MakeWav(Audio("tone.wav"), 8000, 1, 16, 0.5);
  const QString x = "Error: -x (--musicxml) cannot be written: no file can be made in its folder ";
  // The -c output is valid and its folder "made" does not exist yet. ExpectRefused checks that it
  // is still missing, so a run that makes folders one by one before testing the other outputs
  // fails here.
  const QStringList in = {file, "-c", "made/out.csv"};
  // Four ways a path can fail: a file where a folder is needed, a new folder and a new file under
  // /proc, where none can be made even with full rights, and a name that is a folder. "." comes
  // back as the audio folder because relative names are taken from there.
  ExpectRefused({
      {in + QStringList{"-x", "tone.wav/out.musicxml"}, x + Audio("tone.wav")},
      {in + QStringList{"-x", "/proc/no such folder/out.musicxml"}, x + "/proc/no such folder"},
      {in + QStringList{"-m", "/proc/out.mid"},
       "Error: -m (--midi) cannot be written: no file can be made in its folder /proc"},
      {in + QStringList{"-d", "."},
       "Error: -d (--icdt) names a folder, not a file: " + root_.filePath("audio")},
  });
}

TEST_F(HeadlessRun, AnOutputThatNamesTheInputOrAnotherOutputIsRefusedBeforeAnyWork) {
  const QString file = MakeWav(Audio("song.wav"), 8000, 1, 16, 0.5);
  ASSERT_FALSE(file.isEmpty());
  QFile original(file);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const QByteArray bytes = original.readAll();
  original.close();
  QDir audio(root_.filePath("audio"));
  ASSERT_TRUE(audio.mkpath("sub"));
  // The same file under other names: a symbolic link, a hard link and, further down, a link to a
  // file that does not exist yet. A hard link has a path of its own that resolves to nothing else,
  // so comparing resolved paths cannot detect it; the file's identity on disk has to be compared.
  ASSERT_TRUE(QFile::link(file, audio.filePath("link.wav")));
  ASSERT_EQ(::link(QFile::encodeName(file).constData(),
                   QFile::encodeName(audio.filePath("hard.wav")).constData()),
            0);
  ASSERT_TRUE(QFile::link(audio.filePath("sub/later.mid"), audio.filePath("dangling.mid")));
  ASSERT_TRUE(QFile::copy(file, audio.filePath("song.csv")));
  const QString real = QFileInfo(file).canonicalFilePath();
  const struct {
    QStringList arguments;
    QString message;
  } cases[] = {
      {{"-x", "song.wav", "song.wav"}, "-x (--musicxml) names the source file itself: " + real},
      {{"song.wav", "-m", "sub/../song.wav"}, "-m (--midi) names the source file itself: " + real},
      {{"-d", file, "./song.wav"}, "-d (--icdt) names the source file itself: " + real},
      {{"link.wav", "-p", "song.wav"}, "-p (--pdf) names the source file itself: " + real},
      {{"song.wav", "-x", "link.wav"}, "-x (--musicxml) names the source file itself: " + real},
      {{"song.wav", "-x", "hard.wav"}, "-x (--musicxml) names the source file itself: " + real},
      // The spectrogram gets ".csv" added: "song" writes song.csv.
      {{"song.csv", "-c", "song"},
       "-c (--spectrogram) names the source file itself: " + audio.filePath("song.csv")},
      {{"song.wav", "-x", "out/a.xml", "-m", "out/../out/a.xml"},
       "-x (--musicxml) and -m (--midi) name the same file: " + audio.filePath("out/a.xml")},
      {{"song.wav", "-m", "dangling.mid", "-d", "sub/later.mid"},
       "-m (--midi) and -d (--icdt) name the same file: " + audio.filePath("sub/later.mid")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const Result r = Run(QStringList{"-a"} + c.arguments);
    ASSERT_FALSE(r.crashed);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.message + "\n");
    EXPECT_FALSE(QFile::exists(DataFolder() + "/.temp_crash_log.dat"));  // no job ever started
    EXPECT_FALSE(audio.exists("out"));
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
  }
}

TEST_F(HeadlessRun, HelpAndVersionExitWithZero) {
  const Result version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "IvoryCanvas 4.1.4\n");

  const Result help = Run({"-a", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.contains("IvoryCanvas command line"));
  for (const char* option : {"--musicxml <musicXML full filename>", "--getAudioLength",
                             "--threads <thread count>", "source"})
    EXPECT_TRUE(help.out.contains(option)) << option;
}

TEST_F(HeadlessRun, TheExactWordAnywhereMakesTheRunHeadless) {
  // Here -a is the value of -x and does not stand alone as an option. The run is headless all the
  // same, because the word counts wherever it stands among the arguments, and -l leaves the output
  // named "-a" unwritten.
  const QString file = MakeWav(Audio("tone.wav"), 8000, 1, 16, 0.5);
  // Also as another option's value.
  ExpectLength({"-l", "-x", "-a", file}, 500);
}

TEST_F(HeadlessRun, AJobThatCannotBeCompletedSaysSoAndTheLogHoldsItsSteps) {
  // A data file that is not one.
  const QString file = MakeFile(Audio("Für Elise.icdt"), QByteArray("\0\0\0\7garbage", 11));
  // Unlike the refusals above, this command line is valid: the job starts and fails while loading,
  // so a log is left to read.
  const Result r = Run({"-a", file, "-d", "out/score.icdt"});
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "There was an error loading the file. Invalid format.\n");

  const QString log_path = DataFolder() + "/.temp_crash_log.dat";
  QFile log(log_path);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  const QStringList lines = test_log::UnscrambleAll(log.readAll());
  ASSERT_EQ(lines.size(), 2);
  QStringList texts;
  for (const QString& line : lines) {
    bool is_number = false;
    line.section(": ", 0, 0).toLongLong(&is_number);
    EXPECT_TRUE(is_number) << line.toStdString();
    texts << line.section(": ", 1);
  }
  EXPECT_TRUE(texts[0].startsWith("Initialized: version=4.1.4, check_for_updates_on_open="));
  EXPECT_TRUE(texts[0].endsWith(", uid=0, app_data=" + DataFolder())) << texts[0].toStdString();
  // Options that were not given show as a bare "_" after the equals sign; the file name has to
  // come through with its non-ASCII letter unchanged.
  EXPECT_EQ(texts[1],
            "Command line arguments: x=_ d=out/score.icdt_ m=_ c=_ n=_ tr=_ p=_ filename=" + file);
  // The output folder was made before any work started.
  EXPECT_TRUE(QFileInfo(root_.filePath("audio/out")).isDir());
}

// A data file that holds notes and beats runs no network: its score goes straight to the web
// view, which prints it without a display.
TEST_F(HeadlessRun, ADataFileWithNotesAndBeatsIsPrintedToAnA4Pdf) {
  const QString input = data_file_fixture::WriteFile({}, Audio("fixture.icdt"));
  ASSERT_FALSE(input.isEmpty());
  // Also without a runtime folder: the run makes a private one, and the web engine says nothing.
  QProcessEnvironment env = Environment();
  env.remove("XDG_RUNTIME_DIR");
  const Result r = Run({"-a", input, "-p", "out/score.pdf"}, env);
  ASSERT_FALSE(r.crashed) << r.err.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // A blank page would also be one A4 page, so the title and a minimum of dark pixels have to show
  // that the score was drawn.
  const viewer_test::PdfFacts pdf = viewer_test::ReadPdf(Audio("out/score.pdf"));
  EXPECT_TRUE(pdf.a4_portrait);
  EXPECT_EQ(pdf.pages, 1);
  EXPECT_TRUE(pdf.text.contains("Data File Fixture")) << pdf.text.toStdString();
  EXPECT_GT(pdf.dark_pixels, 100);
}

TEST_F(HeadlessRun, AJobWithoutMeasuresSaysSoAndWritesNoScore) {
  // The job is changed in memory and then written, which gives a well-formed data file whose beats
  // form no measure. The file loads, and the run fails later, when there is no score to write.
  auto job = data_file_fixture::MakeJob({});
  for (Beat& beat : job->beats_)
    beat.number_ = 2;  // no downbeat, so no measure
  ASSERT_TRUE(data_file_fixture::Write(job.get(), Audio("no bars.icdt")));
  const Result r = Run({"-a", Audio("no bars.icdt"), "-x", "out/none.musicxml"});
  ASSERT_FALSE(r.crashed) << r.err.toStdString();
  EXPECT_EQ(r.exit_code, 1) << "a run that wrote nothing of what was asked is no success";
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.startsWith("No sheet music was written: no measures were found"))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.trimmed().endsWith("none.musicxml")) << r.err.toStdString();
  // The reason must be the missing measures, not a failed write; in the PDF test below the general
  // write message does follow.
  EXPECT_FALSE(r.err.contains("error writing")) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(Audio("out/none.musicxml")));
}

TEST_F(HeadlessRun, AScoreTheRendererCannotReadGivesAMessageAndNoPdf) {
  auto job = data_file_fixture::MakeJob({});
  for (Beat& beat : job->beats_)
    beat.number_ = 2;  // no downbeat, so no measure: the viewer gets no score to read
  ASSERT_TRUE(data_file_fixture::Write(job.get(), Audio("no bars.icdt")));
  const Result r = Run({"-a", Audio("no bars.icdt"), "-p", "out/none.pdf"});
  ASSERT_FALSE(r.crashed) << r.err.toStdString();
  EXPECT_EQ(r.exit_code, 1) << r.out.toStdString() << r.err.toStdString();
  EXPECT_EQ(r.out, "");
  const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << r.err.toStdString();
  EXPECT_TRUE(lines[0].startsWith("The sheet music could not be drawn: ")) << r.err.toStdString();
  EXPECT_EQ(lines[1],
            "There was an error writing to file. Please try saving to a different folder. Failed "
            "path: out/none.pdf");
  EXPECT_FALSE(QFile::exists(Audio("out/none.pdf")));
}

}  // namespace

namespace {

// Only the program's own lines reach the terminal, whatever the input and the display.
TEST_F(HeadlessRun, RunsPrintNothingButTheProgramsOwnLines) {
  const QString wav = MakeWav(Audio("tone.wav"), 8000, 1, 16, 1.0);
  const QString midi = MakeFile(Audio("one note.mid"), OneNoteMidi());
  const QString icdt = data_file_fixture::WriteFile({}, Audio("fixture.icdt"));
  ASSERT_FALSE(wav.isEmpty() || icdt.isEmpty());
  // One case per kind of input, since each goes through other parts of the program and its
  // libraries, which might print lines of their own.
  const struct {
    QStringList arguments;
    QString output;
    const char* display;  // a display that is named but not there, or none
  } cases[] = {
      {{midi, "-m", "out/midi.mid"}, "out/midi.mid", nullptr},  // renders with the piano samples
      {{icdt, "-d", "out/copy.icdt"}, "out/copy.icdt", nullptr},
      {{wav, "-c", "out/display.csv"}, "out/display.csv", ":99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    QProcessEnvironment env = Environment();
    env.remove("XDG_RUNTIME_DIR");
    if (c.display)
      env.insert("DISPLAY", c.display);
    const Result r = Run(QStringList{"-a"} + c.arguments, env);
    ASSERT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(QFileInfo(Audio(c.output)).size() > 0);
  }
}

// A length request on any input prints the length of what the job would process and nothing
// else; outputs named with it are ignored, with a line that says so.
TEST_F(HeadlessRun, LengthRequestsOnMidiAndDataFilesPrintTheLengthOnly) {
  const QString midi = MakeFile(Audio("one note.mid"), OneNoteMidi());
  const QString icdt = data_file_fixture::WriteFile({}, Audio("fixture.icdt"));
  ASSERT_FALSE(icdt.isEmpty());
  // The rendered length is not known in advance, so the first run measures it and the second must
  // print exactly 100 ms less. The lower bound of 500 is the note itself.
  const Result whole = Run({"-a", "-l", midi});
  ASSERT_FALSE(whole.crashed) << whole.err.toStdString();
  EXPECT_EQ(whole.exit_code, 0) << whole.err.toStdString();
  const QString line = whole.out.trimmed();
  ASSERT_TRUE(line.startsWith("AUDIO_LENGTH=") && line.endsWith(" ms")) << line.toStdString();
  const int midi_ms = line.mid(13, line.size() - 16).toInt();
  EXPECT_GE(midi_ms, 500);  // the note and its release
  EXPECT_EQ(whole.err, "");
  ExpectLength({"-a", "-l", midi, "-s", "100"}, midi_ms - 100);
  ExpectLength({"-a", "-l", icdt}, 4000);

  const Result r = Run({"-a", "-l", icdt, "-x", "out/score.musicxml", "-c", "out/s.csv"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "AUDIO_LENGTH=4000 ms\n");
  EXPECT_EQ(r.err,
            "Warning: -l (--getAudioLength) only prints the audio length; ignored: "
            "-x (--musicxml), -c (--spectrogram)\n");
  EXPECT_FALSE(QFileInfo::exists(Audio("out")));
}

TEST_F(HeadlessRun, MoreThreadsThanTheMachineRunsAreCappedWithALine) {
  const QString file = MakeWav(Audio("tone.wav"), 8000, 1, 16, 0.5);
  // 6 takes over when Qt reports no usable count. The warning is expected to name the number that
  // this process sees, so both processes must run under the same limits.
  const int most = QThread::idealThreadCount() > 0 ? QThread::idealThreadCount() : 6;
  const Result r = Run({"-a", "-l", "--threads", "100000", file});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "AUDIO_LENGTH=500 ms\n");
  EXPECT_EQ(r.err, QString("Warning: this machine runs %1 threads at a time; using %1 instead of "
                           "--threads 100000.\n")
                       .arg(most));
  const Result fitting = Run({"-a", "-l", "--threads", QString::number(most), file});
  EXPECT_EQ(fitting.err, "");
}

// Runs at the same time with one home folder: a run never empties or overwrites the log of
// another that is still going, and appends its own lines whole after it.
TEST_F(HeadlessRun, RunsAtTheSameTimeKeepTheirLogsWhole) {
  const QString input = data_file_fixture::WriteFile({}, Audio("fixture.icdt"));
  ASSERT_FALSE(input.isEmpty());
  ASSERT_TRUE(QDir().mkpath(DataFolder()));
  const QString log_path = DataFolder() + "/.temp_crash_log.dat";
  auto read_log = [&log_path] {
    QFile log(log_path);
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
  };
  // A line torn or pushed into another shows up as one that does not begin with a number and ": ".
  auto expect_whole_lines = [](const QStringList& lines) {
    for (const QString& line : lines) {
      bool is_number = false;
      line.section(": ", 0, 0).toLongLong(&is_number);
      EXPECT_TRUE(is_number) << line.toStdString();
    }
  };

  // Another run holds the log (as every run does while it logs) and has written its lines.
  const QByteArray other_lines = "the other run's first line\nand its second\n";
  // The test plays the other run itself. O_CLOEXEC matters: a lock taken with flock belongs to the
  // open file, so a program started below that inherited the descriptor would hold the same lock
  // as the test. O_APPEND puts each write at the end, whoever wrote last.
  const int other = ::open(QFile::encodeName(log_path).constData(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::write(other, other_lines.constData(), static_cast<size_t>(other_lines.size())),
            other_lines.size());
  // A shared lock can be held by several runs at once, and while it is held a new run has to
  // append and not clear the file. It must therefore be kept until the run beside it has ended.
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  const Result beside = Run({"-a", input, "-d", "copy.icdt"});
  EXPECT_EQ(beside.exit_code, 0) << beside.err.toStdString();
  // The other run's lines are plain text and are cut off by their length before the rest is
  // unscrambled. One "Initialized" line means that one run has written here.
  const QByteArray shared = read_log();
  EXPECT_TRUE(shared.startsWith(other_lines)) << shared.toStdString();
  const QStringList own = test_log::UnscrambleAll(shared.mid(other_lines.size()));
  EXPECT_EQ(own.filter(": Initialized: version=").size(), 1) << own.join('\n').toStdString();
  expect_whole_lines(own);
  ::close(other);

  // Once that run has ended, the next one starts the log afresh.
  const Result after = Run({"-a", input, "-d", "copy.icdt"});
  EXPECT_EQ(after.exit_code, 0) << after.err.toStdString();
  // With the lock gone, the old lines must be gone too: the first line is this run's own, and
  // "Initialized" appears once, so the run before it has left no such line.
  const QStringList fresh = test_log::UnscrambleAll(read_log());
  ASSERT_FALSE(fresh.isEmpty());
  EXPECT_TRUE(fresh[0].contains(": Initialized: version=")) << fresh[0].toStdString();
  EXPECT_EQ(fresh.filter(": Initialized: version=").size(), 1);

  // Two real runs printing at once: neither says anything, and every line of the log is whole.
  const std::unique_ptr<QProcess> first = Start({"-a", input, "-p", "first.pdf"}, Environment());
  // Both are started before either is waited for, so that they can overlap; Run would wait for the
  // first to end.
  const std::unique_ptr<QProcess> second = Start({"-a", input, "-p", "second.pdf"}, Environment());
  const Result a = Finish(first.get(), true);
  const Result b = Finish(second.get());
  for (const Result& r : {a, b}) {
    ASSERT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
  }
  expect_whole_lines(test_log::UnscrambleAll(read_log()));
}

// Told to stop while the PDF is printed, a run cancels its job and ends through its event
// loop: the temporary page goes (Finish checks the temporary folder), the PDF never comes,
// and the exit code names the signal.
TEST_F(HeadlessRun, StopSignalsEndTheRunAndLeaveNoTemporaryFiles) {
  const QString input = data_file_fixture::WriteFile({}, Audio("fixture.icdt"));
  ASSERT_FALSE(input.isEmpty());
  const struct {
    // The exit code follows the shell's convention of 128 plus the signal number: 128 + 2 for
    // SIGINT, 128 + 15 for SIGTERM and 128 + 1 for SIGHUP.
    int signal_number;
    int exit_code;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal_number);
    const std::unique_ptr<QProcess> run = Start({"-a", input, "-p", "out.pdf"}, Environment());
    ASSERT_TRUE(run->waitForStarted(10000));
    // The page the viewer prints from lies in the run's temporary folder.
    QElapsedTimer timer;
    timer.start();
    bool printing = false;
    // Waits until temp.xml appears, looking every 5 ms for at most 60 s. A signal sent earlier
    // would reach the run before it prints and would not show that the page is cleaned up.
    while (!printing && run->state() == QProcess::Running && timer.elapsed() < 60000) {
      QDirIterator it(root_.filePath("tmp"), {"temp.xml"}, QDir::Files,
                      QDirIterator::Subdirectories);
      printing = it.hasNext();
      if (!printing)
        QThread::msleep(5);
    }
    ASSERT_TRUE(printing);
    // A run that has just ended has no id, and kill(0, ...) would signal ctest's whole group.
    const pid_t pid = static_cast<pid_t>(run->processId());
    ASSERT_GT(pid, 0);
    ::kill(pid, c.signal_number);
    const Result r = Finish(run.get());
    // The signal itself must not kill the process: it has to be caught, so that the run ends by a
    // normal exit with the code above.
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(QFileInfo::exists(Audio("out.pdf")));
  }
}

}  // namespace
