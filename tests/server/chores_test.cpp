/*
 * Runs a JobManager, and in some tests a MainWindow on top of it, against a fake server process
 * and checks both ends: the prompts, messages and opened addresses a user would meet, and the
 * requests the fake decoded. The ChoresTest fixture gives each test its own data folder and fake,
 * and Manager replaces the box, the browser and the memory figures with recorders. Preferences are
 * written before Manager is called, because the manager has read them once it exists. Window tests
 * add a ModalDriver, which answers modal widgets while a menu command blocks.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "DataFileFixture.h"
#include "FakeServer.h"
#include "TestLog.h"
#include "core/JobManager.h"
#include "core/TranscriptionJob.h"
#include "ui/FeedbackDialog.h"
#include "ui/MainWindow.h"

// The job manager's exchanges with the server, against the fake on 127.0.0.1: the crash reports
// and the update check of a windowed start-up, feedback, the usage report and contributed jobs.
// The data folder is <tmp>/share/IvoryCanvas, so the system's crash-report folder is
// <tmp>/Logs/DiagnosticReports.

namespace {

struct Prompt {
  QString text;
  QString title;
};

// The fake lives for a whole test and keeps its list of requests. Tests that loop over cases
// therefore compare the number of requests with a count taken before the case.
class ChoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    saved_xdg_ = qgetenv("XDG_DATA_HOME");
    // Must come before a manager is made, so that its data folder is the temporary one.
    qputenv("XDG_DATA_HOME", tmp_.filePath("share").toUtf8());
    ASSERT_TRUE(QDir().mkpath(CrashFolder()));
    ASSERT_TRUE(QDir().mkpath(DataFolder()));
    ASSERT_TRUE(fake_.Start());
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", saved_xdg_); }

  QString DataFolder() const { return tmp_.filePath("share/IvoryCanvas"); }
  QString CrashFolder() const { return tmp_.filePath("Logs/DiagnosticReports"); }
  QString InData(const QString& name) const { return QDir(DataFolder()).filePath(name); }

  // The settings file the manager reads: the fake's server group (or `server`), no update check
  // at start-up unless asked for.
  void WritePreferences(const QString& general = QString(), const QString& server = QString()) {
    const ServerSettings s = fake_.Settings();
    // A null string, the default, selects the fake's own group. A test passes text here to give a
    // bad key or another port.
    const QString group = server.isNull() ? QStringLiteral("base_url=%1\naes_key=%2\naes_iv=%3\n")
                                                .arg(s.base_url, QString(s.aes_key.toHex()),
                                                     QString(s.aes_iv.toHex()))
                                          : server;
    // The general lines follow the two defaults, so a test that passes
    // check_for_updates_on_open=true repeats that key and relies on the later line winning.
    Write(InData("Preferences.ini"),
          ("[General]\ncheck_for_updates_on_open=false\nsend_usage_information=false\n" + general +
           "\n[server]\n" + group)
              .toUtf8());
  }
  // Replaces an existing file. The file is closed on return, so a manager made next sees all of
  // it. A failed open ends this function and marks the test as failed, but the test itself goes
  // on.
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
  }
  // A missing file and an empty one both give empty bytes.
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // A windowed manager (unless `headless`) whose prompts, browser and memory figures are this
  // test's.
  std::unique_ptr<JobManager> Manager(bool headless = false) {
    // The hooks are set after construction and before StartupTasks. They hold a pointer to the
    // fixture, so a manager must not be used after its test.
    auto manager = std::make_unique<JobManager>(headless, QString());
    // The release notes of a windowed start-up are the window's tests' concern.
    manager->preferences_.showed_new_in_version =
        manager->messages_.GetMessage(Messages::kNewInVersion);
    // Reads answer_ok_ when the prompt comes, so a test can change the answer after the manager is
    // made.
    manager->ok_cancel_box_ = [this](const QString& text, const QString& title) {
      prompts_.push_back({text, title});
      return answer_ok_;
    };
    manager->open_url_ = [this](const QUrl& url) {
      opened_ << url.toString();
      return true;
    };
    // False means that no figures are known, a case of its own that must not be taken for little
    // memory.
    manager->available_memory_ = [this](int* mb) {
      if (available_mb_ < 0)
        return false;
      *mb = available_mb_;
      return true;
    };
    QObject::connect(manager.get(), &JobManager::MainWindowMessage,
                     [this](Messages::Message m, QString extra) {
                       // Message and extra text are stored in step: the same index in shown_ and
                       // extras_ belongs to one signal.
                       shown_.push_back(m);
                       extras_ << extra;
                     });
    return manager;
  }

  // Lets queued messages arrive.
  static void Settle(int ms = 100) {
    QElapsedTimer timer;
    timer.start();
    // Runs for the full time and does not stop at the first message, so tests can also use it to
    // show that nothing arrives.
    while (timer.elapsed() < ms)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  // Asks the fake anew on each call. The order is that of the fake's list, whose last entry tests
  // take as the newest.
  QJsonArray RequestsTo(const QString& path) {
    QJsonArray found;
    for (const QJsonValue& r : fake_.Requests()) {
      if (r["path"].toString() == path)
        found.append(r);
    }
    return found;
  }
  static QJsonObject Sent(const QJsonValue& request) {
    // The fake hands over the decoded body as text, which is parsed again here into fields keyed
    // by number.
    return QJsonDocument::fromJson(request["json"].toString().toUtf8()).object();
  }

  QTemporaryDir tmp_;
  QByteArray saved_xdg_;
  FakeServer fake_;
  bool answer_ok_ = true;
  int available_mb_ = -1;  // no figures
  std::vector<Prompt> prompts_;
  QStringList opened_;
  std::vector<Messages::Message> shown_;
  QStringList extras_;
};

// --- Crash reports ---

// What one crash report carried in its field 6: the previous log and the report, each decoded.
struct CrashParts {
  // Stays false for a payload without its marker or separator, which empty parts alone would not
  // show.
  bool well_formed = false;
  QByteArray previous_log;
  QByteArray report;
};

// Undoes the layers of field 6: Base64 around "CrashData" and more Base64, which in turn holds the
// log and the report, each in Base64 and parted by an empty line. A log "a" and a report "b" give
// the inner text YQ==, two line breaks, Yg==.
CrashParts DecodeCrash(const QJsonObject& sent) {
  CrashParts parts;
  const QByteArray payload = QByteArray::fromBase64(sent["6"].toString().toLatin1());
  if (!payload.startsWith("CrashData"))
    return parts;
  // "CrashData" has nine characters.
  const QByteArray text = QByteArray::fromBase64(payload.mid(9));
  // The first empty line is the right place to split, because the Base64 of the log has no double
  // line break in it.
  const int split = text.indexOf("\n\n");
  if (split < 0)
    return parts;
  parts.well_formed = true;
  parts.previous_log = QByteArray::fromBase64(text.left(split));
  parts.report = QByteArray::fromBase64(text.mid(split + 2));
  return parts;
}

TEST_F(ChoresTest, WithoutReportsNothingIsOfferedOrSent) {
  WritePreferences();
  // A file in the data folder without the report ending must not count as one.
  Write(InData("notes.txt"), "not a report");
  auto manager = Manager();
  manager->StartupTasks();
  EXPECT_FALSE(manager->crash_dumps_found_);
  EXPECT_TRUE(prompts_.empty());
  EXPECT_EQ(fake_.Requests().size(), 0);
}

TEST_F(ChoresTest, WaitingReportsAreOfferedOnceAndDeletedWhateverTheAnswer) {
  const QByteArray previous_log = "line one\nline two\n";
  // Both passes use the same folder, so the second also depends on the first having deleted its
  // reports.
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "Ok" : "Cancel");
    WritePreferences();
    Write(InData(".temp_crash_log.dat"), previous_log);
    // The second report has a zero byte and a byte that is not UTF-8, to show that reports travel
    // as raw bytes. Its length is given because the zero would end a plain string.
    const QByteArray reports[] = {"first report", QByteArray("\0\1\2\xff", 4), "third"};
    for (int i = 0; i < 3; ++i)
      Write(InData(QStringLiteral("r%1.dmp").arg(i)), reports[i]);
    answer_ok_ = ok;
    prompts_.clear();
    const int before = RequestsTo("/ic/c").size();
    auto manager = Manager();
    manager->StartupTasks();

    EXPECT_TRUE(manager->crash_dumps_found_);
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, manager->messages_.GetMessage(Messages::kCrashReportPrompt));
    EXPECT_EQ(prompts_[0].title, "Bug Report");
    // With QDir::System the listing includes broken links and special files, so nothing of that
    // name can be left unseen.
    EXPECT_TRUE(QDir(DataFolder()).entryList({"*.dmp"}, QDir::AllEntries | QDir::System).isEmpty());

    const QJsonArray crashes = RequestsTo("/ic/c");
    // One request goes out for each report, and none after Cancel.
    ASSERT_EQ(crashes.size() - before, ok ? 3 : 0);
    if (!ok)
      continue;
    // Fields 1 to 5 are the update request's, which the found reports also started.
    const QJsonArray updates = RequestsTo("/ic/u");
    ASSERT_FALSE(updates.isEmpty());
    const QJsonObject update = Sent(updates.last());
    std::vector<QByteArray> sent_reports;
    for (const QJsonValue& request : crashes) {
      const QJsonObject sent = Sent(request);
      for (const char* field : {"1", "2", "3", "4", "5"})
        EXPECT_EQ(sent[field].toString(), update[field].toString()) << field;
      const CrashParts parts = DecodeCrash(sent);
      ASSERT_TRUE(parts.well_formed);
      // The previous log is repeated in each request.
      EXPECT_EQ(parts.previous_log, previous_log);
      sent_reports.push_back(parts.report);
    }
    // Sorted on both sides, so that the test does not depend on the order in which the folder
    // lists the reports.
    std::sort(sent_reports.begin(), sent_reports.end());
    std::vector<QByteArray> expected(std::begin(reports), std::end(reports));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sent_reports, expected);
  }
}

TEST_F(ChoresTest, ReportsOfTheSystemFolderAreMovedWithoutReplacingAnything) {
  WritePreferences();
  // Of the four files only this one is to be moved: the name starts with IvoryCanvas, ends in
  // .crash, and is still free in the data folder.
  Write(QDir(CrashFolder()).filePath("IvoryCanvas-x.crash"), "moved report");
  Write(QDir(CrashFolder()).filePath("Other-x.crash"), "someone else's");
  Write(QDir(CrashFolder()).filePath("IvoryCanvas-x.txt"), "not a report");
  // A report whose name is already taken in the data folder stays where it is.
  Write(QDir(CrashFolder()).filePath("IvoryCanvas-y.crash"), "kept back");
  // The name that IvoryCanvas-y.crash would get, as a move adds .dmp to the old name. The two
  // texts differ, so the test can tell which of them was sent.
  Write(InData("IvoryCanvas-y.crash.dmp"), "already waiting");
  auto manager = Manager();
  EXPECT_TRUE(manager->SendAnyCrashDumps());
  // Waiting and moved reports share one prompt.
  EXPECT_EQ(prompts_.size(), 1u);

  std::vector<QByteArray> sent;
  for (const QJsonValue& request : RequestsTo("/ic/c"))
    sent.push_back(DecodeCrash(Sent(request)).report);
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<QByteArray>{"already waiting", "moved report"}));
  EXPECT_EQ(QDir(CrashFolder()).entryList(QDir::Files, QDir::Name),
            (QStringList{"IvoryCanvas-x.txt", "IvoryCanvas-y.crash", "Other-x.crash"}));
  // The report that could not be moved keeps its content and can be picked up later, when the name
  // is free.
  EXPECT_EQ(Read(QDir(CrashFolder()).filePath("IvoryCanvas-y.crash")), "kept back");
}

TEST_F(ChoresTest, LinksAndOversizedReportsAreNeverRead) {
  WritePreferences();
  const QString secret = tmp_.filePath("secret.txt");
  Write(secret, "private text");
  // One link in each folder, both to a file outside them: following either would send private
  // text, and moving the second would bring it into the data folder.
  ASSERT_TRUE(QFile::link(secret, InData("linked.dmp")));
  ASSERT_TRUE(QFile::link(secret, QDir(CrashFolder()).filePath("IvoryCanvas-link.crash")));
  // 20 << 20 is 20 MiB, more than the manager will send.
  QByteArray big(20 << 20, 'z');
  Write(InData("big.dmp"), big);
  Write(InData("small.dmp"), "small");
  auto manager = Manager();
  EXPECT_TRUE(manager->SendAnyCrashDumps());

  const QJsonArray crashes = RequestsTo("/ic/c");
  ASSERT_EQ(crashes.size(), 1);
  EXPECT_EQ(DecodeCrash(Sent(crashes[0])).report, "small");
  // The oversized report is deleted although it was not sent; otherwise it would bring up the
  // prompt at each start.
  EXPECT_FALSE(QFile::exists(InData("big.dmp")));
  EXPECT_FALSE(QFile::exists(InData("small.dmp")));
  // Deleting through a link would have damaged the target.
  EXPECT_EQ(Read(secret), "private text");
  EXPECT_TRUE(QFileInfo(QDir(CrashFolder()).filePath("IvoryCanvas-link.crash")).isSymLink());
  EXPECT_FALSE(QFile::exists(InData("IvoryCanvas-link.crash.dmp")));

  // Links alone are no reports.
  prompts_.clear();
  // The first call removed the two regular files, so what remains is links.
  EXPECT_FALSE(manager->SendAnyCrashDumps());
  EXPECT_TRUE(prompts_.empty());
}

TEST_F(ChoresTest, WithoutAPreviousLogTheFirstPartIsEmpty) {
  WritePreferences();
  Write(InData("only.dmp"), "report");
  auto manager = Manager();
  EXPECT_TRUE(manager->SendAnyCrashDumps());
  const QJsonArray crashes = RequestsTo("/ic/c");
  ASSERT_EQ(crashes.size(), 1);
  // Decoded by hand because DecodeCrash would also give an empty log for a first part that it
  // could not decode. Starting with the empty line proves that nothing stands before it.
  const QByteArray payload = QByteArray::fromBase64(Sent(crashes[0])["6"].toString().toLatin1());
  EXPECT_TRUE(QByteArray::fromBase64(payload.mid(9)).startsWith("\n\n"));
}

TEST_F(ChoresTest, LittleMemoryWithSeveralThreadsLowersTheThreadCount) {
  // Both conditions are needed for the lower count: little memory and more than one thread. These
  // cases place the limit somewhere between 3000 and 8000 MB.
  const struct {
    int available_mb;
    int threads;
    Messages::Message prompt;
    int threads_after;
  } cases[] = {
      {3000, 8, Messages::kCrashReportThreadsReduced, 1},
      {3000, 1, Messages::kCrashReportPrompt, 1},
      {8000, 8, Messages::kCrashReportPrompt, 8},
      {-1, 8, Messages::kCrashReportPrompt, 8},  // no figures
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.available_mb);
    // Written for each case, so that a count lowered in one case does not carry over to the next.
    WritePreferences(QStringLiteral("thread_count=%1\n").arg(c.threads));
    Write(InData("r.dmp"), "report");
    available_mb_ = c.available_mb;
    // With Cancel the thread count has to go down all the same, since it does not depend on
    // sending the report.
    answer_ok_ = false;
    prompts_.clear();
    auto manager = Manager();
    // Makes sure that the count came from the file; a default of 8 or 1 could otherwise hide a
    // setting that was not read.
    ASSERT_EQ(manager->preferences_.thread_count, c.threads);
    EXPECT_TRUE(manager->SendAnyCrashDumps());
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, manager->messages_.GetMessage(c.prompt));
    EXPECT_EQ(manager->preferences_.thread_count, c.threads_after);
  }
}

TEST_F(ChoresTest, HeadlessRunsAndUnusableSettingsOfferNothing) {
  // Both passes ask for an update check and have a report waiting, so there is something to offer
  // each time. The second fails on its key, whose four hex digits give 2 bytes where 16 are
  // needed.
  for (bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "bad key");
    if (headless)
      WritePreferences("check_for_updates_on_open=true\n");
    else
      WritePreferences("check_for_updates_on_open=true\n",
                       "base_url=" + fake_.Settings().base_url +
                           "\naes_key=0011\naes_iv=" + QString(fake_.iv().toHex()) + "\n");
    Write(InData("r.dmp"), "report");
    auto manager = Manager(headless);
    manager->StartupTasks();
    EXPECT_FALSE(manager->crash_dumps_found_);
    EXPECT_TRUE(prompts_.empty());
    // The report has to wait for a later start that can send it.
    EXPECT_TRUE(QFile::exists(InData("r.dmp")));
    Settle();
    EXPECT_TRUE(shown_.empty());
    // Connections also counts those without a readable request. It gives -1 if the fake does not
    // answer, so a dead fake cannot pass for silence.
    EXPECT_EQ(fake_.Connections(), 0);
    if (!headless) {
      // Asked for, the check says that the server cannot be reached.
      manager->CheckForUpdates(true);
      Settle();
      // One message, raised without contacting the server, as the next check shows.
      EXPECT_EQ(shown_, std::vector<Messages::Message>{Messages::kServerCommunicationError});
      EXPECT_EQ(fake_.Connections(), 0);
    }
  }
}

// --- Update check ---

TEST_F(ChoresTest, TheUpdateCheckOffersTheDownloadAndOpensOnlyWebAddresses) {
  WritePreferences();
  auto manager = Manager();
  manager->CheckForUpdates(true);  // before start-up: nothing
  EXPECT_EQ(fake_.Requests().size(), 0);
  manager->StartupTasks();
  EXPECT_EQ(fake_.Requests().size(), 0);  // the preference is off and no report was found

  // The expected prompt is these two texts with a space between, followed by field 4 of the reply
  // exactly as sent. " <b>4.2</b>" brings its own space, while "4.2" follows directly.
  const QString m48 = manager->messages_.GetMessage(Messages::kNewVersionAvailable);
  const QString m50 = manager->messages_.GetMessage(Messages::kDownloadNewVersion);
  // A file address brings no prompt at all: the reply is treated as wrong before the user could
  // agree to open it. An update without an address still prompts, but Ok then opens nothing.
  const struct {
    const char* name;
    const char* reply;
    bool ok;
    QString prompt;  // empty: none
    QStringList opened;
    std::vector<Messages::Message> shown;
  } cases[] = {
      {"update, Ok",
       R"({"1":true,"2":"https://dl.example.org/get?v=5","4":" <b>4.2</b>"})",
       true,
       m48 + " " + m50 + " <b>4.2</b>",
       {"https://dl.example.org/get?v=5"},
       {}},
      {"update, Cancel",
       R"({"1":true,"2":"https://dl.example.org/","4":"4.2"})",
       false,
       m48 + " " + m50 + "4.2",
       {},
       {}},
      {"update without text",
       R"({"1":true,"2":"http://127.0.0.1/n"})",
       true,
       m48 + " " + m50,
       {"http://127.0.0.1/n"},
       {}},
      {"update without address", R"({"1":true})", true, m48 + " " + m50, {}, {}},
      {"a file address",
       R"({"1":true,"2":"file:///etc/passwd"})",
       true,
       "",
       {},
       {Messages::kServerResponseError}},
      {"no update", R"({"1":false,"4":"4.1.4"})", true, "", {}, {Messages::kLatestVersion}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_.Scenario("normal", c.reply));
    prompts_.clear();
    opened_.clear();
    shown_.clear();
    extras_.clear();
    answer_ok_ = c.ok;
    // With true the check counts as asked for by the user, so "no update" is answered with a
    // message too.
    manager->CheckForUpdates(true);
    Settle();
    if (c.prompt.isEmpty()) {
      EXPECT_TRUE(prompts_.empty());
    } else {
      ASSERT_EQ(prompts_.size(), 1u);
      EXPECT_EQ(prompts_[0].text, c.prompt);
      EXPECT_EQ(prompts_[0].title, "Updates");
    }
    EXPECT_EQ(opened_, c.opened);
    // An offered update shows as a prompt and not also as a message.
    EXPECT_EQ(shown_, c.shown);
  }
  // The extra texts are cleared for each case, so this is what the last one left: the version from
  // field 4.
  EXPECT_EQ(extras_, QStringList{"4.1.4"});
}

TEST_F(ChoresTest, AtStartUpTheCheckShowsOnlyAnUpdate) {
  // In the third case the prompt is the crash report's, and the check runs although the preference
  // is off. The fourth case relies on that report having been deleted.
  const struct {
    const char* name;
    bool preference;
    bool report;
    const char* reply;
    int checks;
    size_t prompts;
  } cases[] = {
      {"preference on, no update", true, false, R"({"1":false,"4":"4.1.4"})", 1, 0},
      {"preference on, update", true, false, R"({"1":true,"4":"5"})", 1, 1},
      {"preference off, a report found", false, true, R"({"1":false})", 1, 1},  // the report's
      {"preference off, nothing found", false, false, R"({"1":true})", 0, 0},
      {"a failing server", true, false, "", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritePreferences(c.preference ? "check_for_updates_on_open=true\n" : "");
    if (c.report)
      Write(InData("r.dmp"), "report");
    // An empty reply text selects the scenario of a failing server.
    ASSERT_TRUE(fake_.Scenario(*c.reply ? "normal" : "html_500", c.reply));
    const int before = RequestsTo("/ic/u").size();
    prompts_.clear();
    shown_.clear();
    // Cancel, so that neither a report is sent nor an address opened.
    answer_ok_ = false;
    auto manager = Manager();
    manager->StartupTasks();
    Settle();
    EXPECT_EQ(RequestsTo("/ic/u").size() - before, c.checks);
    EXPECT_EQ(prompts_.size(), c.prompts);
    // At start-up neither "no update" nor a failed check may disturb the user.
    EXPECT_TRUE(shown_.empty());
  }
}

// --- Feedback, usage report, contribution ---

TEST_F(ChoresTest, FeedbackArrivesExactlyAndClosesTheDialogOnlyOnSuccess) {
  WritePreferences();
  auto manager = Manager();
  QSignalSpy closed(manager.get(), &JobManager::CloseFeedbackDialog);
  ASSERT_TRUE(fake_.Scenario("normal", R"({"1":"We read every note."})"));
  // Umlauts, a dash, signs outside the 16-bit range, a line break, quotes and markup, each of
  // which a wrong encoding or escaping step would change.
  const QString text = QString::fromUtf8("Noten für Flöte — 音符 🎹\n\"quoted\" & <b>");
  manager->SendFeedback(2, "me@example.org", text);
  Settle();
  EXPECT_EQ(closed.size(), 1);
  EXPECT_EQ(shown_, std::vector<Messages::Message>{Messages::kFeedbackReceived});
  EXPECT_EQ(extras_, QStringList{"We read every note."});
  const QJsonArray requests = RequestsTo("/ic/f");
  ASSERT_EQ(requests.size(), 1);
  // The size sent along has to count UTF-8 bytes. A count of characters would be too small here,
  // as ö is one character but two bytes.
  EXPECT_EQ(requests[0]["b"].toString().toInt(), requests[0]["json"].toString().toUtf8().size());
  const QJsonObject sent = Sent(requests[0]);
  EXPECT_EQ(sent["1"].toString(), text);
  EXPECT_EQ(sent["2"].toString(), "me@example.org");
  EXPECT_EQ(sent["3"].toInt(), 2);
  EXPECT_TRUE(sent["4"].toString().endsWith(", user_id=0"));
  // Something has to stand before the user id, so the suffix alone is not enough.
  EXPECT_GT(sent["4"].toString().size(), QString(", user_id=0").size());
  EXPECT_EQ(sent["5"].toString(), "4.1.4");

  // An empty address goes as an empty field.
  manager->SendFeedback(0, "", "short");
  Settle();
  ASSERT_EQ(RequestsTo("/ic/f").size(), 2);
  // The default "absent" tells a field that is missing from one that is empty.
  EXPECT_EQ(Sent(RequestsTo("/ic/f")[1])["2"].toString("absent"), "");
}

TEST_F(ChoresTest, FeedbackToARefusedPortLeavesTheDialogOpen) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  // Listening on port 0 lets the system pick a free port. It is read before close, after which
  // serverPort would give 0. With nobody listening, the connection is refused at once and no
  // timeout is needed.
  const quint16 port = probe.serverPort();
  probe.close();
  WritePreferences("", QStringLiteral("base_url=http://127.0.0.1:%1/\naes_key=%2\naes_iv=%3\n")
                           .arg(port)
                           .arg(QString(fake_.key().toHex()), QString(fake_.iv().toHex())));
  auto manager = Manager();
  QSignalSpy closed(manager.get(), &JobManager::CloseFeedbackDialog);
  manager->SendFeedback(1, "me@example.org", "hello");
  Settle();
  // Without this signal the dialog stays open and the user's text is not lost.
  EXPECT_EQ(closed.size(), 0);
  EXPECT_EQ(shown_, std::vector<Messages::Message>{Messages::kServerCommunicationError});
}

TEST_F(ChoresTest, TheUsageReportCarriesTheRunsLog) {
  WritePreferences();
  auto manager = Manager();
  manager->StartupTasks();
  manager->LogStep("second line\nwith a break");
  manager->LogStep(QString::fromUtf8("drittes Stück"));
  // Taken before closing, as the text to compare with what the server received.
  const QString logged = manager->RunLogText();
  manager->CloseUsageFile(true);
  const QJsonArray reports = RequestsTo("/ic/r");
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(fake_.Requests().size(), 1);
  const QJsonObject sent = Sent(reports[0]);
  const QByteArray log = QByteArray::fromBase64(sent["1"].toString().toLatin1());
  // The log is sent byte for byte as it is kept, still scrambled; the test undoes that only to
  // look at the lines.
  EXPECT_EQ(log, logged.toUtf8());
  const QStringList lines = test_log::UnscrambleAll(log);
  // The first line comes from StartupTasks and the other two from the calls above. The line break
  // in the second was written as a backslash and an n, so one step stays one line.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].contains(": Initialized: version=4.1.4"));
  EXPECT_TRUE(lines[1].endsWith(": second line\\nwith a break"));
  EXPECT_TRUE(lines[2].endsWith(QString::fromUtf8(": drittes Stück")));
  EXPECT_EQ(sent["2"].toString(), "4.1.4");
  EXPECT_FALSE(sent["3"].toString().isEmpty());
  EXPECT_EQ(sent["4"].toString(), "MAC");
}

TEST_F(ChoresTest, ClosingTheUsageFileSendsOnlyWhenAskedAndDropsLaterLines) {
  // The third case never calls StartupTasks, so its log is empty and there is nothing to send,
  // even when asked.
  const struct {
    const char* name;
    bool started;  // the log was opened
    bool send;
    int reports;
  } cases[] = {
      {"asked", true, true, 1},
      {"not asked", true, false, 0},
      {"asked, empty log", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritePreferences();
    const int before = RequestsTo("/ic/r").size();
    auto manager = Manager();
    if (c.started)
      manager->StartupTasks();
    const QString logged = manager->RunLogText();
    EXPECT_EQ(logged.isEmpty(), !c.started);
    // Read before closing, so that the last check covers both the closing and the later line.
    const QByteArray file = Read(manager->paths_.crash_log_path_);
    manager->CloseUsageFile(c.send);
    EXPECT_EQ(RequestsTo("/ic/r").size() - before, c.reports);
    // Once closed, a step must reach neither the text in memory nor the file.
    manager->LogStep("after the end");
    EXPECT_EQ(manager->RunLogText(), logged);
    EXPECT_EQ(Read(manager->paths_.crash_log_path_), file);
  }
}

// --- From the window ---

// Answers the modal widgets of a window command as they come to the top, from the nested event
// loops they run: each message box is noted and closed, and the feedback dialog goes to
// `on_dialog` (with the boxes seen so far). Whatever is still open after 20 s is closed.
class ModalDriver : public QObject {
 public:
  using DialogStep = std::function<void(FeedbackDialog* dialog, const QStringList& boxes)>;
  // Polling starts here, so a driver has to exist before the command that opens a modal widget.
  // That command returns only when its nested event loop ends, and the timer is what runs inside
  // that loop.
  explicit ModalDriver(DialogStep on_dialog = {}) : on_dialog_(std::move(on_dialog)) {
    clock_.start();
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::Step);
    timer_.start(20);
  }
  QStringList boxes;

 private:
  void Step() {
    // The topmost modal widget: while a box covers the feedback dialog the box is handled first,
    // and the dialog's turn comes again at a later tick.
    QWidget* top = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(top)) {
      boxes << box->text();
      box->done(QMessageBox::Ok);
    } else if (auto* dialog = qobject_cast<FeedbackDialog*>(top)) {
      // Called at each tick with the dialog on top, so the callback has to remember what it has
      // already done.
      if (on_dialog_)
        on_dialog_(dialog, boxes);
    }
    if (top && clock_.elapsed() > 20000)
      top->close();
  }

  DialogStep on_dialog_;
  QTimer timer_;
  QElapsedTimer clock_;
};

QAction* Action(MainWindow& window, const char* name) {
  auto* action = window.findChild<QAction*>(name);
  // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
  EXPECT_NE(action, nullptr) << name;
  return action;
}

TEST_F(ChoresTest, FeedbackFromTheMenuClosesItsDialogOnlyWhenTheServerAnswered) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  // Built while the probe still listens, because the port number is gone after close.
  const QString refused = QStringLiteral("base_url=http://127.0.0.1:%1/\naes_key=%2\naes_iv=%3\n")
                              .arg(probe.serverPort())
                              .arg(QString(fake_.key().toHex()), QString(fake_.iv().toHex()));
  probe.close();
  const QString text = QString::fromUtf8("Die Flöte klingt schön — 音符 🎹\n<b>bold?</b>");
  const struct {
    const char* name;
    bool answered;
  } cases[] = {{"answered", true}, {"refused port", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritePreferences("", c.answered ? QString() : refused);
    ASSERT_TRUE(fake_.Scenario("normal", R"({"1":"Thanks from the fake."})"));
    const int before = RequestsTo("/ic/f").size();
    std::shared_ptr<JobManager> manager = Manager();
    MainWindow window(*qApp, manager);
    window.show();

    bool sent = false;
    bool open_after_failure = false;
    QString title;
    ModalDriver driver([&](FeedbackDialog* dialog, const QStringList& boxes) {
      // Runs in steps over several ticks. The first fills in the form and schedules the click.
      // Ticks during the exchange find no box and do nothing. A tick after a box means that the
      // dialog outlived the answer, which should happen only when the server refused.
      if (!sent) {
        title = dialog->windowTitle();
        dialog->findChild<QComboBox*>("category_combobox")->setCurrentIndex(3);
        dialog->findChild<QPlainTextEdit*>("feedback_textedit")->setPlainText(text);
        const QString shot = qEnvironmentVariable("IVC_SCREENSHOT_DIR");
        if (!shot.isEmpty()) {
          window.grab().save(QDir(shot).filePath("feedback_window.png"));
          dialog->grab().save(QDir(shot).filePath("feedback_dialog.png"));
        }
        for (QAbstractButton* button : dialog->findChildren<QPushButton*>())
          if (button->text() == "Send") {
            // Set before the click, so that a later tick does not fill in and send the form again.
            sent = true;
            // From the event loop: a timer does not fire again while its own slot runs, and
            // the exchange and its box run inside the click.
            QTimer::singleShot(0, button, &QAbstractButton::click);
            return;
          }
      } else if (!boxes.isEmpty()) {
        // The failure has been shown and the dialog is still there with its text.
        open_after_failure =
            dialog->isVisible() &&
            dialog->findChild<QPlainTextEdit*>("feedback_textedit")->toPlainText() == text;
        // Ends the dialog's event loop, without which the menu command would not return.
        dialog->reject();
      }
    });
    // Returns after the dialog has closed, so the checks below see the final state.
    Action(window, "actionSend_Feedback")->trigger();

    EXPECT_TRUE(sent);
    EXPECT_EQ(title, "Send Feedback");
    // The window must drop its pointer with the dialog, whichever way it closed.
    EXPECT_EQ(window.feedback_dialog_, nullptr);
    const Messages& m = manager->messages_;
    if (c.answered) {
      // The server's text follows the thanks in the same box, with nothing in between.
      EXPECT_EQ(driver.boxes,
                QStringList{m.GetMessage(Messages::kFeedbackReceived) + "Thanks from the fake."});
      // The driver did not meet the dialog again after the box, so the answer had closed it.
      EXPECT_FALSE(open_after_failure);
      const QJsonArray requests = RequestsTo("/ic/f");
      ASSERT_EQ(requests.size() - before, 1);
      const QJsonValue request = requests.last();
      EXPECT_EQ(request["b"].toString().toInt(), request["json"].toString().toUtf8().size());
      const QJsonObject fields = Sent(request);
      EXPECT_EQ(fields["1"].toString(), text);
      EXPECT_EQ(fields["2"].toString("absent"), "");
      EXPECT_EQ(fields["3"].toInt(), 3);
      EXPECT_TRUE(fields["4"].toString().endsWith(", user_id=0"));
    } else {
      EXPECT_EQ(driver.boxes, QStringList{m.GetMessage(Messages::kServerCommunicationError)});
      EXPECT_TRUE(open_after_failure);
      EXPECT_EQ(RequestsTo("/ic/f").size(), before);
    }
  }
}

TEST_F(ChoresTest, CheckForUpdatesFromTheMenuAnswersEitherWay) {
  WritePreferences();
  std::shared_ptr<JobManager> manager = Manager();
  MainWindow window(*qApp, manager);
  window.show();
  window.StartupTasks();
  // With the preference off and no report waiting, the requests counted below can come only from
  // the menu.
  EXPECT_EQ(fake_.Requests().size(), 0);
  const Messages& m = manager->messages_;
  // The two answers take different ways: an update goes to the prompt hook and is seen in
  // prompts_, while the latest version is shown in the window's own box and is seen by the driver.
  const struct {
    const char* name;
    const char* reply;
    size_t prompts;
    QStringList opened;
    QStringList boxes;
  } cases[] = {
      {"no update",
       R"({"1":false,"4":"4.1.4"})",
       0,
       {},
       {m.GetMessage(Messages::kLatestVersion) + "4.1.4"}},
      {"update",
       R"({"1":true,"2":"https://dl.example.org/5","4":"5.0"})",
       1,
       {"https://dl.example.org/5"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_.Scenario("normal", c.reply));
    prompts_.clear();
    opened_.clear();
    const int before = RequestsTo("/ic/u").size();
    ModalDriver driver;
    Action(window, "actionCheck_for_updates")->trigger();
    Settle();
    // One click makes one request, whatever the answer.
    EXPECT_EQ(RequestsTo("/ic/u").size() - before, 1);
    EXPECT_EQ(prompts_.size(), c.prompts);
    EXPECT_EQ(opened_, c.opened);
    EXPECT_EQ(driver.boxes, c.boxes);
  }
}

TEST_F(ChoresTest, AContributedJobReachesTheServerOnceAfterTheAskingSlotReturned) {
  WritePreferences();
  std::shared_ptr<JobManager> manager = Manager();
  MainWindow window(*qApp, manager);
  // release hands the job from its first owner to the shared pointer, so it is deleted once.
  std::shared_ptr<TranscriptionJob> job(data_file_fixture::MakeJob({}).release());
  job->audio_filename_ = tmp_.filePath("take.wav");
  // The audio file appears only after the signal, inside the same slot: an upload started at
  // once would find no file and send nothing.
  ModalDriver driver;
  QTimer::singleShot(0, &window, [&] {
    emit window.ContributeJobUpload(job);
    // A file of 512 bytes. The length of the header is given because of the zero bytes in it.
    Write(job->audio_filename_, QByteArray("RIFF\0\0\0\0WAVE", 12) + QByteArray(500, 'a'));
  });
  QElapsedTimer timer;
  timer.start();
  // Waits up to 10 s for the message, then Settle gives a second message or upload the time to
  // show up.
  while (shown_.empty() && timer.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  Settle();
  EXPECT_EQ(shown_, std::vector<Messages::Message>{Messages::kContributeThanks});
  EXPECT_EQ(driver.boxes, QStringList{manager->messages_.GetMessage(Messages::kContributeThanks)});
  EXPECT_EQ(RequestsTo("/ic/contribute2").size(), 1);
  EXPECT_EQ(fake_.Requests().size(), 1);
}

// --- The real box ---

TEST_F(ChoresTest, TheOkCancelBoxShowsPlainTextWithOkAsDefault) {
  WritePreferences();
  // Made without the fixture's Manager, whose hook would replace the real box.
  JobManager manager(false, QString());
  QString text_format, default_button;
  // Scheduled before the call, which blocks in the box's event loop; the timer fires inside that
  // loop and presses the button.
  QTimer::singleShot(50, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text_format = box->textFormat() == Qt::PlainText ? "plain" : "other";
    default_button = box->defaultButton() == box->button(QMessageBox::Ok) ? "ok" : "other";
    const QString shot = qEnvironmentVariable("IVC_SCREENSHOT_DIR");
    if (!shot.isEmpty())
      box->grab().save(QDir(shot).filePath("ok_cancel_box.png"));
    box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_FALSE(manager.OkCancelMessage("A new version <b>is</b> here.", "Updates"));
  // The prompt can contain text from the server, so markup in it has to appear as typed and not be
  // rendered.
  EXPECT_EQ(text_format, "plain");
  EXPECT_EQ(default_button, "ok");
  QTimer::singleShot(50, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      box->button(QMessageBox::Ok)->click();
  });
  // Together with the Cancel above, this shows that the result follows the button and not the
  // default.
  EXPECT_TRUE(manager.OkCancelMessage("text", "title"));
}

}  // namespace
