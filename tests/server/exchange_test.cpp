/*
 * Drives ServerAPI::SendMessage against a FakeServer and checks both ends of an exchange. Each
 * test picks a scenario and a reply, sends through a client made by the fixture's Client(), then
 * compares the response, the log lines and the messages shown with what the case expects. The
 * fixture's log_ and shown_ gather across exchanges, so the loops call Clear() before each case.
 * Tests that watch threads run one successful exchange first and take their baseline after it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "FakeServer.h"
#include "ServerClientTest.h"
#include "core/Paths.h"
#include "proto/JsonForm.h"
#include "proto/ServerMessages.h"
#include "server/ServerAPI.h"

namespace {

// A request whose keys sort "1", "10", "2".
struct ProbeRequest {
  std::string text_;    // 1
  int32_t number_ = 0;  // 2
  std::string other_;   // 10
  std::string ToJson() const { return ivorycanvas::MessageToJson(*this); }
  // Self is a template parameter so that one field list serves both const and mutable objects;
  // ToJson, for instance, passes a const one. The numbers given here become the JSON keys.
  template <typename Self, typename Visitor>
  static void VisitFields(Self& m, Visitor& v) {
    v.Field(1, m.text_);
    v.Field(2, m.number_);
    v.Field(10, m.other_);
  }
};

// The tests read keys 1, 2 and 4 back as available_, download_url_ and latest_version_. Keys 3 and
// 9 are never checked, but their presence must not make the exchange fail.
const QByteArray kUpdateReply =
    R"({"1":true,"2":"https://downloads.example.org/ivorycanvas","3":"seven","4":"4.2.0","9":"x"})";

using ExchangeTest = ServerClientTest;

// Checks the request as the server decoded it, down to length, padding and headers, and that the
// order of keys in the reply does not matter.
TEST_F(ExchangeTest, RequestArrivesAsTheServerReadsItAndAReorderedReplyFillsTheResponse) {
  FakeServer fake;
  ASSERT_TRUE(fake.Start());
  ASSERT_TRUE(fake.Scenario("reordered", kUpdateReply));
  auto api = Client(fake.Settings());
  ProbeRequest request;
  // Non-ASCII text makes the byte count differ from the character count, so a length taken in
  // characters would be caught below.
  request.text_ = "Grüße, ♪ naïve";
  request.number_ = -7;
  // These characters have a meaning in URLs and form bodies and must still arrive unchanged.
  request.other_ = "a/b+c=d&e";
  ivorycanvas::UpdatesResponse response;
  EXPECT_TRUE(api->SendMessage(request, "ic/u", &response, true));
  EXPECT_TRUE(response.available_);
  EXPECT_EQ(response.download_url_, "https://downloads.example.org/ivorycanvas");
  EXPECT_EQ(response.latest_version_, "4.2.0");
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(log_.isEmpty()) << log_.join('\n').toStdString();

  const QJsonArray requests = fake.Requests();
  ASSERT_EQ(requests.size(), 1);
  const QJsonObject r = requests[0].toObject();
  // Keys sort as strings, not as numbers, so "10" comes before "2".
  const std::string expected = R"({"1":"Grüße, ♪ naïve","10":"a/b+c=d&e","2":-7})";
  EXPECT_EQ(r["path"].toString(), "/ic/u");
  EXPECT_FALSE(r.contains("error")) << r["error"].toString().toStdString();
  // The b field carries the length of the JSON in bytes before padding, here 51 in UTF-8.
  EXPECT_EQ(r["b"].toString().toStdString(), std::to_string(expected.size()));
  EXPECT_EQ(r["json"].toString().toStdString(), expected);
  // Rounds up to whole 16-byte blocks: for 51 bytes, (51 + 15) / 16 * 16 = 64.
  EXPECT_EQ(r["cipher_size"].toInt(), static_cast<int>((expected.size() + 15) / 16 * 16));
  // The padding must be zero bytes, two hex digits each: 64 - 51 = 13 bytes give 26 zeros.
  EXPECT_EQ(r["fill_hex"].toString(),
            QString(2 * (r["cipher_size"].toInt() - expected.size()), '0'));
  bool browser_header = false, form_type = false;
  for (const QJsonValue& h : r["headers"].toArray()) {
    const QJsonArray pair = h.toArray();
    // The results are or-ed together because the headers may come in any order among others. The
    // content-type name is lowercased first, since HTTP header names ignore case.
    browser_header |=
        pair[0].toString() == "SheetMusicProgram" && pair[1].toString() == "NoBrowser";
    form_type |= pair[0].toString().toLower() == "content-type" &&
                 pair[1].toString() == "application/x-www-form-urlencoded";
  }
  EXPECT_TRUE(browser_header);
  EXPECT_TRUE(form_type);
  EXPECT_TRUE(fake.WaitUntilClosed());
}

// Runs each bad reply with and without showing messages. Every run must return false, leave the
// response untouched, log exactly one line, close its connection and leave no thread behind.
TEST_F(ExchangeTest, EveryMalformedReplyFailsWithOneLineAndItsMessage) {
  FakeServer fake;
  ASSERT_TRUE(fake.Start());
  auto api = Client(fake.Settings());
  ivorycanvas::UpdatesResponse warm_up;  // the network stack starts its own threads once
  ASSERT_TRUE(fake.Scenario("normal", kUpdateReply));
  ASSERT_TRUE(api->SendMessage(ProbeRequest(), "ic/u", &warm_up, false));
  const int threads = ThreadCount();
  // Balanced brackets 100000 levels deep: the parser has to refuse this with an error instead of
  // exhausting the stack.
  const QByteArray nested = QByteArray(100000, '[') + QByteArray(100000, ']');
  // Expected when the b value or the cipher size cannot be right, for example a negative,
  // non-numeric or too large b. 99999999999999999999 does not even fit in 64 bits, whose limit is
  // about 1.8e19.
  const QString length = "Send message failed. malformed_reply=1, reason=length";
  // Expected when the lengths pass but the text is not a usable object: an array such as [1,2], a
  // string where key 1 needs a boolean, or bytes that are not valid UTF-8.
  const QString json = "Send message failed. malformed_reply=1, reason=json";
  const struct {
    const char* scenario;
    QByteArray reply;
    QString line;  // the log line, or its beginning when it ends in "..."
    Messages::Message shown;
  } cases[] = {
      {"missing_b", kUpdateReply,
       "Send message failed. has_kLengthKey=0, has_kDataKey=1, "
       "encrypted_reply=m=...",
       Messages::kServerResponseError},
      {"missing_m", kUpdateReply,
       "Send message failed. has_kLengthKey=1, has_kDataKey=0, "
       "encrypted_reply=b=...",
       Messages::kServerResponseError},
      {"html_500", kUpdateReply,
       "Send message failed. has_kLengthKey=0, has_kDataKey=0, "
       "encrypted_reply=<html><body><h1>500...",
       Messages::kServerResponseError},
      {"empty", kUpdateReply,
       "Send message failed. timed_out=0, encrypted_reply.size=0, "
       "has_internet_connection_=...",
       Messages::kServerCommunicationError},
      {"m_20_bytes", kUpdateReply, length, Messages::kServerResponseError},
      {"b=-1", kUpdateReply, length, Messages::kServerResponseError},
      {"b_past_cipher", kUpdateReply, length, Messages::kServerResponseError},
      {"b=abc", kUpdateReply, length, Messages::kServerResponseError},
      {"b=99999999999999999999", kUpdateReply, length, Messages::kServerResponseError},
      {"b_short", kUpdateReply, json, Messages::kServerResponseError},
      {"other_key", kUpdateReply, json, Messages::kServerResponseError},
      {"normal", "[1,2]", json, Messages::kServerResponseError},
      {"normal", R"({"1":"yes"})", json, Messages::kServerResponseError},
      {"normal", nested, json, Messages::kServerResponseError},
      {"nul_first", kUpdateReply,
       "Send message failed. has_kLengthKey=0, has_kDataKey=0, "
       "encrypted_reply=",
       Messages::kServerResponseError},
      {"normal", "{\"2\":\"\xff\xfe\"}", json, Messages::kServerResponseError},
      {"huge", kUpdateReply, length, Messages::kServerResponseError},
  };
  for (const auto& c : cases) {
    // The show flag may change only whether the user sees a message; the result and the log line
    // stay the same.
    for (bool show : {true, false}) {
      SCOPED_TRACE(std::string(c.scenario) + " " + c.reply.left(20).toStdString() +
                   (show ? " shown" : " not shown"));
      ASSERT_TRUE(fake.Scenario(c.scenario, c.reply));
      Clear();
      ivorycanvas::UpdatesResponse response;
      // Marker values reveal a parser that writes fields before it has accepted the whole reply.
      response.download_url_ = "sentinel";
      response.latest_version_ = "sentinel";
      EXPECT_FALSE(api->SendMessage(ProbeRequest(), "ic/u", &response, show));
      EXPECT_EQ(response.download_url_, "sentinel");  // nothing half-filled
      EXPECT_EQ(response.latest_version_, "sentinel");
      // Has to stop the test on a mismatch, since log_[0] is read next.
      ASSERT_EQ(log_.size(), 1);
      if (c.line.endsWith("..."))
        EXPECT_TRUE(log_[0].startsWith(c.line.chopped(3))) << log_[0].toStdString();
      else
        EXPECT_EQ(log_[0], c.line);
      // Some lines quote the reply, so this bound keeps a large reply from flooding the log.
      EXPECT_LE(log_[0].size(), 400);
      EXPECT_EQ(shown_,
                show ? std::vector<Messages::Message>{c.shown} : std::vector<Messages::Message>{});
      EXPECT_TRUE(fake.WaitUntilClosed());
      EXPECT_TRUE(ThreadsSettleTo(threads));
    }
  }
}

// Measures how long a failing exchange takes. The drip case shows that arriving bytes do not keep
// extending the time-out.
TEST_F(ExchangeTest, AServerThatStallsOrDripsEndsAtTheTimeOutAndAClosedPortAtOnce) {
  FakeServer fake;
  ASSERT_TRUE(fake.Start());
  auto api = Client(fake.Settings());
  ivorycanvas::UpdatesResponse warm_up;
  ASSERT_TRUE(fake.Scenario("normal", kUpdateReply));
  // With the usual time-out: a loaded machine may take longer than the short one for the first
  // exchange.
  ASSERT_TRUE(api->SendMessage(ProbeRequest(), "ic/u", &warm_up, false));
  // Applies to this client only; closed_api below keeps its usual time-out, so a quick end there
  // cannot come from the shortened one.
  api->timeout_s_ = 0.5;
  const int threads = ThreadCount();

  // A port that nothing listens on.
  QTcpServer probe;
  // Listening without a port number lets the system pick a free one. The number must be read
  // before close(), because serverPort() returns 0 once the socket no longer listens.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  ServerSettings closed = fake.Settings();
  closed.base_url = QString("http://127.0.0.1:%1/").arg(probe.serverPort());
  probe.close();
  auto closed_api = Client(closed);

  const struct {
    const char* scenario;
    ServerAPI* api;
    // Compared as a beginning. The drip line stops after "size=" because the number of bytes
    // received by then varies.
    const char* line;
    bool waits;
  } cases[] = {
      {"stall", api.get(), "Send message failed. timed_out=1, encrypted_reply.size=0", true},
      {"drip", api.get(), "Send message failed. timed_out=1, encrypted_reply.size=", true},
      {"normal", closed_api.get(), "Send message failed. timed_out=0, encrypted_reply.size=0,",
       false},
  };
  for (const auto& c : cases) {
    for (bool show : {true, false}) {
      SCOPED_TRACE(std::string(c.scenario) + (show ? " shown" : " not shown"));
      ASSERT_TRUE(fake.Scenario(c.scenario, kUpdateReply));
      Clear();
      ivorycanvas::UpdatesResponse response;
      QElapsedTimer timer;
      timer.start();
      EXPECT_FALSE(c.api->SendMessage(ProbeRequest(), "ic/u", &response, show));
      const qint64 ms = timer.elapsed();
      if (c.waits) {
        // The time-out is 500 ms; 450 allows for timer inaccuracy, and the upper limit of 1500
        // leaves room for a busy machine.
        EXPECT_GE(ms, 450);
        EXPECT_LT(ms, 1500);
      } else {
        EXPECT_LT(ms, 450);
      }
      ASSERT_EQ(log_.size(), 1);
      EXPECT_TRUE(log_[0].startsWith(c.line)) << log_[0].toStdString();
      EXPECT_EQ(shown_, show ? std::vector<Messages::Message>{Messages::kServerCommunicationError}
                             : std::vector<Messages::Message>{});
      EXPECT_TRUE(fake.WaitUntilClosed());
      EXPECT_TRUE(ThreadsSettleTo(threads));
    }
  }
}

// The same client first refuses the server's certificate and then accepts it once that certificate
// is among the trusted ones, so the trust setting alone decides.
TEST_F(ExchangeTest, HttpsVerifiesTheCertificate) {
  FakeServer fake;
  ASSERT_TRUE(fake.Start(true));
  ASSERT_TRUE(fake.Scenario("normal", kUpdateReply));
  auto api = Client(fake.Settings(true));
  ivorycanvas::UpdatesResponse response;
  EXPECT_FALSE(api->SendMessage(ProbeRequest(), "ic/u", &response, true));
  EXPECT_EQ(shown_, std::vector<Messages::Message>{Messages::kServerCommunicationError});
  // The handshake fails before any request is sent, so the server has recorded nothing.
  EXPECT_EQ(fake.Requests().size(), 0);

  const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusting = saved;
  const QList<QSslCertificate> ours = QSslCertificate::fromPath(fake.cert_path());
  ASSERT_EQ(ours.size(), 1);
  trusting.setCaCertificates(saved.caCertificates() + ours);
  // This default is shared by the whole process. The checks up to the restoring call use EXPECT,
  // which carries on after a failure, so the saved configuration is put back before later tests.
  QSslConfiguration::setDefaultConfiguration(trusting);
  Clear();
  EXPECT_TRUE(api->SendMessage(ProbeRequest(), "ic/u", &response, true));
  QSslConfiguration::setDefaultConfiguration(saved);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(response.latest_version_, "4.2.0");
  const QJsonArray requests = fake.Requests();
  // One request in total: the refused attempt still counts for nothing.
  ASSERT_EQ(requests.size(), 1);
  EXPECT_TRUE(requests[0].toObject()["tls"].toBool());
}

// Covers default-constructed settings and settings read from a file with a bad key. Both must fail
// without a connection being opened.
TEST_F(ExchangeTest, WithoutUsableSettingsNothingIsSent) {
  FakeServer fake;
  ASSERT_TRUE(fake.Start());
  ASSERT_TRUE(fake.Scenario("normal", kUpdateReply));
  // The fake's address with a key one digit short, as the settings file would give it.
  QSettings file(dir_.filePath("bad.ini"), QSettings::IniFormat);
  file.setValue("server/base_url", fake.Settings().base_url);
  // 31 hex digits cannot make whole bytes, so Read() yields settings whose configured() is false.
  file.setValue("server/aes_key", QString::fromLatin1(fake.key().toHex()).left(31));
  file.setValue("server/aes_iv", QString::fromLatin1(fake.iv().toHex()));
  const ServerSettings bad_key = ServerSettings::Read(file);
  ASSERT_FALSE(bad_key.configured());

  for (const ServerSettings& settings : {ServerSettings(), bad_key}) {
    SCOPED_TRACE(settings.problem.toStdString());
    Clear();
    auto api = Client(settings);
    ivorycanvas::UpdatesResponse response;
    QElapsedTimer timer;
    timer.start();
    // Two exchanges per client: the first shows its message and the second does not, which gives
    // one entry in shown_ but two failure lines in the log.
    EXPECT_FALSE(api->SendMessage(ProbeRequest(), "ic/u", &response, true));
    EXPECT_FALSE(api->SendMessage(ProbeRequest(), "ic/u", &response, false));
    EXPECT_LT(timer.elapsed(), 200);
    EXPECT_EQ(shown_, std::vector<Messages::Message>{Messages::kServerCommunicationError});
    // The reason once, never a value; then the failure of each exchange.
    ASSERT_EQ(log_.size(), 3);
    EXPECT_TRUE(log_[0].startsWith("Server settings unusable: ")) << log_[0].toStdString();
    // Looks for just the first 8 hex digits, so even a shortened key in the log would be noticed.
    EXPECT_FALSE(log_[0].contains(QString::fromLatin1(fake.key().toHex().left(8))));
    EXPECT_EQ(log_[1], "Send message failed. server_not_configured=1");
    EXPECT_EQ(log_[2], "Send message failed. server_not_configured=1");
  }
  // Counts connections rather than requests, so a connection opened and dropped without sending
  // would fail too.
  EXPECT_EQ(fake.Connections(), 0);
}
}  // namespace
