#include "SpectrogramCsv.h"

#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "RunMultithread.h"
#include "Spectrogram.h"
#include "TranscriptionJob.h"
#include "Utilities.h"

namespace spectrogram_csv {

namespace {

// Frames formatted by one work item, and work items per thread in one round: a round's text is
// written before the next is made, so the text in memory stays a few megabytes at most.
constexpr int kFramesPerItem = 64;
constexpr int kItemsPerThread = 4;

// True when |value| is exactly (digits + 0.5) x 10^exponent: the one case where rounding to six
// digits can go either way, for an integer `digits` of six digits.
bool IsExactHalfAbove(double magnitude, int64_t digits, int exponent) {
  const int64_t odd = 2 * digits + 1;  // the value is odd / 2 x 10^exponent
  if (exponent >= 0) {
    if (exponent > 18)
      return false;
    int64_t m = odd;
    for (int i = 0; i < exponent; ++i)
      m *= 5;  // odd x 5^exponent < 2e6 x 5^18 < 2^63
    const double scaled = std::ldexp(magnitude, 1 - exponent);  // value / 2^(exponent - 1)
    return scaled < 9.2e18 && scaled == std::floor(scaled) && static_cast<int64_t>(scaled) == m;
  }
  // odd / (2^(1 - exponent) x 5^-exponent) is a binary fraction only when 5^-exponent divides odd.
  int64_t five_power = 1;
  for (int i = 0; i < -exponent; ++i) {
    five_power *= 5;
    if (five_power > odd)
      return false;
  }
  if (odd % five_power != 0)
    return false;
  return magnitude == std::ldexp(static_cast<double>(odd / five_power), exponent - 1);
}

// The six digits and decimal exponent of a positive value that a float holds exactly, from
// 1e-9 up to 1e6 (every amplitude of a real spectrogram), by exact integer arithmetic: the
// value times 10^(5 - exponent) is m x 5^j x 2^shift, rounded by its remainder. False outside.
bool SixDigitsOfFloat(double magnitude, int64_t* digits, int* exponent) {
  static constexpr double kPowers[] = {1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2,
                                       1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6};
  if (!(magnitude >= 1e-9 && magnitude < 1e6) ||
      static_cast<double>(static_cast<float>(magnitude)) != magnitude)
    return false;
  int e = 0;
  while (e < 14 && magnitude >= kPowers[e + 1])
    ++e;
  int binary_exponent = 0;
  const double fraction = std::frexp(magnitude, &binary_exponent);
  const int64_t mantissa = static_cast<int64_t>(std::ldexp(fraction, 24));  // exact: a float
  binary_exponent -= 24;
  const int decimal = e - 9;  // 10^decimal <= magnitude < 10^(decimal + 1)
  const int j = 5 - decimal;  // 0 .. 14: m x 2^binary_exponent x 10^j
  int64_t scaled = mantissa;
  for (int i = 0; i < j; ++i)
    scaled *= 5;  // below 2^24 x 5^14 < 2^57
  const int shift = -(binary_exponent + j);
  int64_t d;
  if (shift <= 0) {
    d = scaled << -shift;  // an integer already: below 10^6 by the choice of decimal
  } else if (shift >= 62) {
    return false;
  } else {
    d = scaled >> shift;
    const int64_t remainder = scaled - (d << shift);
    const int64_t half = int64_t{1} << (shift - 1);
    if (remainder >= half)  // an exact half goes up, away from zero
      ++d;
  }
  int exp10 = decimal;
  if (d == 1000000) {
    d = 100000;
    ++exp10;
  }
  *digits = d;
  *exponent = exp10;
  return d >= 100000 && d <= 999999;
}

}  // namespace

char* FormatNumber(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  if (value == 0) {  // -0 too
    *out = '0';
    return out + 1;
  }
  if (std::isinf(value)) {
    const char* text = value < 0 ? "-inf" : "inf";
    const size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
  }
  int64_t digits = 0;
  int exponent = 0;
  if (!SixDigitsOfFloat(std::fabs(value), &digits, &exponent)) {
    // Six significant digits, rounded from the exact binary value; the library rounds an exact
    // half to even, the file's format rounds it away from zero.
    char scientific[32];
    const auto result = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                                      std::chars_format::scientific, 5);
    digits = scientific[0] - '0';
    for (int i = 2; i < 7; ++i)
      digits = digits * 10 + (scientific[i] - '0');
    std::from_chars(scientific[8] == '+' ? scientific + 9 : scientific + 8, result.ptr, exponent);
    if (digits % 2 == 0 && IsExactHalfAbove(std::fabs(value), digits, exponent - 5)) {
      if (++digits == 1000000) {
        digits = 100000;
        ++exponent;
      }
    }
  }
  char d[6];
  for (int i = 5; i >= 0; --i, digits /= 10)
    d[i] = static_cast<char>('0' + digits % 10);
  int significant = 6;  // trailing zeros are dropped in both forms
  while (significant > 1 && d[significant - 1] == '0')
    --significant;
  char* p = out;
  if (value < 0)
    *p++ = '-';
  if (exponent < -4 || exponent >= 6) {
    *p++ = d[0];
    if (significant > 1) {
      *p++ = '.';
      std::memcpy(p, d + 1, significant - 1);
      p += significant - 1;
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude >= 100)
      *p++ = static_cast<char>('0' + magnitude / 100);
    *p++ = static_cast<char>('0' + magnitude / 10 % 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
  } else if (exponent < 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -exponent - 1; ++i)
      *p++ = '0';
    std::memcpy(p, d, significant);
    p += significant;
  } else {
    std::memcpy(p, d, exponent + 1);
    p += exponent + 1;
    if (significant > exponent + 1) {
      *p++ = '.';
      std::memcpy(p, d + exponent + 1, significant - exponent - 1);
      p += significant - exponent - 1;
    }
  }
  return p;
}

QString FileName(const QString& path) {
  if (path.toLower().endsWith(QStringLiteral(".csv")))
    return path;
  return path + QStringLiteral(".csv");
}

namespace {

template <typename Value>
void AppendLine(int count, Value value, std::string* text) {
  char number[32];
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      text->push_back(',');
    text->append(number, FormatNumber(value(i), number));
  }
  text->push_back('\n');
}

// The frame lines, formatted in parallel a round at a time and written in order. False when the
// file refused a write; running out of memory goes on to the caller as std::bad_alloc.
bool WriteFrames(const Spectrogram& s, int thread_count, QSaveFile* file) {
  const int items = (s.time_count_ + kFramesPerItem - 1) / kFramesPerItem;
  const int per_round = std::max(1, thread_count) * kItemsPerThread;
  std::vector<std::string> texts(per_round);
  for (int first = 0; first < items; first += per_round) {
    const int count = std::min(per_round, items - first);
    RunMultithread runner(count, std::max(1, thread_count), [&](int index, int) {
      std::string& text = texts[index];
      text.clear();
      const int begin = (first + index) * kFramesPerItem;
      const int end = std::min(s.time_count_, begin + kFramesPerItem);
      for (int t = begin; t < end; ++t)
        AppendLine(
            s.frequency_count_,
            [&s, t](int bin) { return static_cast<double>(s.amplitudes_[bin][t]); }, &text);
    });
    runner.blockSignals(true);
    runner.Run();
    if (runner.ran_out_of_memory())
      throw std::bad_alloc();
    for (int i = 0; i < count; ++i)
      if (file->write(texts[i].data(), static_cast<qint64>(texts[i].size())) !=
          static_cast<qint64>(texts[i].size()))
        return false;
  }
  return true;
}

}  // namespace

bool Write(const TranscriptionJob& job, const FailureReport& failed) {
  PendingFile file(job.spectrogram_csv_filename_);
  file.Prepare(job);
  return file.Commit(failed);
}

// The file object is made on the thread that commits it, whichever thread writes it.
PendingFile::PendingFile(const QString& path)
    : path_(path), file_name_(FileName(path)), file_(std::make_unique<QSaveFile>(file_name_)) {}

PendingFile::~PendingFile() = default;

void PendingFile::Prepare(const TranscriptionJob& job) {
  EnsureFoldersExist({path_});
  if (!file_->open(QIODevice::WriteOnly)) {
    failure_ = QStringLiteral("Failed to open spectrogram file");
    return;
  }
  const Spectrogram& s = job.spectrogram_;
  std::string axes;
  AppendLine(
      s.frequency_count_, [&s](int bin) { return s.frequencies_[bin]; }, &axes);
  AppendLine(
      s.time_count_, [&s](int frame) { return s.times_[frame]; }, &axes);
  const bool written = file_->write(axes.data(), static_cast<qint64>(axes.size())) ==
                           static_cast<qint64>(axes.size()) &&
                       WriteFrames(s, job.thread_count_, file_.get());
  if (!written)
    failure_ = QStringLiteral("Failed to write spectrogram file");
}

bool PendingFile::Commit(const FailureReport& failed) {
  // A full disk shows in a write or the commit; either way the earlier file stays whole.
  if (failure_.isEmpty() && !file_->commit())
    failure_ = QStringLiteral("Failed to write spectrogram file");
  if (failure_.isEmpty())
    return true;
  failed(file_name_, failure_);
  return false;
}

}  // namespace spectrogram_csv
