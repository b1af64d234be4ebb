#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <numeric>
#include <vector>

#include "FakeServer.h"
#include "ImageChecks.h"
#include "NullSinkServer.h"
#include "TestAudio.h"
#include "TestLog.h"
#include "formats/MidiFile.h"

// The whole program as a user meets it, in a real window on an X server of its own (xvfb-run):
// the driver (e2e_driver.cpp) opens an MP3 from the File menu, watches it transcribe, adds a
// note with the mouse, plays it, saves it in four formats and exits; a second run reopens the
// saved data file. The checks here read what the driver wrote: screenshots by regions, colours
// and counts, the positions beside them, the notes it saw, the sound it recorded and the saved
// files, and the program's standard output.

namespace {

struct PieceNote {
  int midi_key;
  double start;  // seconds
};

// 24 s of piano at 120 bpm in C major: each measure a low triad on beats 1 and 3 (louder on the
// downbeat) under a run of four chord tones two octaves up. Nothing reaches A7.
std::vector<PieceNote> WritePiece(const QString& path) {
  MidiFile midi;
  midi.setTicksPerQuarterNote(480);
  midi.addTempo(0, 0, 120.0);
  std::vector<PieceNote> notes;
  auto note = [&](int key, int64_t tick, int64_t length, int velocity) {
    midi.addNoteOn(0, tick, 0, key, velocity);
    midi.addNoteOff(0, tick + length, 0, key, 0);
    notes.push_back({key, static_cast<double>(tick) / 960.0});
  };
  const std::vector<std::vector<int>> chords = {
      {48, 52, 55}, {45, 48, 52}, {41, 45, 48}, {43, 47, 50}};
  int64_t tick = 0;
  for (int measure = 0; measure < 12; ++measure) {
    const std::vector<int>& chord = chords[static_cast<size_t>(measure % 4)];
    for (int half = 0; half < 2; ++half)
      for (int key : chord)
        note(key, tick + half * 960, 900, half == 0 ? 105 : 80);
    const int run[] = {chord[0] + 24, chord[1] + 24, chord[2] + 24, chord[1] + 24};
    for (int beat = 0; beat < 4; ++beat)
      note(run[beat], tick + beat * 480, 450, beat == 0 ? 100 : 80);
    tick += 4 * 480;
  }
  midi.sortTracks();
  EXPECT_TRUE(midi.write(path.toStdString()));
  return notes;
}

QJsonObject ReadJson(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QJsonDocument::fromJson(file.readAll()).object();
}

QRect RectOf(const QJsonValue& v) {
  const QJsonArray a = v.toArray();
  return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
}

QImage Screen(const QString& path) {
  QImage image(path);
  EXPECT_FALSE(image.isNull()) << "no screenshot " << path.toStdString();
  return image.convertToFormat(QImage::Format_RGB32);
}

// Colours between red and white: red above green and blue, which are equal and not zero (the
// other map's reds have neither green nor blue).
bool RedToWhite(QRgb p) {
  return std::abs(qGreen(p) - qBlue(p)) <= 2 && qGreen(p) >= 4 && qRed(p) >= qGreen(p) + 40;
}

bool Bluish(QRgb p) {
  return qBlue(p) > qRed(p) + 60;
}

// Root mean square of a recording of raw 16-bit samples, and their count. An idle null sink
// may give its monitor no samples at all: silence too. -1 when nothing was recorded.
double Rms(const QString& path, int* count = nullptr) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray bytes = file.readAll();
  const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData());
  const int n = bytes.size() / 2;
  double sum = 0;
  for (int i = 0; i < n; ++i)
    sum += static_cast<double>(samples[i]) * samples[i];
  if (count)
    *count = n;
  return n > 0 ? std::sqrt(sum / n) : 0.0;
}

struct DriverRun {
  int exit_code = -1;
  QString out;
  QString err;
  QJsonObject report;
};

class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    for (const char* folder :
         {"home", "data/IvoryCanvas", "runtime", "tmp", "audio", "first", "reopen", "nofile"})
      ASSERT_TRUE(QDir(root_.path()).mkpath(folder));
    QFile::setPermissions(root_.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(fake_.Start());
    ASSERT_TRUE(fake_.Scenario("normal", R"({"1":false,"4":"4.1.4"})"));
    if (!sink_.Start())
      GTEST_SKIP() << "the private sound server did not start";
    // Every default, except the built-in viewer (a notation program may be installed), and the
    // fake as the server.
    const ServerSettings s = fake_.Settings();
    QFile ini(Path("data/IvoryCanvas/Preferences.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[General]\nuse_internal_viewer=true\n\n[server]\nbase_url=%1\n"
                             "aes_key=%2\naes_iv=%3\nsupport_email=help@example.org\n")
                  .arg(s.base_url, QString(s.aes_key.toHex()), QString(s.aes_iv.toHex()))
                  .toUtf8());
  }

  QString Path(const QString& name) const { return root_.filePath(name); }

  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LOGGING_RULES",
                             "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME"})
      env.remove(QString::fromLatin1(name));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", Path("home"));
    env.insert("XDG_DATA_HOME", Path("data"));
    env.insert("XDG_RUNTIME_DIR", Path("runtime"));
    env.insert("TMPDIR", Path("tmp"));
    env.insert("PULSE_SERVER", sink_.Address());
    return env;
  }

  // The driver on a 24-bit screen of its own. xvfb-run picks the first free display from 140 on
  // (other tests name :99 as a display that is not there); two runs starting at once may pick
  // the same one, and the loser is started again.
  DriverRun RunDriver(const QString& script, const QString& steps, const QStringList& args) {
    DriverRun r;
    for (int attempt = 0; attempt < 3; ++attempt) {
      QProcess p;
      p.setProcessEnvironment(Environment());
      p.setWorkingDirectory(Path("home"));
      p.start("xvfb-run", QStringList{"-a", "-n", "140", "-s",
                                      "-screen 0 1600x1000x24 -nolisten tcp", "timeout", "-k", "5",
                                      "170", IVC_E2E_DRIVER, Path(script), script, steps} +
                              args);
      if (!p.waitForStarted(10000) || !p.waitForFinished(200000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "the driver did not finish";
        return r;
      }
      r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
      r.out = QString::fromUtf8(p.readAllStandardOutput());
      r.err = QString::fromUtf8(p.readAllStandardError());
      if (!r.err.contains("Xvfb failed to start"))
        break;
    }
    // For a person to look at, as the other UI tests keep theirs.
    const QString keep = qEnvironmentVariable("IVC_SCREENSHOT_DIR");
    if (!keep.isEmpty() && QDir().mkpath(keep)) {
      for (const QString& png : QDir(Path(script)).entryList({"*.png", "*.json"})) {
        QFile::remove(keep + "/e2e_" + script + "_" + png);
        QFile::copy(Path(script + "/" + png), keep + "/e2e_" + script + "_" + png);
      }
    }
    QFile report(Path(script + "/report.json"));
    if (report.open(QIODevice::ReadOnly))
      r.report = QJsonDocument::fromJson(report.readAll()).object();
    EXPECT_TRUE(r.report.value("failures").toArray().isEmpty())
        << script.toStdString() << ": "
        << QJsonDocument(r.report.value("failures").toArray()).toJson().toStdString() << "\n"
        << r.err.toStdString();
    return r;
  }

  // The paths of the requests that the fake has received since `from`.
  QStringList RequestPaths(int from = 0) {
    QStringList paths;
    const QJsonArray requests = fake_.Requests();
    for (int i = from; i < requests.size(); ++i)
      paths << requests[i].toObject().value("path").toString();
    return paths;
  }

  // The modal boxes of a run whose text is the release notes.
  static int ReleaseNoteBoxes(const QJsonObject& report) {
    int count = 0;
    for (const QJsonValue& m : report.value("modals").toArray())
      count += m.toObject().value("text").toString().startsWith("New in 4.1.4") ? 1 : 0;
    return count;
  }

  QTemporaryDir root_;
  FakeServer fake_;
  NullSinkServer sink_;
};

// The "JOB_PERCENT_DONE=" values on standard output never decrease and reach 99; the memory
// lines and the finishing time follow.
void CheckProgressLines(const QString& out) {
  std::vector<int> percents;
  const QRegularExpression line("^JOB_PERCENT_DONE=(\\d+)$", QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(out); it.hasNext();)
    percents.push_back(it.next().captured(1).toInt());
  ASSERT_FALSE(percents.empty()) << out.toStdString();
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << out.toStdString();
  EXPECT_EQ(percents.back(), 99);
  const int last = out.lastIndexOf("JOB_PERCENT_DONE=");
  for (const char* after : {"min_available_mb=", "total_memory_mb="})
    EXPECT_GT(out.indexOf(after, last), last) << after;
  EXPECT_TRUE(QRegularExpression("Finished in [0-9.]+ s").match(out.mid(last)).hasMatch())
      << out.toStdString();
}

// The note-count label shows `count` (after a sign of its own, without other digits).
bool LabelShows(const QJsonValue& label, int count) {
  return QRegularExpression(QStringLiteral("^\\D*%1$").arg(count))
      .match(label.toString())
      .hasMatch();
}

// The share of the piece's notes with a found note of the same key within 50 ms.
double FoundShare(const std::vector<PieceNote>& piece, const QJsonArray& found) {
  int matched = 0;
  for (const PieceNote& n : piece) {
    bool hit = false;
    for (const QJsonValue& v : found) {
      const QJsonArray f = v.toArray();
      hit = hit || (f[0].toInt() == n.midi_key - 21 && std::abs(f[1].toDouble() - n.start) <= 0.05);
    }
    matched += hit ? 1 : 0;
  }
  return static_cast<double>(matched) / static_cast<double>(piece.size());
}

// The viewer shows a light page with dark notation over at least 1 % of it.
void CheckViewer(const QString& folder) {
  const QImage shot = Screen(folder + "/viewer.png");
  const QRect viewer = RectOf(ReadJson(folder + "/viewer.json").value("viewer"));
  ASSERT_FALSE(viewer.isEmpty());
  long light = 0;
  long dark = 0;
  const QRect r = viewer.intersected(shot.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const int gray = qGray(shot.pixel(x, y));
      light += gray > 200 ? 1 : 0;
      dark += gray < 100 ? 1 : 0;
    }
  }
  const double area = static_cast<double>(r.width()) * r.height();
  EXPECT_GT(light / area, 0.5) << "no light page in the viewer";
  EXPECT_GT(dark / area, 0.01) << "no notation on the page";
}

// Screenshot 1: the spectrogram in red to white, the side panel's dark grey, and in measure
// mode a marker at each downbeat in view.
void CheckResultShot(const QString& folder) {
  const QImage shot = Screen(folder + "/shot1.png");
  const QJsonObject at = ReadJson(folder + "/shot1.json");
  const QRect plots = RectOf(at.value("plots"));
  ASSERT_FALSE(plots.isEmpty());
  int red_to_white = 0;
  for (QRgb c : editor_test::DistinctColors(shot, plots))
    red_to_white += RedToWhite(c) ? 1 : 0;
  EXPECT_GE(red_to_white, 20);
  // Blue is left only to the markers.
  long bluish = 0;
  for (int y = plots.top(); y <= plots.bottom(); ++y)
    for (int x = plots.left(); x <= plots.right(); ++x)
      bluish += Bluish(shot.pixel(x, y)) ? 1 : 0;
  EXPECT_LT(static_cast<double>(bluish) / (plots.width() * plots.height()), 0.05);
  EXPECT_GT(editor_test::ShareNear(shot, RectOf(at.value("side_panel")), QColor(53, 53, 53), 2),
            0.5);
  const QJsonArray downbeats = at.value("downbeats").toArray();
  ASSERT_GE(downbeats.size(), 1);
  for (const QJsonValue& v : downbeats) {
    // A marker pixel in the top rows near the downbeat's x: blue clearly above red.
    bool marker = false;
    for (int y = plots.top(); y < plots.top() + 12 && !marker; ++y) {
      for (int x = v.toInt() - 3; x <= v.toInt() + 3 && !marker; ++x) {
        marker = Bluish(shot.pixel(x, y));
      }
    }
    EXPECT_TRUE(marker) << "no marker at x=" << v.toInt();
  }
}

// The pixels of two screenshots within `radius` of a point differ.
bool DiffersNear(const QImage& a, const QImage& b, QPoint at, int radius) {
  int differing = 0;
  for (int y = at.y() - radius; y <= at.y() + radius; ++y)
    for (int x = at.x() - radius; x <= at.x() + radius; ++x)
      differing += a.valid(x, y) && b.valid(x, y) && a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  return differing > radius;
}

// Play: well above the silence before while playing, silent again after Stop; the line moves
// and hides.
void CheckPlayback(const QString& folder, const QJsonObject& report) {
  int samples = 0;
  const double before = Rms(folder + "/sound_before.raw");
  const double playing = Rms(folder + "/sound_playing.raw", &samples);
  const double after = Rms(folder + "/sound_after.raw");
  ASSERT_GE(before, 0) << "nothing recorded before playback";
  ASSERT_GE(after, 0) << "nothing recorded after playback";
  EXPECT_GT(samples, 22050) << "less than a second of the 2 s of playback was recorded";
  EXPECT_GT(playing, 300.0);
  EXPECT_GT(playing, 10 * before + 50) << before << " then " << playing;
  EXPECT_LT(after, 0.1 * playing) << playing << " then " << after;
  const QJsonArray x = report.value("playback_line_x").toArray();
  ASSERT_EQ(x.size(), 2);
  EXPECT_GE(x[0].toDouble(), 0.0) << "no playback line";
  EXPECT_GT(x[1].toDouble(), x[0].toDouble());
  EXPECT_FALSE(report.value("playback_line_visible_after_stop").toBool(true));
}

QString RunOutput(const QString& program, const QStringList& arguments, int* exit_code) {
  QProcess p;
  p.start(program, arguments);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
  }
  *exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Save: the "*" is gone after each save, and each file holds the added note.
void CheckSavedFiles(const QString& folder, const QJsonObject& report) {
  const QJsonArray titles = report.value("titles_after_save").toArray();
  ASSERT_EQ(titles.size(), 4);
  for (const QJsonValue& t : titles)
    EXPECT_FALSE(t.toString().endsWith("*")) << t.toString().toStdString();
  int code = -1;
  const QString xml = folder + "/saved.musicxml";
  RunOutput("xmllint", {"--noout", xml}, &code);
  EXPECT_EQ(code, 0) << "xmllint rejects " << xml.toStdString();
  QFile xml_file(xml);
  ASSERT_TRUE(xml_file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QRegularExpression("<step>A</step>\\s*(<alter>0</alter>\\s*)?<octave>7</octave>")
                  .match(QString::fromUtf8(xml_file.readAll()))
                  .hasMatch());
  MidiFile midi((folder + "/saved.mid").toStdString());
  ASSERT_EQ(midi.status(), MidiFile::ReadStatus::kOk);
  bool has_105 = false;
  for (int t = 0; t < midi.getTrackCount(); ++t)
    for (int i = 0; i < midi[t].size(); ++i)
      has_105 = has_105 || (midi[t][i].isNoteOn() && midi[t][i].getKeyNumber() == 105);
  EXPECT_TRUE(has_105);
  const QString pdf = folder + "/saved.pdf";
  const QString info = RunOutput("pdfinfo", {pdf}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(info.contains("(A4)")) << info.toStdString();
  RunOutput("pdftoppm",
            {"-r", "40", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, folder + "/pdf_page"},
            &code);
  const QImage page = Screen(folder + "/pdf_page.png");
  EXPECT_GT(1.0 - editor_test::ShareNear(page, page.rect(), Qt::white, 100), 0.005)
      << "page 1 of the PDF is blank";
  EXPECT_GT(QFileInfo(folder + "/saved.icdt").size(), 1000);
}

// Exit: the usage report carries the run's log with the saves and the exit.
void CheckUsageReport(const QJsonObject& request) {
  const QJsonObject sent =
      QJsonDocument::fromJson(request.value("json").toString().toUtf8()).object();
  const QByteArray log = QByteArray::fromBase64(sent.value("1").toString().toLatin1());
  QString text = QString::fromUtf8(log);
  if (!text.contains("Exiting"))
    text = test_log::UnscrambleAll(log).join('\n');
  EXPECT_TRUE(text.contains("Saved: format=")) << text.toStdString();
  EXPECT_TRUE(text.contains("Exiting")) << text.toStdString();
}

// Reopen: screenshot 3 holds the note and the spectrogram where screenshot 2 had them.
void CheckReopenShot(const QString& first, const QString& reopen) {
  const QJsonObject two = ReadJson(first + "/shot2.json");
  const QJsonObject three = ReadJson(reopen + "/shot3.json");
  const QRect plots = RectOf(two.value("plots"));
  EXPECT_EQ(RectOf(three.value("plots")), plots);
  const QJsonObject a = two.value("added_note").toObject();
  const QJsonObject b = three.value("added_note").toObject();
  EXPECT_NEAR(b.value("x").toInt(), a.value("x").toInt(), 2);
  EXPECT_NEAR(b.value("y").toInt(), a.value("y").toInt(), 2);
  const QImage shot2 = Screen(first + "/shot2.png");
  const QImage shot3 = Screen(reopen + "/shot3.png");
  // The note: bright pixels around its position in both.
  const QRect note(a.value("x").toInt() - 6, a.value("y").toInt() - 6, 13, 13);
  for (const QImage* shot : {&shot2, &shot3}) {
    int bright = 0;
    for (int y = note.top(); y <= note.bottom(); ++y)
      for (int x = note.left(); x <= note.right(); ++x)
        bright += qGray(shot->pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GE(bright, 10) << "no note drawn at the added note's place";
  }
  // The spectrogram: the brightness of 16-pixel blocks goes up and down together.
  std::vector<double> u;
  std::vector<double> v;
  for (int y = plots.top(); y + 16 <= plots.bottom(); y += 16) {
    for (int x = plots.left(); x + 16 <= plots.right(); x += 16) {
      double s2 = 0;
      double s3 = 0;
      for (int dy = 0; dy < 16; ++dy)
        for (int dx = 0; dx < 16; ++dx) {
          s2 += qGray(shot2.pixel(x + dx, y + dy));
          s3 += qGray(shot3.pixel(x + dx, y + dy));
        }
      u.push_back(s2);
      v.push_back(s3);
    }
  }
  ASSERT_GT(u.size(), 100u);
  const double mu = std::accumulate(u.begin(), u.end(), 0.0) / u.size();
  const double mv = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
  double suv = 0, suu = 0, svv = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    suv += (u[i] - mu) * (v[i] - mv);
    suu += (u[i] - mu) * (u[i] - mu);
    svv += (v[i] - mv) * (v[i] - mv);
  }
  EXPECT_GT(suv / std::sqrt(suu * svv), 0.8) << "the spectrogram moved";
}

TEST_F(WindowE2E, OpenTranscribeEditPlaySaveAndReopen) {
  const std::vector<PieceNote> piece = WritePiece(Path("audio/piece.mid"));
  const QString wav = Path("audio/piece.wav");
  const QString mp3 = Path("audio/piece.mp3");
  ASSERT_TRUE(test_audio::RunTool("fluidsynth",
                                  {"-ni", "-g", "0.8", "-r", "44100", "-F", wav,
                                   "/usr/share/sounds/sf2/TimGM6mb.sf2", Path("audio/piece.mid")}));
  ASSERT_TRUE(test_audio::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-b:a", "192k", mp3}));

  // --- The first run ---
  const DriverRun first = RunDriver("first", "open,result,edit,play,save", {mp3});
  EXPECT_EQ(first.exit_code, 0) << first.err.toStdString();
  const QJsonObject& r = first.report;
  // Start: the release notes once, then only the dialogs of the open and save commands: no
  // question at exit.
  EXPECT_EQ(ReleaseNoteBoxes(r), 1);
  QStringList classes;
  for (const QJsonValue& m : r.value("modals").toArray())
    classes << m.toObject().value("class").toString();
  EXPECT_EQ(classes, (QStringList{"QMessageBox", "QFileDialog", "OpenDialog", "SaveAsDialog",
                                  "SaveAsDialog", "SaveAsDialog", "SaveAsDialog"}));
  // The server heard of the update check at start and of the usage report at exit, nothing else.
  EXPECT_EQ(RequestPaths(), (QStringList{"/ic/u", "/ic/r"}));
  if (fake_.Requests().size() == 2)
    CheckUsageReport(fake_.Requests()[1].toObject());
  // Open: progress on standard output and on the bar during the job only, then the viewer.
  CheckProgressLines(first.out);
  EXPECT_TRUE(r.value("progress_seen_running").toBool());
  EXPECT_TRUE(r.value("progress_visible_while_running").toBool());
  EXPECT_FALSE(r.value("progress_visible_after").toBool());
  QFile viewed(r.value("viewer_xml").toString());
  EXPECT_TRUE(viewed.open(QIODevice::ReadOnly) && viewed.readAll().contains("<score-partwise"))
      << "the viewer opened no MusicXML of the job: " << viewed.fileName().toStdString();
  CheckViewer(Path("first"));
  // Result.
  const QJsonArray found = r.value("found_notes").toArray();
  EXPECT_GE(FoundShare(piece, found), 0.8);
  const int n = found.size();
  EXPECT_TRUE(LabelShows(r.value("note_count_label"), n))
      << r.value("note_count_label").toString().toStdString();
  CheckResultShot(Path("first"));
  // Edit: a note at A7 where there was none.
  const QJsonObject added = r.value("added_note").toObject();
  const auto holds_added = [&added](const QJsonArray& notes) {
    for (const QJsonValue& v : notes) {
      const QJsonArray a = v.toArray();
      if (a[0].toInt() == 84 && std::abs(a[1].toDouble() - added.value("time").toDouble()) < 1e-6)
        return true;
    }
    return false;
  };
  EXPECT_EQ(r.value("notes_after_edit").toArray().size(), n + 1);
  EXPECT_TRUE(holds_added(r.value("notes_after_edit").toArray()));
  EXPECT_TRUE(r.value("title_after_edit").toString().endsWith("*"));
  EXPECT_TRUE(LabelShows(r.value("note_count_label_after_edit"), n + 1))
      << r.value("note_count_label_after_edit").toString().toStdString();
  EXPECT_TRUE(DiffersNear(Screen(Path("first/shot1.png")), Screen(Path("first/shot2.png")),
                          QPoint(added.value("x").toInt(), added.value("y").toInt()), 3));
  CheckPlayback(Path("first"), r);
  CheckSavedFiles(Path("first"), r);

  // --- The saved data file, reopened ---
  const int requests_before = fake_.Requests().size();
  const DriverRun reopen =
      RunDriver("reopen", "", {Path("first/saved.icdt"), Path("first/shot2.json")});
  EXPECT_EQ(reopen.exit_code, 0) << reopen.err.toStdString();
  EXPECT_EQ(ReleaseNoteBoxes(reopen.report), 0);
  EXPECT_TRUE(reopen.report.value("modals").toArray().isEmpty());
  EXPECT_EQ(RequestPaths(requests_before), (QStringList{"/ic/u", "/ic/r"}));
  const QJsonArray reloaded = reopen.report.value("found_notes").toArray();
  EXPECT_EQ(reloaded.size(), n + 1);
  EXPECT_TRUE(holds_added(reloaded));
  EXPECT_FALSE(reopen.report.value("title").toString().endsWith("*"));
  CheckReopenShot(Path("first"), Path("reopen"));
}

TEST_F(WindowE2E, WithoutAFileTheWindowOpensAndExits) {
  const DriverRun run = RunDriver("nofile", "", {});
  EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
  EXPECT_EQ(ReleaseNoteBoxes(run.report), 1);
}

}  // namespace
