// Every document the builder makes must be well-formed XML and open in a real notation
// program; titles must survive the trip through it.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "ScoreFixtures.h"
#include "SheetMusic.h"

namespace {

// The defaults describe a program that never ran. An exit code of -1 also stands for a timeout or
// a crash, so a check for 0 covers every bad ending.
struct ProgramRun {
  bool started = false;
  int exit_code = -1;
  QString standard_error;
};

// Blocks until the program ends, waiting up to 10 s for the start and 120 s for the finish. After
// a timeout `started` is true, but the exit code stays -1 and the error text stays empty.
ProgramRun RunProgram(const QString& program, const QStringList& arguments, const QString& folder) {
  ProgramRun run;
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Lets a Qt program run on a machine without a display.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(folder);
  process.start(program, arguments);
  run.started = process.waitForStarted(10000);
  if (!run.started) {
    return run;
  }
  if (!process.waitForFinished(120000)) {
    process.kill();
    // Waits for the killed process to go away, so that `process` isn't destroyed while its program
    // still runs.
    process.waitForFinished();
    return run;
  }
  // After a crash exitCode() means nothing, so the exit status is asked first.
  run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.standard_error = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// The text of the first "work-title" element, unescaped.
QString WorkTitle(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return QStringLiteral("<unreadable>");
  }
  QXmlStreamReader reader(&file);
  // readNextStartElement() also returns false at an end tag. The second condition keeps the walk
  // going past closed siblings, so elements at any depth are reached, and isStartElement() below
  // filters out those stops.
  while (reader.readNextStartElement() || !reader.atEnd()) {
    if (reader.isStartElement() && reader.name() == QLatin1String("work-title")) {
      return reader.readElementText();
    }
    if (reader.hasError()) {
      break;
    }
  }
  return QStringLiteral("<none>");
}

struct Document {
  QString path;
  QString expected_title;  // empty: not checked
};

TEST(MusicXmlPrograms, DocumentsAreValidAndTitlesRoundTrip) {
  const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  const QString mscore = QStandardPaths::findExecutable(QStringLiteral("mscore3"));
  ASSERT_FALSE(xmllint.isEmpty()) << "xmllint missing: run scripts/install-deps.sh";
  ASSERT_FALSE(mscore.isEmpty()) << "mscore3 missing: run scripts/install-deps.sh";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  std::vector<Document> documents;
  for (const auto& golden : score_fixtures::GoldenCases()) {
    auto job = golden.make();
    job->musicxml_filename_ = dir.filePath(QString::fromLatin1(golden.name) + ".musicxml");
    SheetMusic builder;
    ASSERT_TRUE(builder.SaveSheetMusic(job.get())) << golden.name;
    documents.push_back({job->musicxml_filename_, QString()});
  }
  // Only the control characters may vanish, because XML 1.0 can't hold them. Text that already
  // looks escaped is plain text here and must come back with its "&amp;" intact.
  const struct {
    QString title, expected;
  } titles[] = {
      {QStringLiteral("Rock & Roll <\"Live\"> 'Tonight'"),
       QStringLiteral("Rock & Roll <\"Live\"> 'Tonight'")},
      {QStringLiteral("Already &amp; escaped &lt;"), QStringLiteral("Already &amp; escaped &lt;")},
      {QStringLiteral("Bell\x07 Tab\x01 End\x1F"), QStringLiteral("Bell Tab End")},
      {QStringLiteral("</work-title><x>"), QStringLiteral("</work-title><x>")},
  };
  // Gives each title a file of its own, as all of these jobs come from the same golden case.
  int index = 0;
  for (const auto& t : titles) {
    auto job = score_fixtures::GoldenCases().front().make();
    job->title_ = t.title;
    job->musicxml_filename_ = dir.filePath(QStringLiteral("title_%1.musicxml").arg(index++));
    SheetMusic builder;
    ASSERT_TRUE(builder.SaveSheetMusic(job.get()));
    documents.push_back({job->musicxml_filename_, t.expected});
  }

  // With --noout only problems are printed, and --nonet stops xmllint from fetching a DTD over the
  // network.
  QStringList lint_arguments = {QStringLiteral("--noout"), QStringLiteral("--nonet")};
  for (const Document& document : documents) {
    lint_arguments << document.path;
  }
  const ProgramRun lint = RunProgram(xmllint, lint_arguments, dir.path());
  ASSERT_TRUE(lint.started);
  EXPECT_EQ(lint.exit_code, 0) << lint.standard_error.toStdString();
  // Warnings can leave the exit code at 0, so any output at all counts as a failure.
  EXPECT_TRUE(lint.standard_error.isEmpty()) << lint.standard_error.toStdString();

  // One run of the notation program converts every document, to PDF and back to MusicXML.
  QJsonArray conversions;
  for (const Document& document : documents) {
    conversions.append(QJsonObject{{"in", document.path}, {"out", document.path + ".pdf"}});
    conversions.append(
        QJsonObject{{"in", document.path}, {"out", document.path + ".back.musicxml"}});
  }
  const QString job_file = dir.filePath(QStringLiteral("conversions.json"));
  {
    // The enclosing block closes the file, which flushes the list to disk before the program reads
    // it.
    QFile file(job_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(conversions).toJson());
  }
  const ProgramRun convert = RunProgram(mscore, {QStringLiteral("-j"), job_file}, dir.path());
  ASSERT_TRUE(convert.started);
  EXPECT_EQ(convert.exit_code, 0) << convert.standard_error.toStdString();
  EXPECT_FALSE(convert.standard_error.contains(QStringLiteral("is not a valid MusicXML file")))
      << convert.standard_error.toStdString();
  for (const Document& document : documents) {
    // QFile::size() is 0 for a file that doesn't exist, so this catches a missing PDF as well as
    // an empty one.
    EXPECT_GT(QFile(document.path + ".pdf").size(), 0) << document.path.toStdString();
    if (!document.expected_title.isEmpty()) {
      EXPECT_EQ(WorkTitle(document.path + ".back.musicxml"), document.expected_title);
    }
  }
}

}  // namespace
