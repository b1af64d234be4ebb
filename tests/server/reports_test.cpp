/*
 * Calls the client's update check and its upload of a job against a fake server, then compares
 * what the server recorded with the messages the client showed. UpdateAvailable has its answer
 * when it returns, but ContributeJobUpload only starts the exchange, so the upload tests must run
 * the event loop before they look at shown_. A test sets the server's behaviour with Scenario
 * before the call it is meant for. Loops over several cases call Clear first, so that a message
 * from one case cannot count for the next.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "DataFileFixture.h"
#include "FakeServer.h"
#include "ServerClientTest.h"
#include "core/Paths.h"
#include "core/TranscriptionJob.h"
#include "server/ServerAPI.h"

// The update check and the contributed upload against the fake server.

namespace {

class ReportsTest : public ServerClientTest {
 protected:
  void SetUp() override {
    ServerClientTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a server
    // that did not start.
    ASSERT_TRUE(fake_.Start());
  }

  // Runs the event loop until a message has come, or a few seconds have passed.
  bool WaitForMessage() {
    QElapsedTimer timer;
    timer.start();
    // The reply is delivered through this thread's event loop, so a plain sleep would hold it
    // back. The limit of 10 seconds turns a lost reply into a failed test instead of a hang.
    while (shown_.empty() && timer.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !shown_.empty();
  }
  std::shared_ptr<TranscriptionJob> Job(const QString& audio_path) {
    // release() gives up the job to the shared_ptr, which is then its only owner.
    std::shared_ptr<TranscriptionJob> job(data_file_fixture::MakeJob({}).release());
    job->audio_filename_ = audio_path;
    return job;
  }
  // Returns the path of a new file in the test's folder. The QFile closes as it goes out of scope,
  // so the bytes are written out before the caller uploads them.
  QString AudioFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // gtest builds a new fixture for each test, so requests recorded in one test are not seen by
  // another.
  FakeServer fake_;
};

TEST_F(ReportsTest, TheUpdateCheckSendsThisProgramAndThisMachine) {
  ASSERT_TRUE(fake_.Scenario("normal", R"({"1":false})"));
  auto api = Client(fake_.Settings());
  std::string text, url;
  // Starts as true, so the false expected below can only come from the reply.
  bool available = true;
  ASSERT_TRUE(api->UpdateAvailable(true, &text, &url, &available));
  EXPECT_FALSE(available);
  const QJsonArray requests = fake_.Requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0]["path"].toString(), "/ic/u");
  const QJsonObject sent =
      QJsonDocument::fromJson(requests[0]["json"].toString().toUtf8()).object();
  // QJsonObject gives its keys in sorted order, so this checks for exactly these five fields,
  // whatever order they were sent in.
  EXPECT_EQ(sent.keys(), QStringList({"1", "2", "3", "4", "5"}));
  EXPECT_EQ(sent["1"].toString(), "4.1.4");
  EXPECT_EQ(sent["2"].toString(), "MAC");
  EXPECT_TRUE(sent["3"].toString().endsWith("|||MAC"));
  // "|||MAC" alone is 6 characters, so a longer text proves that something stands before the bars.
  EXPECT_GT(sent["3"].toString().size(), 6);
  EXPECT_EQ(sent["4"].toString(), QSysInfo::buildCpuArchitecture());
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")
                  .match(sent["5"].toString())
                  .hasMatch());
}

TEST_F(ReportsTest, TheUpdateAnswerFillsTheOutputsOnlyWhenItIsSound) {
  auto api = Client(fake_.Settings());
  const std::string long_text(3000, 'v');
  // Each row gives a reply and the state expected after it. "sentinel" is the value the strings
  // hold before the call, so finding it again means the output was not written. The rows that fail
  // expect available to be true for the same reason: that is its starting value, even where the
  // reply itself says true.
  const struct {
    const char* name;
    const char* scenario;
    std::string reply;
    bool text_wanted;
    bool result;
    bool available;
    std::string url;
    std::string text;
  } cases[] = {
      {"everything", "normal",
       R"({"1":true,"2":"https://dl.example.org/get?v=5","3":"x","4":"4.2"})", true, true, true,
       "https://dl.example.org/get?v=5", "4.2"},
      {"no text wanted", "normal", R"({"1":true,"2":"http://127.0.0.1/new","4":"4.2"})", false,
       true, true, "http://127.0.0.1/new", "sentinel"},
      {"no field 1", "normal", R"({"2":"https://dl.example.org/","4":"4.2"})", true, true, false,
       "https://dl.example.org/", "4.2"},
      {"no field 2", "normal", R"({"1":true,"4":"4.2"})", true, true, true, "", "4.2"},
      {"a long text is cut", "normal", "{\"1\":true,\"4\":\"" + long_text + "\"}", true, true, true,
       "", std::string(2000, 'v')},
      {"a file address", "normal", R"({"1":true,"2":"file:///etc/passwd","4":"4.2"})", true, false,
       true, "sentinel", "sentinel"},
      {"a script address", "normal", R"x({"1":true,"2":"javascript:alert(1)","4":"4.2"})x", true,
       false, true, "sentinel", "sentinel"},
      {"no host", "normal", R"({"1":true,"2":"https://","4":"4.2"})", true, false, true, "sentinel",
       "sentinel"},
      {"a failed exchange", "empty", "{}", true, false, true, "sentinel", "sentinel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_.Scenario(c.scenario, QByteArray::fromStdString(c.reply)));
    Clear();
    std::string text = "sentinel", url = "sentinel";
    bool available = true;
    // A null text pointer means that the caller does not want the text; the address and the flag
    // are still filled.
    EXPECT_EQ(api->UpdateAvailable(true, c.text_wanted ? &text : nullptr, &url, &available),
              c.result);
    EXPECT_EQ(available, c.available);
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(text, c.text);
    // A good answer is silent, even when it says that there is no update; a bad one shows exactly
    // one message.
    if (c.result)
      EXPECT_TRUE(shown_.empty());
    else
      EXPECT_EQ(shown_.size(), 1u);
  }
}

TEST_F(ReportsTest, TheUploadSendsTheRecordAndTheAudioAndThanksOnceTheServerHasThem) {
  auto api = Client(fake_.Settings());
  // The length 12 is needed because the header holds zero bytes; without it the text would end
  // after "RIFF".
  const QByteArray audio_bytes = QByteArray("RIFF\0\0\0\0WAVE", 12) + QByteArray(3000, '\x7f');
  const QString plain_path = AudioFile("take 1.wav", audio_bytes);
  // A quote, a backslash and a line break would end or split the quoted file name in a part's
  // header.
  const QString odd_path = AudioFile("a\"b\\c\r\nd.wav", audio_bytes);
  for (const QString& path : {plain_path, odd_path}) {
    SCOPED_TRACE(path.toStdString());
    ASSERT_TRUE(fake_.Scenario("normal"));
    Clear();
    // Both rounds use the same server, so the new request is found by comparing with the count
    // before it.
    const int before = fake_.Requests().size();
    api->ContributeJobUpload(Job(path));
    EXPECT_TRUE(shown_.empty());  // not before the server has answered
    ASSERT_TRUE(WaitForMessage());
    EXPECT_EQ(shown_, std::vector<Messages::Message>{Messages::kContributeThanks});

    const QJsonArray requests = fake_.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    const QJsonObject r = requests.last().toObject();
    EXPECT_EQ(r["path"].toString(), "/ic/contribute2");
    EXPECT_TRUE(r["multipart"].toBool());
    EXPECT_EQ(r["defects"].toInt(), 0);
    for (const QJsonValue& h : r["headers"].toArray())
      EXPECT_NE(h.toArray()[0].toString(), "SheetMusicProgram");
    const QJsonArray parts = r["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0]["name"].toString(), "text");
    EXPECT_EQ(parts[1]["name"].toString(), "audio");
    EXPECT_EQ(parts[0]["headers"].toArray().size(), 1);
    EXPECT_EQ(parts[1]["headers"].toArray().size(), 1);
    // The part carries the whole path without the four characters that are special in the header:
    // a name ending in a"b\c, CR, LF, d.wav arrives ending in abcd.wav.
    QString expected_name = path;
    expected_name.remove('"').remove('\\').remove('\r').remove('\n');
    EXPECT_EQ(parts[1]["filename"].toString().toStdString(), expected_name.toStdString());
    // The recorded body is in hex, since raw audio bytes cannot stand in a JSON string.
    EXPECT_EQ(QByteArray::fromHex(parts[1]["body_hex"].toString().toLatin1()), audio_bytes);

    const QJsonObject form = parts[0]["form"].toObject();
    EXPECT_FALSE(form.contains("error")) << form["error"].toString().toStdString();
    const QByteArray json = form["json"].toString().toUtf8();
    // Field b holds the length of the JSON in bytes, so it is compared with the UTF-8 form and not
    // with a count of characters.
    EXPECT_EQ(form["b"].toString().toInt(), json.size());
    const QJsonObject record = QJsonDocument::fromJson(json).object();
    QStringList keys;
    for (int i = 1; i <= 41; ++i)
      keys << QString::number(i);
    // Keys sort as text, "1", "10", "11" and so on before "2", so the expected list needs the same
    // order.
    keys.sort();
    EXPECT_EQ(record.keys(), keys);
    EXPECT_EQ(record["9"].toArray().size(), 0);
    // toArray() also gives an empty array for a value of another type, so the size check alone
    // would not prove that the field is an array.
    EXPECT_TRUE(record["9"].isArray());
    // The defaults "x" and -1 come back when a field is missing or has another type, so these two
    // checks need a real empty string and a real zero.
    EXPECT_EQ(record["17"].toString("x"), "");
    EXPECT_EQ(record["40"].toInt(-1), 0);
    EXPECT_EQ(record["2"].toString().toStdString(), path.toStdString());  // kept as it is
    // Looks at the raw text because parsing would hide it: field 1 comes first, and there is no
    // space around the names.
    EXPECT_TRUE(json.startsWith("{\"1\":"));
    EXPECT_TRUE(json.contains("\"10\":"));
  }
}

TEST_F(ReportsTest, AnUploadTheServerRefusesOrLeavesHangingIsNotThanked) {
  auto api = Client(fake_.Settings());
  // Far below the 10 seconds of WaitForMessage, so the stalled upload gives up while the test is
  // still waiting.
  api->upload_timeout_ms_ = 500;
  const QString path = AudioFile("take.wav", QByteArray(2000, 'a'));
  for (const char* scenario : {"upload_500", "stall"}) {
    SCOPED_TRACE(scenario);
    ASSERT_TRUE(fake_.Scenario(scenario));
    Clear();
    api->ContributeJobUpload(Job(path));
    ASSERT_TRUE(WaitForMessage());
    EXPECT_EQ(shown_, std::vector<Messages::Message>{Messages::kServerCommunicationError});
    // The client must also let go of the connection, not just report the error.
    EXPECT_TRUE(fake_.WaitUntilClosed());
  }
}

TEST_F(ReportsTest, NothingIsSentForAPathThatNamesNoReadableFileOrWithoutSettings) {
  const QString fifo = dir_.filePath("pipe.wav");
  // Opening a FIFO to read normally blocks until a writer comes, so an upload that simply opened
  // the path would hang here.
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString folder = dir_.filePath("folder.wav");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString good = AudioFile("good.wav", QByteArray(100, 'a'));
  auto api = Client(fake_.Settings());
  auto unconfigured = Client(ServerSettings());
  // The rows borrow raw pointers; both clients are declared before the table and outlive it.
  const struct {
    const char* name;
    ServerAPI* api;
    QString path;
    std::vector<Messages::Message> shown;
  } cases[] = {
      {"an empty path", api.get(), "", {}},
      {"a missing file", api.get(), dir_.filePath("gone.wav"), {Messages::kCouldNotFindAudioFile}},
      {"a folder", api.get(), folder, {Messages::kCouldNotFindAudioFile}},
      {"a FIFO", api.get(), fifo, {Messages::kCouldNotFindAudioFile}},
      {"a device", api.get(), "/dev/zero", {Messages::kCouldNotFindAudioFile}},
      {"no settings", unconfigured.get(), good, {Messages::kServerCommunicationError}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    c.api->ContributeJobUpload(Job(c.path));
    // Gives an upload started by mistake the chance to connect before the checks.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(shown_, c.shown);
    // The message about a missing file carries the path as its extra text.
    if (c.shown == std::vector<Messages::Message>{Messages::kCouldNotFindAudioFile}) {
      EXPECT_EQ(extras_, QStringList{c.path});
    }
  }
  // Counts connections rather than requests, so even one opened without sending anything would
  // fail the test.
  EXPECT_EQ(fake_.Connections(), 0);
}

TEST_F(ReportsTest, AnUploadStillRunningGoesWithTheClient) {
  ASSERT_TRUE(fake_.Scenario("stall"));
  const QString path = AudioFile("take.wav", QByteArray(2000, 'a'));
  {
    auto api = Client(fake_.Settings());
    api->ContributeJobUpload(Job(path));
    QElapsedTimer timer;
    timer.start();
    // Waits until the server has the request; otherwise the client could be destroyed before the
    // upload began, and the test would prove nothing.
    while (fake_.Requests().isEmpty() && timer.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(fake_.Requests().size(), 1);
  }
  // Nothing is reported about an upload abandoned at exit, and the connection is closed.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(fake_.WaitUntilClosed());
}

}  // namespace
