/*
 * Checks the viewer in layers, from the text of its page up to a real window. The page text puts a
 * file address and a token into the script as string literals; the widget then loads that page,
 * draws the "temp.xml" in its folder and, if given a PDF path, prints it. Results arrive only as
 * signals, so a test connects its counters first, then shows the widget, calls LoadPage() and runs
 * the event loop until something is reported. After that it keeps the loop running for a moment to
 * catch reports that come twice.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include "ScoreFixtures.h"
#include "ViewerTestMain.h"
#include "ViewerTestSupport.h"
#include "core/Messages.h"
#include "formats/SheetMusic.h"
#include "formats/Viewer.h"
#include "formats/ViewerPageText.h"
#include "formats/ViewerWidget.h"

// The sheet-music viewer: the page text, the compiled resources, PDF printing through the web
// engine under the offscreen platform, and the viewer window.

namespace {

using viewer_test::ProcessEventsUntil;
using viewer_test::ReadPdf;

// A path that a careless page would turn into script: quotes, a backslash and the end of the
// script element, with a space and a non-ASCII letter.
const QString kHostileFolder = QStringLiteral("it's \"a\" \\ tést<");
// Joined to kHostileFolder, which ends in "<", this spells "</script>" across a folder boundary.
// One file name couldn't hold it because of the slash.
const QString kHostileSubfolder = QStringLiteral("/script> x");

// Reads the literal back through a JSON parser. It is wrapped in an array, and the size check then
// fails any literal that closes early and adds a second value; such input gives the marker text
// instead.
QString LiteralValue(const QString& literal) {
  const QJsonDocument doc = QJsonDocument::fromJson(("[" + literal + "]").toUtf8());
  return doc.isArray() && doc.array().size() == 1 && doc.array()[0].isString()
             ? doc.array()[0].toString()
             : QStringLiteral("<not one JSON string>");
}

// A script element ends at "</script" even inside a string, in upper or lower case, so no angle
// bracket may appear at all. U+2028 is legal in JSON but ended a line in older JavaScript, so it
// too must be escaped. Parsing the literal must still give back the exact text.
TEST(ViewerPageText, AddressesBecomeOneJsonStringThatCannotEndTheScript) {
  const QString cases[] = {
      "file:///tmp/temp.xml",
      "file:///tmp/it's \"a\" \\ tést</script>/temp.xml",
      "</SCRIPT><script>alert(1)</script>",
      QString("line\nbreak\ttab\x01") + QChar(0x2028) + QChar(0x2029) + "&amp;",
      "",
  };
  for (const QString& text : cases) {
    SCOPED_TRACE(text.toStdString());
    const QString literal = viewer_page::ScriptStringLiteral(text);
    EXPECT_EQ(LiteralValue(literal), text);
    EXPECT_FALSE(literal.contains('<') || literal.contains('>') || literal.contains('\n') ||
                 literal.contains(QChar(0x2028)));
    EXPECT_TRUE(literal.startsWith('"') && literal.endsWith('"'));
  }
}

// The placeholders are matched with their double quotes and replaced together with them, so the
// single-quoted sample name stays. The script's own "%1" must stay as well, which means the
// finished script may not go through another round of argument replacement.
TEST(ViewerPageText, BuildPageReplacesTheWholeLiteralsAndLeavesTheScriptUnscanned) {
  const QString script = QStringLiteral(
      "var a = \"musicXmlSample.xml\"; var t = \"ivcReportToken\";"
      " var keep = '%1 %2 musicXmlSample.xml';");
  const QString page = viewer_page::BuildPage("<p>%1</p>", script, "x\"y", "tok");
  EXPECT_EQ(page, QStringLiteral("<p>var a = \"x\\\"y\"; var t = \"tok\";"
                                 " var keep = '%1 %2 musicXmlSample.xml';</p>"));
  // Only unreserved characters stay single; "é" is two UTF-8 bytes.
  EXPECT_EQ(viewer_page::DataAddressLength("aZ9-._~"), 29 + 7);
  // The space and "<" are one byte each and "é" is two. Four bytes at three characters each add 12
  // to the fixed part.
  EXPECT_EQ(viewer_page::DataAddressLength(" <é"), 29 + 3 * 4);
}

TEST(ViewerPageText, ResourceTextIsUtf8UpToTheFirstZeroByte) {
  QTemporaryDir dir;
  QFile file(dir.filePath("text"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The length of 6 counts the zero byte and "after"; without it QByteArray would stop at the zero
  // and the test would have nothing to cut off.
  file.write(QString("tést ♩").toUtf8() + QByteArray("\0after", 6));
  file.close();
  EXPECT_EQ(ResourceText(file.fileName()), QString("tést ♩"));
  EXPECT_EQ(ResourceText(dir.filePath("missing")), QString());
}

// Each placeholder must occur exactly once, or the page would be filled in wrongly or not at all.
// Because ResourceText() stops at a zero byte, the size and the comparison with the raw bytes also
// show that the script wasn't cut short.
TEST(ViewerPageText, CompiledResourcesHoldTheTemplateAndTheWholeScript) {
  ViewerWidget widget(QDir::tempPath(), false, QString());  // registers the resources
  const QString html = ResourceText(":/viewer/html");
  EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
  EXPECT_EQ(html.count("%1"), 1);
  EXPECT_TRUE(html.contains("<title>Viewer</title>"));
  const QString script = ResourceText(":/viewer/script");
  EXPECT_GT(script.size(), 500000);
  EXPECT_EQ(script.count(viewer_page::kAddressLiteral), 1);
  EXPECT_EQ(script.count(viewer_page::kTokenLiteral), 1);
  // Decoded as UTF-8: the bundle's non-ASCII text survives a round trip.
  QFile raw(":/viewer/script");
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray bytes = raw.readAll();
  EXPECT_EQ(script.toUtf8(), bytes);
  // If the script were pure ASCII, the round trip above would prove nothing about the decoding.
  EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; }));
}

class ViewerPdf : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Writes the score of a small job titled `title` as the viewer's "temp.xml" in `folder`.
  static void WriteScore(const QString& folder, const QString& title) {
    score_fixtures::JobSpec spec;
    spec.title = title;
    spec.bars = 2;
    spec.bass = true;
    auto job = score_fixtures::MakeJob(spec);
    score_fixtures::AddNote(job.get(), 39, 0.0, 1.0);
    score_fixtures::AddNote(job.get(), 43, 1.0, 2.0);
    score_fixtures::AddNote(job.get(), 27, 2.0, 4.0);
    SheetMusic sheet;
    // In a helper this assertion only leaves the helper. The calling test goes on and fails later,
    // when there is no score to draw.
    ASSERT_TRUE(sheet.SaveSheetMusic(job.get(), QDir(folder).filePath("temp.xml")));
  }

  // Counts rather than flags, so that a second report of the same print is noticed.
  struct Outcome {
    int saved = 0;
    int failed = 0;
    QStringList messages;
  };
  // Prints the viewer's page for `folder` to `pdf` and waits until the widget reports.
  static Outcome Print(const QString& folder, const QString& pdf, int timeout_ms = 0) {
    ViewerWidget widget(folder, false, pdf);
    // Zero keeps the widget's own time limit.
    if (timeout_ms > 0)
      widget.set_timeout_ms(timeout_ms);
    Outcome outcome;
    QObject::connect(&widget, &ViewerWidget::Saved, [&] { ++outcome.saved; });
    QObject::connect(&widget, &ViewerWidget::Failed, [&] { ++outcome.failed; });
    QObject::connect(&widget, &ViewerWidget::Message,
                     [&](Messages::Message code, const QString& text) {
                       outcome.messages << QString::number(code) + ": " + text;
                     });
    widget.show();
    widget.LoadPage();
    // The result of the wait isn't checked here. If nothing is reported both counts stay 0, which
    // the callers' expectations turn into a failure.
    ProcessEventsUntil([&] { return outcome.saved + outcome.failed > 0; });
    // Nothing further arrives once the widget has reported.
    ProcessEventsUntil([] { return false; }, 300);
    return outcome;
  }

  QTemporaryDir dir_;
};

// The text shows that the title got through with its accent, and the dark pixels that something
// was really drawn, since a blank page would still be a valid PDF. The address has to survive
// quotes, a backslash and "</script>" on its way into the page.
TEST_F(ViewerPdf, PrintsTheDrawnScoreAsAnA4PortraitPdfFromAHostilePath) {
  const QString folder = dir_.filePath(kHostileFolder + kHostileSubfolder);
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(folder.contains("</script>"));
  WriteScore(folder, "Moonlit Étude");
  // The PDF goes into a folder that does not exist yet.
  const QString pdf = dir_.filePath("new folder/out put.pdf");
  const Outcome outcome = Print(folder, pdf);
  EXPECT_EQ(outcome.saved, 1);
  EXPECT_EQ(outcome.failed, 0);
  EXPECT_TRUE(outcome.messages.isEmpty()) << outcome.messages.join('\n').toStdString();
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(5) == "%PDF-");
  const viewer_test::PdfFacts facts = ReadPdf(pdf);
  EXPECT_TRUE(facts.a4_portrait);
  EXPECT_GE(facts.pages, 1);
  EXPECT_TRUE(facts.text.contains("Moonlit Étude")) << facts.text.toStdString();
  EXPECT_GT(facts.dark_pixels, 200);
}

// Whether the file is absent, isn't XML or is XML of another kind, the outcome is the same: one
// failure, one message and no PDF. The number at the start of the message is the message code, put
// there by Print().
TEST_F(ViewerPdf, ADocumentTheRendererCannotReadGivesAMessageAndNoPdf) {
  const struct {
    const char* name;
    QByteArray content;  // empty: no file at all
  } cases[] = {
      {"missing file", QByteArray()},
      {"not XML", "this is not a score"},
      {"XML but not a score", "<?xml version=\"1.0\"?><html><body/></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = dir_.filePath(c.name);
    ASSERT_TRUE(QDir().mkpath(folder));
    if (!c.content.isEmpty()) {
      QFile file(QDir(folder).filePath("temp.xml"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.content);
    }
    const QString pdf = QDir(folder).filePath("out.pdf");
    const Outcome outcome = Print(folder, pdf);
    EXPECT_EQ(outcome.saved, 0);
    EXPECT_EQ(outcome.failed, 1);
    ASSERT_EQ(outcome.messages.size(), 1);
    EXPECT_TRUE(outcome.messages[0].startsWith("21: The sheet music could not be drawn"))
        << outcome.messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(pdf));
  }
}

TEST_F(ViewerPdf, ATimeOutEndsThePrintWithAFailure) {
  WriteScore(dir_.path(), "Slow");
  const QString pdf = dir_.filePath("out.pdf");
  // One millisecond is far too short to load and draw the page, so the time limit ends the print.
  const Outcome outcome = Print(dir_.path(), pdf, 1);
  EXPECT_EQ(outcome.saved, 0);
  EXPECT_EQ(outcome.failed, 1);
  ASSERT_EQ(outcome.messages.size(), 1);
  EXPECT_TRUE(outcome.messages[0].contains("took too long"));
  EXPECT_FALSE(QFile::exists(pdf));
}

// Saved means that the print has run to its end, not that a PDF exists. A failed write shows only
// in the message, which carries the path, so a caller that needs the file has to watch Message as
// well.
TEST_F(ViewerPdf, APdfThatCannotBeWrittenIsReportedAndStillSaved) {
  WriteScore(dir_.path(), "Blocked");
  // A plain file stands where the PDF's folder should be.
  QFile blocker(dir_.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString pdf = dir_.filePath("blocker/out.pdf");
  const Outcome outcome = Print(dir_.path(), pdf);
  EXPECT_EQ(outcome.saved, 1);
  EXPECT_EQ(outcome.failed, 0);
  EXPECT_EQ(outcome.messages, QStringList{"24: " + pdf});
}

// An empty PDF path turns printing off: Rendered comes once, Saved never, and no PDF appears in
// the folder.
TEST_F(ViewerPdf, WithoutAPdfPathTheWidgetOnlyDraws) {
  WriteScore(dir_.path(), "Only Drawn");
  ViewerWidget widget(dir_.path(), false, QString());
  int rendered = 0;
  int saved = 0;
  QObject::connect(&widget, &ViewerWidget::Rendered, [&] { ++rendered; });
  QObject::connect(&widget, &ViewerWidget::Saved, [&] { ++saved; });
  widget.show();
  widget.LoadPage();
  EXPECT_TRUE(ProcessEventsUntil([&] { return rendered > 0; }));
  EXPECT_TRUE(widget.rendered());
  ProcessEventsUntil([] { return false; }, 300);
  EXPECT_EQ(rendered, 1);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(QDir(dir_.path()).entryList({"*.pdf"}).size(), 0);
}

TEST_F(ViewerPdf, TheViewerWindowOpensAMusicXmlFileAndReportsItRendered) {
  const QString xml_folder = dir_.filePath("scores with space");
  ASSERT_TRUE(QDir().mkpath(xml_folder));
  WriteScore(xml_folder, "Window Piece");
  // The window is given a file by name, so the score is moved away from the fixed name that the
  // widget reads.
  QFile::rename(QDir(xml_folder).filePath("temp.xml"), QDir(xml_folder).filePath("piece.xml"));
  Messages messages(Messages::kEnglish);
  // The busy state only affects the save button. The score must be drawn either way, and the print
  // button stays hidden and disabled in both runs.
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy" : "idle");
    // Not deleted here, because the window destroys itself after it is closed.
    auto* viewer =
        new Viewer(nullptr, messages, QDir(xml_folder).filePath("piece.xml"), dir_.path(), busy);
    // The lambdas below refer to these locals, so each round must wait for the window's
    // destruction before they go out of scope.
    int rendered = 0;
    std::vector<Viewer*> closing;
    bool destroyed = false;
    QObject::connect(viewer, &Viewer::Rendered, [&] { ++rendered; });
    QObject::connect(viewer, &Viewer::Closing, [&](Viewer* v) { closing.push_back(v); });
    QObject::connect(viewer, &QObject::destroyed, [&] { destroyed = true; });
    QStringList shown;
    QObject::connect(viewer, &Viewer::Message,
                     [&](Messages::Message, const QString& text) { shown << text; });
    viewer->show();
    EXPECT_EQ(viewer->windowTitle(), QString("Viewer"));
    auto* save = viewer->findChild<QPushButton*>("save_button");
    auto* print = viewer->findChild<QPushButton*>("print_button");
    ASSERT_TRUE(save && print);
    // The buttons' icons are compiled in.
    EXPECT_FALSE(save->icon().pixmap(16, 16).isNull());
    EXPECT_FALSE(print->icon().pixmap(16, 16).isNull());
    EXPECT_EQ(save->isEnabled(), !busy);
    EXPECT_FALSE(print->isVisible() || print->isEnabled());
    EXPECT_TRUE(ProcessEventsUntil([&] { return rendered > 0; })) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    viewer->close();
    // Closing is sent during close(), while the pointer is still valid. The destruction comes
    // later and needs the event loop, hence the wait of up to five seconds.
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0], viewer);
    EXPECT_TRUE(ProcessEventsUntil([&] { return destroyed; }, 5000));
  }
}

}  // namespace

// Hands over to the viewer tests' own runner instead of GoogleTest's ready-made main, and passes
// its result on as the exit code.
int main(int argc, char** argv) {
  return viewer_test::RunViewerTests(argc, argv);
}
