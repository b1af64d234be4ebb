/*
 * Feeds SystemInfo from a table in place of the machine's files and checks the texts it makes of
 * them. TableSource counts the reads, which shows that each group of values is loaded once however
 * often its loader is called. Since a SystemInfo keeps what it has loaded, a test that wants a new
 * result builds a new one. Only the stored identifier goes through a real file, in a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "server/SystemInfo.h"

namespace {

// Files and the product name from a table, counting every read.
class TableSource : public SystemSource {
 public:
  QByteArray ReadFile(const QString& path) override {
    // Counted before the path is looked at, so reads of absent files and of the real folder count
    // too.
    ++reads[path];
    if (path.startsWith(data_dir))  // the stored identifier is a real file
      return SystemSource::ReadFile(path);
    // A file that is not in the table reads as empty.
    return files.contains(path) ? files.value(path) : QByteArray();
  }
  QString ProductName() override {
    ++reads["product"];
    return product;
  }

  QString data_dir = "/nowhere/";
  QMap<QString, QByteArray> files;
  QString product;
  // Indexing a QMap with an unknown key gives 0, so a source that was not read compares equal to
  // 0.
  QMap<QString, int> reads;
};

const QRegularExpression kIdForm("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$");
// 32 hex digits without dashes, the form of a systemd machine ID.
const char kMachineId[] = "0123456789abcdef0123456789abcdef";

TEST(SystemInfoTest, EachGroupReadsItsSourcesOnce) {
  auto source = std::make_shared<TableSource>();
  source->files["/etc/machine-id"] = QByteArray(kMachineId) + "\n";
  source->files["/proc/meminfo"] = "MemTotal:       16314916 kB\nMemFree: 1 kB\n";
  source->product = "Debian GNU/Linux 12 (bookworm)";
  SystemInfo info("/nowhere", source);

  info.LoadCoreInfo();
  info.LoadCoreInfo();
  EXPECT_EQ(source->reads["/etc/machine-id"], 1);
  EXPECT_EQ(source->reads["/proc/meminfo"], 1);
  // The core group must leave the product name alone; it belongs to the version group.
  EXPECT_EQ(source->reads["product"], 0);
  EXPECT_EQ(info.os_name_, "MAC");
  EXPECT_EQ(info.physical_memory_, "16706473984");  // 16314916 * 1024
  EXPECT_FALSE(info.cpu_architecture_.empty());
  EXPECT_TRUE(info.os_version_.empty());

  // After the core group, only the version is read.
  info.LoadVersionInfo();
  info.LoadVersionInfo();
  EXPECT_EQ(source->reads["product"], 1);
  EXPECT_EQ(source->reads["/etc/machine-id"], 1);
  EXPECT_EQ(source->reads["/proc/meminfo"], 1);
  EXPECT_EQ(info.os_version_, "Debian GNU/Linux 12 (bookworm)|||MAC");

  // The version loader alone loads both groups.
  auto fresh = std::make_shared<TableSource>();
  SystemInfo second("/nowhere", fresh);
  second.LoadVersionInfo();
  EXPECT_TRUE(second.core_loaded_);
  EXPECT_EQ(second.os_name_, "MAC");
  EXPECT_EQ(second.os_version_, "|||MAC");  // the system gave no name
  EXPECT_TRUE(second.physical_memory_.empty());
}

TEST(SystemInfoTest, MemoryTextIsMemTotalInBytesOrEmpty) {
  // The value is the kB figure times 1024: 2048 gives 2097152. A tab or a missing final newline
  // does no harm. Another unit, a minus sign, a number too large for 64 bits or a missing MemTotal
  // line gives an empty text, not 0 or a wrong figure.
  const struct {
    const char* meminfo;
    const char* expected;
  } cases[] = {
      {"MemTotal: 1 kB\n", "1024"},
      {"MemFree: 5 kB\nMemTotal:\t2048 kB", "2097152"},
      {"MemTotal: 12 MB\n", ""},
      {"MemTotal: -5 kB\n", ""},
      {"MemTotal: 99999999999999999999 kB\n", ""},
      {"MemAvailable: 5 kB\n", ""},
  };
  for (const auto& c : cases) {
    auto source = std::make_shared<TableSource>();
    source->files["/proc/meminfo"] = c.meminfo;
    SystemInfo info("/nowhere", source);
    info.LoadCoreInfo();
    EXPECT_EQ(info.physical_memory_, c.expected) << c.meminfo;
  }
}

TEST(SystemInfoTest, IdentifierIsAKeyedHashOfTheMachineIdNeverTheIdItself) {
  // Builds a new source and a new SystemInfo for each call, so that no earlier result is reused.
  const auto IdOf = [](const QMap<QString, QByteArray>& files) {
    auto source = std::make_shared<TableSource>();
    source->files = files;
    SystemInfo info("/nowhere", source);
    info.LoadCoreInfo();
    return QString::fromStdString(info.user_id_);
  };
  const QString id = IdOf({{"/etc/machine-id", QByteArray(kMachineId) + "\n"}});
  EXPECT_TRUE(kIdForm.match(id).hasMatch()) << id.toStdString();
  // The dashes must go first, because a machine ID without dashes could not be found in a text
  // that has them.
  const QString bare = QString(id).remove('-');
  EXPECT_FALSE(bare.contains(kMachineId, Qt::CaseInsensitive));
  EXPECT_FALSE(QString(kMachineId).contains(bare, Qt::CaseInsensitive));
  // Stable for the same id, different for another, and the second file stands in for the first.
  EXPECT_EQ(IdOf({{"/etc/machine-id", kMachineId}}), id);
  // The first ID was read with a newline after it and these without, so the equal results also
  // show that the newline does not enter the hash.
  EXPECT_EQ(IdOf({{"/var/lib/dbus/machine-id", kMachineId}}), id);
  EXPECT_NE(IdOf({{"/etc/machine-id", "fedcba9876543210fedcba9876543210"}}), id);

  // The machine's own identifier on this machine.
  SystemInfo real("/nowhere");
  real.LoadCoreInfo();
  const QString real_id = QString::fromStdString(real.user_id_);
  EXPECT_TRUE(kIdForm.match(real_id).hasMatch()) << real_id.toStdString();
  QFile machine_id("/etc/machine-id");
  // A machine without this file skips the comparison; the form of its identifier has been checked
  // by then.
  if (machine_id.open(QIODevice::ReadOnly)) {
    const QString raw = QString::fromLatin1(machine_id.readAll().trimmed());
    EXPECT_FALSE(QString(real_id).remove('-').contains(raw, Qt::CaseInsensitive));
  }
}

TEST(SystemInfoTest, WithoutAMachineIdAStoredIdentifierIsMadeOnceAndReused) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The table names no machine ID, and data_dir sends reads in the temporary folder to the disk.
  // Nothing but the file there links one call to the next.
  const auto Load = [&dir]() {
    auto source = std::make_shared<TableSource>();
    source->data_dir = dir.path();
    SystemInfo info(dir.path(), source);
    info.LoadCoreInfo();
    return QString::fromStdString(info.user_id_);
  };
  const QString first = Load();
  EXPECT_TRUE(kIdForm.match(first).hasMatch()) << first.toStdString();
  const QString stored = QDir(dir.path()).filePath(SystemInfo::kStoredIdName);
  // Masks out the owner's bits and Qt's bits for the current user; what is left would be a right
  // for group or others, or a right to execute.
  EXPECT_EQ(QFile::permissions(stored) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadUser | QFileDevice::WriteUser),
            0);
  EXPECT_EQ(Load(), first);

  // A damaged file is replaced by a new identifier.
  QFile file(stored);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not an identifier\n");
  // Closes the file so that the damaged text is on disk before Load reads it.
  file.close();
  const QString replaced = Load();
  EXPECT_TRUE(kIdForm.match(replaced).hasMatch());
  EXPECT_NE(replaced, first);
  // The new identifier must have been stored as well, or each start would make another one.
  EXPECT_EQ(Load(), replaced);
}

}  // namespace
