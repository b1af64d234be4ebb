/*
 * Starts the real program as a process of its own and judges it by its exit code, its output and
 * the log it leaves in its data folder. RunAndReadLog does one run and decodes the log, and
 * SystemValues picks three values out of the start-up line. One test compares these values with
 * the machine and between two runs; the other plants random keys in the settings and searches for
 * them in what the run wrote.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "ProgramRun.h"
#include "TestAudio.h"
#include "TestLog.h"

// The real program's start-up line and what it keeps out of sight.

namespace {

// Random for each run of the test, so a match in the log or the output cannot be there by chance.
QByteArray RandomBytes() {
  QByteArray bytes(16, '\0');
  for (char& b : bytes)
    b = static_cast<char>(QRandomGenerator::global()->bounded(256));
  return bytes;
}

class ServerProgramRun : public program_run::ProgramRun {
 protected:
  // A headless length run of a short clip; the decoded lines of its log.
  QStringList RunAndReadLog(program_run::Result* result = nullptr) {
    // 800 samples at 8000 a second make a clip of a tenth of a second, which keeps the run short.
    const QString clip =
        test_audio::MakeFloatWav(Audio("clip.wav"), 8000, 1, std::vector<float>(800, 0.1f));
    const program_run::Result r = Run({"-a", "-l", clip});
    EXPECT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.exit_code, 0) << r.out.toStdString() << r.err.toStdString();
    if (result)
      *result = r;
    // Read only after Run has returned, when the process has finished writing.
    QFile log(DataFolder() + "/.temp_crash_log.dat");
    EXPECT_TRUE(log.open(QIODevice::ReadOnly));
    return test_log::UnscrambleAll(log.readAll());
  }

  // The values of the start-up line after ", os=", ", csproduct_uuid=" and
  // ", totalphysicalmemory=".
  QStringList SystemValues(const QStringList& lines) {
    // Each value ends at the next comma, and the fixed "uid=0" is part of what the line must
    // contain.
    static const QRegularExpression kLine(
        ", os=([^,]*), csproduct_uuid=([^,]*), totalphysicalmemory=([^,]*), uid=0, ");
    for (const QString& line : lines) {
      const QRegularExpressionMatch m = kLine.match(line);
      if (line.contains("Initialized: version=4.1.4") && m.hasMatch())
        return {m.captured(1), m.captured(2), m.captured(3)};
    }
    ADD_FAILURE() << "no start-up line in: " << lines.join('\n').toStdString();
    // Three empty texts let callers index 0 to 2 even after the failure.
    return {"", "", ""};
  }
};

TEST_F(ServerProgramRun, StartupLineCarriesTheSystemValuesWithoutAnyProgramOnPath) {
  const QStringList first = SystemValues(RunAndReadLog());
  EXPECT_EQ(first[0], "MAC");
  EXPECT_TRUE(
      QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(first[1]).hasMatch())
      << first[1].toStdString();
  EXPECT_TRUE(QRegularExpression("^[1-9][0-9]*$").match(first[2]).hasMatch())
      << first[2].toStdString();
  QFile meminfo("/proc/meminfo");
  ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
  const QString total =
      QRegularExpression("MemTotal:\\s*(\\d+) kB").match(meminfo.readAll()).captured(1);
  // The kernel's kB here are units of 1024 bytes, while the program logs plain bytes.
  EXPECT_EQ(first[2].toULongLong(), total.toULongLong() * 1024);

  // Nothing is started through a shell or found on PATH: an empty PATH changes nothing, and a
  // second process gives the same identifier.
  ASSERT_TRUE(QDir(root_.path()).mkpath("empty-bin"));
  // The child process inherits this environment, so PATH is changed around the second run only and
  // then put back.
  const QByteArray saved_path = qgetenv("PATH");
  qputenv("PATH", root_.filePath("empty-bin").toUtf8());
  const QStringList second = SystemValues(RunAndReadLog());
  qputenv("PATH", saved_path);
  EXPECT_EQ(second, first);
}

TEST_F(ServerProgramRun, TheKeyAndIvAppearNowhereAndTheSettingsStayPrivate) {
  const QByteArray key = RandomBytes();
  const QByteArray iv = RandomBytes();
  ASSERT_TRUE(QDir().mkpath(DataFolder()));
  const QString ini = DataFolder() + "/Preferences.ini";
  QFile file(ini);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[server]\nbase_url=http://127.0.0.1/\nbase_port=9\naes_key=" + key.toHex() +
             "\naes_iv=" + iv.toHex() + "\nsupport_email=help@example.org\n");
  file.close();
  // Opens the file to group and others on purpose, so the last check shows that the run itself
  // took those rights away.
  QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ReadGroup | QFileDevice::ReadOther);

  program_run::Result r;
  const QStringList lines = RunAndReadLog(&r);
  // With no decoded lines the searches below would pass without having searched a log.
  ASSERT_FALSE(lines.isEmpty());
  QFile raw_log(DataFolder() + "/.temp_crash_log.dat");
  ASSERT_TRUE(raw_log.open(QIODevice::ReadOnly));
  const QByteArray log_bytes = raw_log.readAll();
  const QString everything = lines.join('\n') + r.out + r.err;
  for (const QByteArray& secret : {key, iv}) {
    for (const QByteArray& form : {secret.toHex(), secret.toHex().toUpper()}) {
      EXPECT_FALSE(everything.contains(QString::fromLatin1(form)));
      // log_bytes is the log as it lies on disk, still scrambled; the decoded lines are covered by
      // the check above.
      EXPECT_FALSE(log_bytes.contains(form));
    }
    // The 16 raw bytes are searched for as well as both hex spellings.
    EXPECT_FALSE(log_bytes.contains(secret));
    EXPECT_FALSE(r.out.toLatin1().contains(secret));
  }
  EXPECT_EQ(QFile::permissions(ini) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                       QFileDevice::ReadOther | QFileDevice::WriteOther),
            0);
}

}  // namespace
