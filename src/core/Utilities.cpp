/*
 * Helpers that keep no state between calls: percentiles of a matrix, text splitting, vertex
 * interpolation, key lookup, and readers of Linux system files. PercentileValue leans on
 * SelectRank, which leaves the values partly ordered so that a second percentile searches only one
 * side of the first. Each system reader opens its file and passes the bytes to a separate parser,
 * which can therefore run on any text.
 */
#include "Utilities.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <limits>

#include "Check.h"
#include "Keyboard.h"

namespace {

// Rank of the fraction-f order statistic among n values: trunc(n * f), computed in double.
// f < 1 keeps it below n.
size_t RankOf(size_t n, double f) {
  // For n = 10 and f = 0.25 this is 2.5 cut to rank 2, the third smallest value.
  const double r = std::trunc(static_cast<double>(n) * f);
  // The negated test also catches NaN, which, like a negative number, must not reach the
  // conversion to size_t.
  if (!(r > 0.0))
    return 0;
  return std::min(static_cast<size_t>(r), n - 1);
}

// The value of ascending rank RankOf(n, f) among values[begin, end); the range is partially
// ordered around it afterwards. An order statistic does not depend on the order values arrive
// in, so this gives the same value as tracking it with two heaps value by value.
float SelectRank(std::vector<float>& values, size_t begin, size_t end, double f, size_t* rank) {
  *rank = begin + RankOf(end - begin, f);
  std::nth_element(values.begin() + begin, values.begin() + *rank, values.begin() + end);
  return values[*rank];
}

}  // namespace

// Looks at every row_step-th row and col_step-th column only. The p2 percentile is stored when p2
// is not 0 and second is not null. With no values, as when gather_none is set, the results are 0.
float PercentileValue(const std::vector<std::vector<float>>& matrix, int rows, int cols, float p,
                      int row_step, int col_step, float p2, float* second, bool gather_none) {
  IVC_CHECK(row_step >= 1 && col_step >= 1);
  IVC_CHECK(rows <= 0 || static_cast<size_t>(rows) <= matrix.size());
  std::vector<float> values;
  if (!gather_none && rows > 0 && cols > 0) {
    // Division rounded up counts the visited positions: 10 columns in steps of 4 visit 0, 4 and 8,
    // and (10 + 3) / 4 = 3.
    values.reserve(static_cast<size_t>((rows + row_step - 1) / row_step) *
                   static_cast<size_t>((cols + col_step - 1) / col_step));
    for (int r = 0; r < rows; r += row_step) {
      const std::vector<float>& row = matrix[r];
      IVC_CHECK(static_cast<size_t>(cols) <= row.size());
      for (int c = 0; c < cols; c += col_step)
        values.push_back(row[c]);
    }
  }
  if (values.empty()) {
    if (p2 != 0.0f && second)
      *second = 0.0f;
    return 0.0f;
  }

  const double f = 0.01 * static_cast<double>(p);
  size_t rank = 0;
  const float result = SelectRank(values, 0, values.size(), f, &rank);
  if (p2 != 0.0f && second) {
    size_t begin, end;
    double f2;
    // The first selection left nothing smaller than the result above rank, so a higher percentile
    // is sought there alone, with its fraction rescaled to that part: p = 80 and p2 = 90 give 0.1
    // / 0.2 = 0.5, the middle of the upper fifth.
    if (p2 > p) {
      begin = rank + 1;
      end = values.size();
      f2 = (static_cast<double>(p2) - p) * 0.01 / (1.0 - 0.01 * static_cast<double>(p));
    } else {
      // The lower part includes the result itself. With p2 equal to p the fraction is 1, which
      // RankOf limits to the last place, so the same value comes back.
      begin = 0;
      end = rank + 1;
      f2 = static_cast<double>(p2) / static_cast<double>(p);
    }
    // When rank is already the last place the upper part is empty, and second takes the first
    // result.
    size_t unused;
    *second = begin < end ? SelectRank(values, begin, end, f2, &unused) : result;
  }
  return result;
}

// Turns "moon_light" into "Moon Light". One-letter words stay as they are, and empty parts are
// kept so that repeated spaces survive.
QString FormatTitle(QString title) {
  title.replace(QLatin1Char('_'), QLatin1Char(' '));
  const QStringList parts = title.split(QLatin1Char(' '), Qt::KeepEmptyParts);
  QString result;
  for (int i = 0; i < parts.size(); ++i) {
    if (i > 0)
      result += QLatin1Char(' ');
    const QString& part = parts[i];
    if (part.size() >= 2)
      result += part.at(0).toUpper() + part.mid(1);
    else
      result += part;
  }
  return result;
}

// "\r\n" becomes two newlines, and skipping empty parts removes the extra one; blank lines of the
// text disappear with it.
QStringList SplitLines(QString text) {
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::string FirstLine(const std::string& text) {
  const QStringList lines = SplitLines(QString::fromUtf8(text.data(), int(text.size())));
  if (lines.isEmpty())
    return text;
  return lines.first().trimmed().toUtf8().toStdString();
}

std::string LastLine(const std::string& text) {
  const QStringList lines = SplitLines(QString::fromUtf8(text.data(), int(text.size())));
  if (lines.isEmpty())
    return text;
  return lines.last().trimmed().toUtf8().toStdString();
}

QByteArray read_file(QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  return file.readAll();
}

// A difference equal to the tolerance still counts as equal, and so does a NaN difference, since
// it never compares greater.
bool float_equals(float a, float b, float tolerance) {
  return !(std::fabs(a - b) > tolerance);
}

bool float_equals(double a, double b, double tolerance) {
  return !(std::fabs(a - b) > tolerance);
}

QString get_data_folder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Unlike fmod, the remainder follows the sign of b: for -1 and 12 the quotient is -1 and the
// result 11. The product is taken in double, where two floats multiply without rounding.
float floor_mod(float a, float b) {
  const float quotient = std::floor(a / b);
  return static_cast<float>(static_cast<double>(a) -
                            static_cast<double>(b) * static_cast<double>(quotient));
}

// Fits y = a x^2 + k1 x + k0 through three points at any spacing and returns its vertex, a minimum
// if a is positive. Points (0, 0), (1, 3), (3, 3) give a = -1, k1 = 4, k0 = 0 and the vertex (2,
// 4). If two x values coincide or the points lie on a line, the middle point is returned.
void parabola_interpolation(double x1, double y1, double x2, double y2, double x3, double y3,
                            double* peak_x, double* peak_y) {
  const double d = (x1 - x3) * (x1 - x2) * (x2 - x3);
  if (d == 0.0) {
    *peak_x = x2;
    *peak_y = y2;
    return;
  }
  const double a = (x3 * y2 + (x2 - x3) * y1 - y3 * x2 + (y3 - y2) * x1) / d;
  if (a == 0.0) {
    *peak_x = x2;
    *peak_y = y2;
    return;
  }
  const double k1 =
      ((x1 * x1 - x3 * x3) * y2 + (x3 * x3 - x2 * x2) * y1 + (x2 * x2 - x1 * x1) * y3) / d;
  const double k0 = ((x3 * x3 * x1 - x3 * x1 * x1) * y2 + (x2 * x2 * x3 - x3 * x3 * x2) * y1 +
                     (x1 * x1 * x2 - x2 * x2 * x1) * y3) /
                    d;
  *peak_x = -k1 / (2.0 * a);
  *peak_y = k0 - k1 * k1 / (4.0 * a);
}

// The shorter form for x2 midway between x1 and x3. At x = 0, 1, 2 with y = 2, 4, 3, q is 1 / 6
// and the vertex lies near (1.167, 4.042).
void parabola_interpolation_even(double x1, double y1, double x2, double y2, double x3, double y3,
                                 double* peak_x, double* peak_y) {
  const double denominator = 2.0 * (2.0 * y2 - y1 - y3);
  if (denominator == 0.0) {
    // A straight line has no vertex; dividing would give an infinite or NaN position.
    *peak_x = x2;
    *peak_y = y2;
    return;
  }
  const double q = (y3 - y1) / denominator;
  *peak_x = x2 + 0.5 * (x3 - x1) * q;
  *peak_y = y2 + 0.25 * (y3 - y1) * q;
}

int ClosestPianoKey(double frequency_hz) {
  double distance = std::fabs(frequency_hz - Keyboard::key_freqs_[0]);
  for (int k = 1; k < Keyboard::kKeyCount; ++k) {
    const double next = std::fabs(frequency_hz - Keyboard::key_freqs_[k]);
    // Relies on key frequencies in ascending order: the distance shrinks up to the nearest key, so
    // the first growth ends the search. A tie moves on to the higher key.
    if (next > distance)
      return k - 1;
    distance = next;
  }
  return Keyboard::kKeyCount - 1;
}

double elapsed_seconds(long long start_ms) {
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch() - start_ms) * 0.001;
}

// Both fields must be found, or the outputs stay untouched; -1 marks one not yet seen. Either
// pointer may be null.
bool ParseMemInfo(const QByteArray& meminfo, int* available_mb, int* total_mb) {
  long long available_kb = -1;
  long long total_kb = -1;
  for (const QByteArray& line : meminfo.split('\n')) {
    const int colon = line.indexOf(':');
    if (colon < 0)
      continue;
    const QByteArray key = line.left(colon).trimmed();
    if (key != "MemAvailable" && key != "MemTotal")
      continue;
    QByteArray value = line.mid(colon + 1).trimmed();
    if (value.endsWith("kB"))
      value.chop(2);
    bool ok = false;
    const long long kb = value.trimmed().toLongLong(&ok);
    if (!ok || kb < 0)
      continue;
    (key == "MemAvailable" ? available_kb : total_kb) = kb;
  }
  if (available_kb < 0 || total_kb < 0)
    return false;
  // Figures beyond the int range are held at its maximum instead of overflowing in the cast.
  const long long kMax = std::numeric_limits<int>::max();
  if (available_mb)
    *available_mb = static_cast<int>(std::min(available_kb / 1024, kMax));
  if (total_mb)
    *total_mb = static_cast<int>(std::min(total_kb / 1024, kMax));
  return true;
}

bool MemoryStats(int* available_for_prompt_mb, int* available_mb, int* total_mb) {
  // /proc files report a size of 0, so read until the end rather than by size.
  QFile file(QStringLiteral("/proc/meminfo"));
  if (!file.open(QIODevice::ReadOnly))
    return false;
  int available = 0;
  int total = 0;
  if (!ParseMemInfo(file.readAll(), &available, &total))
    return false;
  if (available_for_prompt_mb)
    *available_for_prompt_mb = available;
  if (available_mb)
    *available_mb = available;
  if (total_mb)
    *total_mb = total;
  return true;
}

QString ParseOsReleaseField(const QByteArray& os_release, const QString& field) {
  // The "=" belongs to the prefix so that VERSION does not match a VERSION_ID line.
  const QByteArray prefix = field.toUtf8() + '=';
  for (const QByteArray& raw : os_release.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (!line.startsWith(prefix))
      continue;
    QByteArray value = line.mid(prefix.size());
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      const char quote = value.front();
      value = value.mid(1, value.size() - 2);
      if (quote == '"') {
        // Inside double quotes a backslash escapes the next character.
        QByteArray unescaped;
        for (int i = 0; i < value.size(); ++i) {
          // Stepping over the backslash copies the character after it literally; a backslash at
          // the very end has nothing to escape and is kept.
          if (value[i] == '\\' && i + 1 < value.size())
            ++i;
          unescaped += value[i];
        }
        value = unescaped;
      }
    }
    return QString::fromUtf8(value);
  }
  return QString();
}

QString OsReleaseField(const QString& field) {
  QFile file(QStringLiteral("/etc/os-release"));
  // The file under /etc takes precedence, and the one under /usr/lib is read only when that cannot
  // be opened.
  if (!file.open(QIODevice::ReadOnly)) {
    file.setFileName(QStringLiteral("/usr/lib/os-release"));
    if (!file.open(QIODevice::ReadOnly))
      return QString();
  }
  return ParseOsReleaseField(file.readAll(), field);
}

// Takes file paths, not folders: the last component is dropped and missing parents are created
// too. A failure is not reported here, so callers notice it when they open the file.
void EnsureFoldersExist(const std::vector<QString>& file_paths) {
  for (const QString& path : file_paths) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists())
      QDir().mkpath(folder);
  }
}
