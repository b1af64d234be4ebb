/*
 * Writes a Preferences.ini into a temporary folder, loads it through Preferences or JobManager and
 * checks what becomes of its [server] group. Group builds the text of the file, WriteIni stores
 * it, and the object under test must be created after that, since it reads the file when it is
 * built. The tests cover which groups are accepted, what a refused one leaves behind, what a save
 * keeps, and where the address shows up in the program's texts.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "FakeServer.h"
#include "core/Constants.h"
#include "core/JobManager.h"
#include "core/Preferences.h"

namespace {

// 16 random bytes give 32 lowercase hex digits, the length that the settings accept for the key
// and the IV.
QString RandomHex() {
  QByteArray bytes(16, '\0');
  for (char& b : bytes)
    b = static_cast<char>(QRandomGenerator::global()->bounded(256));
  return QString::fromLatin1(bytes.toHex());
}

class ServerSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ini_ = dir_.filePath("data/IvoryCanvas/Preferences.ini");
    // The folders match the place where JobManager looks once XDG_DATA_HOME points at "data", so
    // one file serves both ways of loading.
    ASSERT_TRUE(QDir(dir_.path()).mkpath("data/IvoryCanvas"));
  }
  void WriteIni(const QByteArray& text) {
    QFile f(ini_);
    // Truncate drops the earlier text, so a shorter file does not keep the tail of a longer one.
    // The file is closed on return, before anything reads it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  // A null url or port, written {} by the callers, leaves its line out altogether; the key and the
  // IV are written in each case, valid or not.
  QByteArray Group(const QString& url, const QString& port, const QString& key, const QString& iv) {
    QByteArray text = "[General]\nvolume=40\n\n[server]\nsupport_email=help@example.org\n";
    if (!url.isNull())
      text += "base_url=" + url.toUtf8() + "\n";
    if (!port.isNull())
      text += "base_port=" + port.toUtf8() + "\n";
    text += "aes_key=" + key.toUtf8() + "\naes_iv=" + iv.toUtf8() + "\n";
    return text;
  }

  QTemporaryDir dir_;
  QString ini_;
  // Chosen anew for each test's fixture, so a test cannot depend on one particular key.
  const QString key_ = RandomHex();
  const QString iv_ = RandomHex();
};

TEST_F(ServerSettingsTest, ConfiguredOnlyWhenEveryValueIsValid) {
  const QString k = key_, v = iv_;
  // A port of -1 means that none is set. Refused groups expect -1 too, including the one that asks
  // for 70000, which is above the highest port, 65535. Plain http is accepted only for this
  // machine's own addresses.
  const struct {
    const char* name;
    QByteArray ini;
    bool configured;
    int port;
  } cases[] = {
      {"https with a host", Group("https://reports.example.org/", {}, k, v), true, -1},
      {"http on 127.0.0.1 with a port", Group("http://127.0.0.1/", "8123", k, v), true, 8123},
      {"http on localhost", Group("http://localhost/api/", {}, k, v), true, -1},
      {"http on [::1]", Group("http://[::1]/", {}, k, v), true, -1},
      {"http on another host", Group("http://reports.example.org/", {}, k, v), false, -1},
      {"no address", Group({}, {}, k, v), false, -1},
      {"a 31-digit key", Group("https://reports.example.org/", {}, k.left(31), v), false, -1},
      {"a 33-digit key", Group("https://reports.example.org/", {}, k + "0", v), false, -1},
      {"a non-hex IV", Group("https://reports.example.org/", {}, k, v.left(31) + "g"), false, -1},
      {"no final slash", Group("https://reports.example.org", {}, k, v), false, -1},
      {"no host", Group("https:///", {}, k, v), false, -1},
      {"another scheme", Group("ftp://reports.example.org/", {}, k, v), false, -1},
      {"a port out of range", Group("https://reports.example.org/", "70000", k, v), false, -1},
      {"a port that is no number", Group("https://reports.example.org/", "80a", k, v), false, -1},
      {"no [server] group", "[General]\nvolume=40\n", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni(c.ini);
    const Preferences prefs(ini_);
    EXPECT_EQ(prefs.server.configured(), c.configured) << prefs.server.problem.toStdString();
    EXPECT_EQ(prefs.server.base_port, c.port);
    if (c.configured) {
      EXPECT_EQ(prefs.server.aes_key.toHex(), key_.toLatin1());
      EXPECT_EQ(prefs.server.aes_iv.toHex(), iv_.toLatin1());
    } else {
      // The reason names the setting, never its value.
      EXPECT_FALSE(prefs.server.problem.isEmpty());
      // Only the first 16 digits are searched for, because they are common to the keys of 31, 32
      // and 33 digits and also catch a key quoted in part.
      EXPECT_FALSE(prefs.server.problem.contains(key_.left(16), Qt::CaseInsensitive));
      // One bad value empties the others: a wrong port also clears a valid key and address, so no
      // half-configured server remains.
      EXPECT_TRUE(prefs.server.aes_key.isEmpty());
      EXPECT_TRUE(prefs.server.base_url.isEmpty());
    }
  }
}

TEST_F(ServerSettingsTest, SavingLeavesTheGroupAsItWasAndTheFileForItsOwnerOnly) {
  WriteIni(Group("http://127.0.0.1/", "8123", key_, iv_));
  // Lets others read the file first, so that the check at the end proves that Save removed the
  // right.
  QFile::setPermissions(ini_, QFile::permissions(ini_) | QFileDevice::ReadOther);
  {
    Preferences prefs(ini_);
    prefs.volume = 55;
    ASSERT_TRUE(prefs.Save());
  }
  // A separate QSettings reads what is on disk, not what Preferences holds in memory. It finds the
  // keys of [General] without a prefix, hence plain "volume".
  const QSettings file(ini_, QSettings::IniFormat);
  EXPECT_EQ(file.value("volume").toInt(), 55);
  EXPECT_EQ(file.value("server/base_url").toString(), "http://127.0.0.1/");
  EXPECT_EQ(file.value("server/base_port").toString(), "8123");
  EXPECT_EQ(file.value("server/aes_key").toString(), key_);
  EXPECT_EQ(file.value("server/aes_iv").toString(), iv_);
  EXPECT_EQ(file.value("server/support_email").toString(), "help@example.org");
  EXPECT_EQ(QFile::permissions(ini_) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                        QFileDevice::ReadOther | QFileDevice::WriteOther),
            0);
}

// The INI reader splits an unquoted value at its commas, and a save writes it back as a list:
// the address and the e-mail text still read back whole, before and after a save.
TEST_F(ServerSettingsTest, ValuesWithCommasReadBackWholeAlsoAfterASave) {
  const QString url = "https://reports.example.org/a,b/c,,d/";
  const QString email = "help@example.org,desk@example.org";
  WriteIni("[server]\nbase_url=" + url.toUtf8() + "\nsupport_email=" + email.toUtf8() +
           "\nbase_port=8443\naes_key=" + key_.toUtf8() + "\naes_iv=" + iv_.toUtf8() + "\n");
  // The first round reads the hand-written text and saves it; the second reads what that save
  // wrote.
  for (const char* round : {"as written", "after a save"}) {
    SCOPED_TRACE(round);
    Preferences prefs(ini_);
    EXPECT_TRUE(prefs.server.configured()) << prefs.server.problem.toStdString();
    EXPECT_EQ(prefs.server.base_url, url);
    EXPECT_EQ(prefs.server.support_email, email);
    EXPECT_EQ(prefs.server.base_port, 8443);
    prefs.volume = 55;
    ASSERT_TRUE(prefs.Save());
  }
}

TEST_F(ServerSettingsTest, AConfiguredAddressNamesTheDocumentationAndNoTextHoldsTheSecrets) {
  EnsureApplication();
  const QByteArray saved_xdg = qgetenv("XDG_DATA_HOME");
  // Makes JobManager find the file of this test instead of the user's own settings; the old value
  // is put back at the end.
  qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
  WriteIni(Group("https://reports.example.org/app/", {}, key_, iv_));
  {
    JobManager manager(true, QString());
    EXPECT_TRUE(manager.server_api_.configured());
    EXPECT_EQ(Constants::documentation_url, "https://reports.example.org/app/documentation");
    EXPECT_TRUE(manager.messages_.GetMessage(Messages::kContributePrompt)
                    .endsWith(" see reports.example.org/app/documentation"))
        << manager.messages_.GetMessage(Messages::kContributePrompt).toStdString();
    EXPECT_TRUE(
        manager.messages_.GetMessage(Messages::kServerResponseError).contains("help@example.org"));
    // Tries each number from 0 to 51 instead of a list of names; GetMessage throws for a number
    // that has no message, and the loop goes on.
    for (int code = 0; code <= 51; ++code) {
      QString text;
      try {
        text = manager.messages_.GetMessage(static_cast<Messages::Message>(code));
      } catch (const std::out_of_range&) {
        continue;  // a number without a message
      }
      EXPECT_FALSE(text.contains(key_, Qt::CaseInsensitive)) << code;
      EXPECT_FALSE(text.contains(iv_, Qt::CaseInsensitive)) << code;
    }
  }
  // Without a usable server the addresses are empty again.
  WriteIni(Group("http://reports.example.org/", {}, key_, iv_));
  {
    // Constants outlives the first manager, so a second one with a refused address must clear what
    // the first one set. The address is refused because it is plain http to another host.
    JobManager manager(true, QString());
    EXPECT_FALSE(manager.server_api_.configured());
    EXPECT_TRUE(Constants::documentation_url.isEmpty());
    EXPECT_TRUE(Constants::base_url.isEmpty());
  }
  qputenv("XDG_DATA_HOME", saved_xdg);
}

}  // namespace
