/*
 * Runs one exchange against a server that stalls, with the client's time-out left as it is, and
 * checks the elapsed time, the single log line, the message shown and that the connection gets
 * closed.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "FakeServer.h"
#include "core/Paths.h"
#include "proto/ServerMessages.h"
#include "server/ServerAPI.h"

namespace {

// The real time-out of an exchange, with a server that takes the request and never answers.
TEST(ExchangeSlowTest, AServerThatNeverAnswersIsGivenUpAfterFifteenSeconds) {
  EnsureApplication();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray saved_xdg = qgetenv("XDG_DATA_HOME");
  // Set before Paths and ServerAPI exist, so a data directory looked up from here on falls inside
  // the temporary one.
  qputenv("XDG_DATA_HOME", dir.path().toUtf8());
  Paths paths(dir.path());
  Messages messages(Messages::kEnglish);
  FakeServer fake;
  ASSERT_TRUE(fake.Start());
  ASSERT_TRUE(fake.Scenario("stall"));
  ServerAPI api(messages, paths, fake.Settings());
  QStringList log;
  std::vector<Messages::Message> shown;
  QObject::connect(&api, &ServerAPI::LogStep, [&log](QString line) { log << line; });
  QObject::connect(&api, &ServerAPI::Message,
                   [&shown](Messages::Message m, QString) { shown.push_back(m); });

  ivorycanvas::UpdatesRequest request;
  ivorycanvas::UpdatesResponse response;
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(api.SendMessage(request, api.update_endpoint_, &response, true));
  // Accepts 14 to 16 seconds.
  EXPECT_NEAR(timer.elapsed(), 15000, 1000);
  ASSERT_EQ(log.size(), 1);
  // Only the beginning is compared, because the value after has_internet_connection_= depends on
  // the machine running the test.
  EXPECT_TRUE(
      log[0].startsWith("Send message failed. timed_out=1, encrypted_reply.size=0, "
                        "has_internet_connection_="))
      << log[0].toStdString();
  EXPECT_EQ(shown, std::vector<Messages::Message>{Messages::kServerCommunicationError});
  EXPECT_TRUE(fake.WaitUntilClosed());
  qputenv("XDG_DATA_HOME", saved_xdg);
}

}  // namespace
