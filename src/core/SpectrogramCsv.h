#pragma once

#include <QString>
#include <functional>
#include <memory>

class QSaveFile;
class TranscriptionJob;

// The spectrogram CSV file of a job's main spectrogram: line 1 the bin frequencies in Hz, line 2
// the frame times in seconds, then one line per frame of its bin amplitudes; values as
// QString::number(v, 'g', 6), separated by ",", every line ending in "\n". Shared by the
// pipeline's outputs and the window's Save As, which report a failure each in their own way.
namespace spectrogram_csv {

// Writes value as QString::number(value, 'g', 6) does, without a terminating zero, and returns
// the end: six significant digits rounded from the exact value (an exact half away from zero),
// trailing zeros dropped, "e+XX" form below 1e-4 and from 1e6; "0" for either zero, "nan".
// At most 16 characters.
char* FormatNumber(double value, char* out);

// The file name written for a path: ".csv" appended unless it ends so in any case.
QString FileName(const QString& path);

// Called once when the file could not be written, with the file name and a line for the log.
using FailureReport = std::function<void(const QString& file_name, const QString& log_line)>;

// Writes the job's main spectrogram to FileName(job.spectrogram_csv_filename_), creating its
// folder, through a QSaveFile, so that a failure leaves an earlier file whole. False on failure,
// after `failed` was called.
bool Write(const TranscriptionJob& job, const FailureReport& failed);

// The same file written ahead of its turn among a job's outputs, while other stages still run:
// Prepare writes the temporary file (on any thread), Commit makes it the file at its turn and
// reports a failure of either then. Destroyed without Commit, it leaves no file.
class PendingFile {
 public:
  // path: the job's spectrogram_csv_filename_.
  explicit PendingFile(const QString& path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the folder and writes the job's main spectrogram, which must not change until this
  // returns. Running out of memory goes on to the caller as std::bad_alloc.
  void Prepare(const TranscriptionJob& job);
  // True when the file is in place; false after `failed` was called. Needs Prepare first.
  bool Commit(const FailureReport& failed);

 private:
  QString path_;
  QString file_name_;
  std::unique_ptr<QSaveFile> file_;
  QString failure_;  // the log line of a failed open or write, or empty
};

}  // namespace spectrogram_csv
