// The job manager's save calls for the window: each writer runs on the calling thread and every
// file that was not written is shown exactly once.
#include <functional>

#include "JobManager.h"
#include "SpectrogramCsv.h"
#include "TranscriptionJob.h"
#include "formats/MidiIo.h"
#include "formats/SheetMusic.h"
#include "icdt/Icdt.h"

namespace {

// Runs `write` with the writer's messages shown through the manager. A file that did not come
// is shown with message 24 and `path`, unless the writer has shown it already: some writers
// report their failed writes, none reports a cancelled job or a score without measures.
template <typename Writer>
bool ReportOnce(JobManager* manager, Writer* writer, const TranscriptionJob& job,
                const QString& path, const std::function<bool()>& write) {
  bool reported = false;
  QObject::connect(
      writer, &Writer::Message, manager,
      [manager, &reported](Messages::Message message, const QString& addition) {
        reported = reported || message == Messages::kFileWriteError;
        manager->Message(message, addition);
      },
      Qt::DirectConnection);
  const bool written = !job.cancelled_ && write();
  if (!written && !reported)
    manager->Message(Messages::kFileWriteError, path);
  return written;
}

}  // namespace

bool JobManager::SaveSheetMusic(bool open_when_done, TranscriptionJob* job, const QString& path) {
  SheetMusic sheet_music;
  const QString target = path.isEmpty() ? job->musicxml_filename_ : path;
  const bool written = ReportOnce(this, &sheet_music, *job, target,
                                  [&] { return sheet_music.SaveSheetMusic(job, target); });
  // Nothing new to show (or to open) when the file did not come.
  if (written)
    emit SheetMusicReady(open_when_done, job);
  return written;
}

bool JobManager::SaveIcdt(const TranscriptionJob& job) {
  Icdt icdt;
  return ReportOnce(this, &icdt, job, job.icdt_filename_, [&] { return icdt.Write(job); });
}

bool JobManager::SaveMidi(TranscriptionJob* job) {
  MidiIo midi;
  return ReportOnce(this, &midi, *job, job->midi_filename_, [&] { return midi.SaveMidiFile(job); });
}

bool JobManager::SaveSpectrogramCsv(const TranscriptionJob& job) {
  const QString file_name = spectrogram_csv::FileName(job.spectrogram_csv_filename_);
  if (job.cancelled_) {
    Message(Messages::kFileWriteError, file_name);
    return false;
  }
  return spectrogram_csv::Write(job, [this](const QString& name, const QString& log_line) {
    Message(Messages::kFileWriteError, name);
    LogStep(log_line);
  });
}
