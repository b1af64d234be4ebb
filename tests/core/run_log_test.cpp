/*
 * Tests the run log, which stores each step as a scrambled, time-stamped line in a file and keeps
 * the same text in memory. The encoding tests check RunLog::Encode against fixed results and
 * against the reverse functions in test_log. The file tests follow the order Open, LogStep, Close
 * and compare the file with Text(), including its permissions, failed opens and two threads
 * writing at once.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <thread>

#include "TestLog.h"
#include "core/RunLog.h"

namespace {

// A file that cannot be opened gives the same result as an empty one, so callers also check the
// number of lines they expect.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(RunLogEncode, MatchesTheDocumentedRotationsByHand) {
  // 'A' 0x41 rotated left by 3 is 0x0A; 'B' 0x42 by 6 is 0x90.
  EXPECT_EQ(RunLog::Encode("A"), "Cg==");
  // The rotated bytes 0x0A and 0x90 together give CpA= in base64. In the next text the seven bytes
  // are rotated left by 3, 6, 1, 5, 2, 7 and 3, so the amount depends on the position.
  EXPECT_EQ(RunLog::Encode("AB"), "CpA=");
  EXPECT_EQ(RunLog::Encode("Log: \u00e9"), "YtvOR4DhTQ==");  // two UTF-8 bytes for the é
  EXPECT_EQ(RunLog::Encode(""), "");
}

TEST(RunLogEncode, ScrambledTextsComeBackWhole) {
  QString every_byte_position;
  // Steps of 37 through the 95 printable characters from 0x20 to 0x7E reach each of them, since 37
  // and 95 share no factor. It starts with a space, then E at 0x45.
  for (int i = 0; i < 300; ++i)
    every_byte_position += QChar(0x20 + (i * 37) % 0x5F);
  for (const QString& text :
       {QString("1700000000000: Loading audio"), QString("Initialized: version=4.1.4, os=linux"),
        QString::fromUtf8("Für Elise – 練習 \xF0\x9F\x8E\xB9\r"), every_byte_position}) {
    const QString encoded = RunLog::Encode(text);
    const int n = text.toUtf8().size();
    // Base64 turns each started group of three bytes into four characters: 1 byte gives 4, 4 bytes
    // give 8 and 300 give 400. The count is of UTF-8 bytes, not of characters.
    EXPECT_EQ(encoded.size(), 4 * ((n + 2) / 3));
    EXPECT_EQ(test_log::Unscramble(encoded.toLatin1()), text);
  }
}

TEST(RunLogEncode, DependsOnlyOnPositionAndByte) {
  // Compared after base64 decoding because a base64 group mixes three bytes. The shared start
  // "Detecting " is 10 bytes long, and its last byte falls in a group with two bytes that follow
  // it.
  const QByteArray a = QByteArray::fromBase64(RunLog::Encode("Detecting beats").toLatin1());
  const QByteArray b = QByteArray::fromBase64(RunLog::Encode("Detecting notes").toLatin1());
  EXPECT_EQ(a.left(10), b.left(10));
  EXPECT_NE(a, b);
}

class RunLogFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path() const { return dir_.filePath(".temp_crash_log.dat"); }
  QTemporaryDir dir_;
};

TEST_F(RunLogFile, LinesBeforeOpenAndAfterCloseAreDropped) {
  RunLog log;
  log.LogStep("too early");
  EXPECT_FALSE(log.IsOpen());
  EXPECT_TRUE(log.Text().isEmpty());
  ASSERT_TRUE(log.Open(path()));
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  log.LogStep("first\nsecond");
  log.LogStep("");
  const qint64 after = QDateTime::currentMSecsSinceEpoch();
  log.Close();
  log.LogStep("too late");

  const QByteArray content = ReadAll(path());
  // Text() still holds the lines after Close, and neither copy contains the dropped ones.
  EXPECT_EQ(QString::fromLatin1(content), log.Text());
  const QStringList lines = test_log::UnscrambleAll(content);
  ASSERT_EQ(lines.size(), 2);
  const qint64 stamp = lines[0].section(": ", 0, 0).toLongLong();
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  // Taking everything from the second field on keeps a step whole even if it contains ": " itself.
  EXPECT_EQ(lines[0].section(": ", 1), "first\\nsecond");  // one line, newline as "\n"
  EXPECT_TRUE(lines[1].endsWith(": "));
  EXPECT_EQ(content.count('\n'), 2);
}

TEST_F(RunLogFile, OpeningEmptiesAnEarlierLogAndKeepsItFromOtherUsers) {
  {
    QFile old(path());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous run\n");
    // Starts with read access for group and others, so the check below shows that opening an
    // existing file narrows its permissions.
    old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                       QFileDevice::ReadGroup);
  }
  RunLog log;
  ASSERT_TRUE(log.Open(path()));
  EXPECT_EQ(QFileInfo(path()).size(), 0);
  log.LogStep("new run");
  const QFile::Permissions owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  // Qt reports the current user's rights in addition to the owner's, so those flags are masked out
  // before comparing.
  EXPECT_EQ(QFileInfo(path()).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            owner_only);
  // The log is still open here, so the line must have reached the file without waiting for Close.
  EXPECT_EQ(test_log::UnscrambleAll(ReadAll(path())).size(), 1);

  // With the old file gone, the second log has to create one, which must be private as well.
  QFile::remove(path());
  RunLog fresh;
  ASSERT_TRUE(fresh.Open(path()));
  EXPECT_EQ(QFileInfo(path()).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            owner_only);
}

TEST_F(RunLogFile, AnUnopenableFileLeavesTheLogClosed) {
  RunLog log;
  EXPECT_FALSE(log.Open(dir_.path()));  // a folder
  EXPECT_FALSE(log.Open(dir_.filePath("no/such/folder/log.dat")));
  log.LogStep("dropped");
  EXPECT_FALSE(log.IsOpen());
  EXPECT_TRUE(log.Text().isEmpty());
}

TEST_F(RunLogFile, LinesFromTwoThreadsNeverInterleave) {
  RunLog log;
  ASSERT_TRUE(log.Open(path()));
  auto writer = [&log](const QString& name) {
    for (int i = 0; i < 300; ++i)
      log.LogStep(QString("%1 step %2 with some text to make the line longer").arg(name).arg(i));
  };
  std::thread gui(writer, "gui");
  std::thread worker(writer, "worker");
  gui.join();
  worker.join();
  log.Close();
  const QByteArray content = ReadAll(path());
  EXPECT_EQ(QString::fromLatin1(content), log.Text());
  const QStringList lines = test_log::UnscrambleAll(content);
  ASSERT_EQ(lines.size(), 600);
  // The threads may alternate in any way, but each one's own steps must appear in ascending order
  // without gaps, so each has its own counter.
  int gui_next = 0, worker_next = 0;
  for (const QString& line : lines) {
    const QString text = line.section(": ", 1);
    const QString expected_tail = " with some text to make the line longer";
    // A line cut or mixed with another would lose this ending or fail to decode.
    ASSERT_TRUE(text.endsWith(expected_tail)) << text.toStdString();
    if (text.startsWith("gui "))
      EXPECT_EQ(text, QString("gui step %1").arg(gui_next++) + expected_tail);
    else
      EXPECT_EQ(text, QString("worker step %1").arg(worker_next++) + expected_tail);
  }
}

}  // namespace
