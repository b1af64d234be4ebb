// The builder's documents against expected files written by hand from the format rules.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ScoreFixtures.h"
#include "SheetMusic.h"

namespace score_fixtures {

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GoldenCase& golden, std::ostream* os) {
  *os << golden.name;
}

}  // namespace score_fixtures

namespace {

using score_fixtures::GoldenCase;

// An unreadable file and an empty one look the same to the caller.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return QByteArray();
  }
  return file.readAll();
}

class SheetMusicGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(SheetMusicGolden, WritesTheExpectedDocument) {
  const GoldenCase& golden = GetParam();
  const QByteArray expected =
      ReadAll(QStringLiteral(IVC_TEST_DATA_DIR "/golden/%1.musicxml").arg(golden.name));
  // Without this stop, a missing golden file and an unreadable result would both be empty and
  // compare equal.
  ASSERT_FALSE(expected.isEmpty()) << golden.name;

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto job = golden.make();
  // "new folder" doesn't exist yet, so the save has to create it.
  job->musicxml_filename_ = dir.filePath(QStringLiteral("new folder/score.musicxml"));
  SheetMusic builder;
  ASSERT_TRUE(builder.SaveSheetMusic(job.get()));
  const QByteArray actual = ReadAll(job->musicxml_filename_);
  // Compares byte for byte, so even a change in white space fails. As std::string a mismatch is
  // printed as text.
  EXPECT_EQ(actual.toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Jobs, SheetMusicGolden, ::testing::ValuesIn(score_fixtures::GoldenCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs distinct names, which binds every golden case's name.
                           return std::string(info.param.name);
                         });

}  // namespace
