#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

class HeadlessRun : public program_run::ProgramRun {
 protected:
  using Result = program_run::Result;

  // The length that "-a -l" prints, or a failure.
  void ExpectLength(const QStringList& arguments, int expected_ms, int tolerance_ms = 0) {
    const Result r = Run(arguments);
    ASSERT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.exit_code, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << r.out.toStdString();
    ASSERT_TRUE(lines[0].startsWith("AUDIO_LENGTH=") && lines[0].endsWith(" ms"))
        << lines[0].toStdString();
    const int ms = lines[0].mid(13, lines[0].size() - 16).toInt();
    EXPECT_NEAR(ms, expected_ms, tolerance_ms);
  }
};

TEST_F(HeadlessRun, PrintsTheExactLengthOfWavFiles) {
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
    for (bool length : {false, true}) {
      QStringList args = {"-a", c.file};
      if (length)
        args.prepend("-l");
      const Result r = Run(args);
      ASSERT_FALSE(r.crashed) << r.err.toStdString();
      EXPECT_EQ(r.exit_code, 1);
      QStringList expected;
      if (c.missing)
        expected << "Warning: could not find audio file " + c.file;
      if (length)
        expected << "AUDIO_LENGTH=-1 ms";
      expected << c.message;
      QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
      // The length line comes from the decoding thread, the message from the main thread.
      std::sort(lines.begin(), lines.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(lines, expected) << r.out.toStdString();
    }
  }
}

TEST_F(HeadlessRun, StartAndEndCropTheRegion) {
  const QString file = MakeWav(Audio("three seconds.wav"), 44100, 2, 16, 3.0);
  ASSERT_FALSE(file.isEmpty());
  const struct {
    QStringList options;
    int expected_ms;
  } cases[] = {
      {{"-s", "1000", "-e", "2000"}, 1000},
      {{"--start", "1500"}, 1500},  // to the end
      {{"-e", "1200"}, 1200},
      {{"-s", "2000", "-e", "1000"}, 1000},  // an end before the start means to the end
      {{"-s", "5000"}, 3000},                // beyond the end: the whole file
      {{"-s", "0", "-e", "0"}, 3000},
      {{"-s", "abc", "-e", "500"}, 500},  // not a number counts as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.join(' ').toStdString());
    ExpectLength(QStringList{"-a", "-l"} + c.options + QStringList{file}, c.expected_ms);
  }
}

TEST_F(HeadlessRun, CommandLineErrorsExitWithOne) {
  const QString file = MakeWav(Audio("tone.wav"), 8000, 1, 16, 0.5);
  const QString range = "Error: the lowest and highest notes must be between 1 and 88.";
  const QString octave = "Error: the lowest and highest notes cannot be less than an octave apart.";
  const QString threads = "Error: the thread count must be at least 1.";
  const struct {
    QStringList arguments;
    QString out;
    QString err;
  } cases[] = {
      {{"-a", "--threads", "0", file}, threads, ""},
      {{"-a", "--threads", "many", file}, threads, ""},
      {{"-a", "-j", "0", file}, range, ""},
      {{"-a", "-k", "89", file}, range, ""},
      {{"-a", "-j", "x", file}, range, ""},
      {{"-a", "-j", "40", "-k", "50", file}, octave, ""},
      {{"-a", "-j", "50", "-k", "40", file}, octave, ""},
      {{"-a", "--no-such-option", file}, "", "Unknown option 'no-such-option'."},
      {{"-a", file, "-x"}, "", "Missing value after '-x'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const Result r = Run(c.arguments);
    ASSERT_FALSE(r.crashed);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.trimmed(), c.out);
    if (!c.err.isEmpty()) {
      EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(DataFolder() + "/.temp_crash_log.dat"));  // no job ever started
  }
  // A range of exactly one octave is accepted.
  ExpectLength({"-a", "-l", "-j", "40", "-k", "51", "--threads", "3", file}, 500);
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
    EXPECT_TRUE((r.out + r.err).contains("Error: " + c.message + "\n"))
        << r.out.toStdString() << r.err.toStdString();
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

TEST_F(HeadlessRun, HeadlessWithoutASourceEndsAtOnceWithoutALog) {
  const Result r = Run({"-a"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_FALSE(QFile::exists(DataFolder() + "/.temp_crash_log.dat"));
}

TEST_F(HeadlessRun, WithoutHeadlessTheMissingWindowIsSaidPlainly) {
  const QString file = MakeWav(Audio("tone.wav"), 8000, 1, 16, 0.5);
  // "-al" is a compacted option, not the word "-a": the run is windowed.
  for (const QStringList& args : {QStringList{file}, QStringList{"-al", file}}) {
    const Result r = Run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.startsWith("The windowed mode is not available")) << r.out.toStdString();
  }
  // The exact word anywhere makes it headless, also as another option's value.
  ExpectLength({"-l", "-x", "-a", file}, 500);
}

TEST_F(HeadlessRun, AJobThatCannotBeCompletedSaysSoAndTheLogHoldsItsSteps) {
  // A data file that is not one.
  const QString file = MakeFile(Audio("Für Elise.icdt"), QByteArray("\0\0\0\7garbage", 11));
  const Result r = Run({"-a", file, "-d", "out/score.icdt"});
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "There was an error loading the file. Invalid format.\n");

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
  const Result r = Run({"-a", input, "-p", "out/score.pdf"});
  ASSERT_FALSE(r.crashed) << r.err.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  const viewer_test::PdfFacts pdf = viewer_test::ReadPdf(Audio("out/score.pdf"));
  EXPECT_TRUE(pdf.a4_portrait);
  EXPECT_EQ(pdf.pages, 1);
  EXPECT_TRUE(pdf.text.contains("Data File Fixture")) << pdf.text.toStdString();
  EXPECT_GT(pdf.dark_pixels, 100);
}

TEST_F(HeadlessRun, AJobWithoutMeasuresSaysSoAndWritesNoScore) {
  auto job = data_file_fixture::MakeJob({});
  for (Beat& beat : job->beats_)
    beat.number_ = 2;  // no downbeat, so no measure
  ASSERT_TRUE(data_file_fixture::Write(job.get(), Audio("no bars.icdt")));
  const Result r = Run({"-a", Audio("no bars.icdt"), "-x", "out/none.musicxml"});
  ASSERT_FALSE(r.crashed) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith("No sheet music was written: no measures were found"))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.trimmed().endsWith("none.musicxml")) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("error writing")) << r.out.toStdString();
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
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
  EXPECT_TRUE(lines[0].startsWith("The sheet music could not be drawn: ")) << r.out.toStdString();
  EXPECT_EQ(lines[1],
            "There was an error writing to file. Please try saving to a different folder. Failed "
            "path: out/none.pdf");
  EXPECT_FALSE(QFile::exists(Audio("out/none.pdf")));
}

}  // namespace
