#include "SpectrogramCsv.h"

#include <QSaveFile>
#include <QTextStream>

#include "Spectrogram.h"
#include "TranscriptionJob.h"
#include "Utilities.h"

namespace spectrogram_csv {

QString FileName(const QString& path) {
  if (path.toLower().endsWith(QStringLiteral(".csv")))
    return path;
  return path + QStringLiteral(".csv");
}

bool Write(const TranscriptionJob& job, const FailureReport& failed) {
  EnsureFoldersExist({job.spectrogram_csv_filename_});
  const QString file_name = FileName(job.spectrogram_csv_filename_);
  QSaveFile file(file_name);
  if (!file.open(QIODevice::WriteOnly)) {
    failed(file_name, QStringLiteral("Failed to open spectrogram file"));
    return false;
  }
  const Spectrogram& s = job.spectrogram_;
  QTextStream out(&file);
  auto line = [&out](int count, auto value) {
    for (int i = 0; i < count; ++i) {
      if (i > 0)
        out << ',';
      out << QString::number(value(i), 'g', 6);
    }
    out << '\n';
  };
  line(s.frequency_count_, [&s](int bin) { return s.frequencies_[bin]; });
  line(s.time_count_, [&s](int frame) { return s.times_[frame]; });
  for (int t = 0; t < s.time_count_; ++t)
    line(s.frequency_count_,
         [&s, t](int bin) { return static_cast<double>(s.amplitudes_[bin][t]); });
  out.flush();
  // A full disk shows in the stream or the commit; either way the earlier file stays whole.
  if (out.status() != QTextStream::Ok || !file.commit()) {
    failed(file_name, QStringLiteral("Failed to write spectrogram file"));
    return false;
  }
  return true;
}

}  // namespace spectrogram_csv
