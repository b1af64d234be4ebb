#include "JobProcessor.h"

#include <QDateTime>
#include <new>

#include "Audio.h"
#include "Paths.h"
#include "Preferences.h"
#include "RunInBackground.h"
#include "TranscriptionJob.h"
#include "Utilities.h"

JobProcessor::JobProcessor(const Preferences& preferences, const Messages& messages,
                           const Paths& paths)
    : messages_(messages), preferences_(preferences), paths_(paths) {}

void JobProcessor::StartJob(std::shared_ptr<TranscriptionJob> job) {
  emit StartedJob(job);
  // With notes, the first four phases make the first half of the job and note finding the
  // second; without, note finding weighs nothing.
  const bool audio_with_notes = !job->IsMidiInput() && !job->IsIcdtInput() && job->find_notes_;
  const double s = audio_with_notes ? 0.5 : 1.0;
  task_weights_ = {{JobTasks::kLoadAudio, 0.08 * s},
                   {JobTasks::kPreprocess, 0.23 * s},
                   {JobTasks::kPreview, 0.15 * s},
                   {JobTasks::kLeftChannel, 0.54 * s},
                   {JobTasks::kFindNotes, 1.0 - s}};
}

double JobProcessor::JobFraction(JobTasks::Tasks task, int current, int max) const {
  double fraction = 0.0;
  for (const auto& entry : task_weights_) {
    if (entry.first == task) {
      if (max > 0)
        fraction += static_cast<double>(current) / max * entry.second;
      return fraction;
    }
    fraction += entry.second;
  }
  return fraction;
}

void JobProcessor::CalculateProgress(TranscriptionJob* job, JobTasks::Tasks task, int current,
                                     int max) {
  emit ProgressUpdate(job, task, current, max, JobFraction(task, current, max));
}

void JobProcessor::ProcessJob(std::shared_ptr<TranscriptionJob> job) {
  try {
    RunSteps(job);
  } catch (const std::bad_alloc&) {
    // The message goes first: in a headless run the cancellation ends the run, and the
    // message must be printed before that.
    emit Message(Messages::kOutOfMemory);
    job->Cancel();
  }
}

void JobProcessor::RunSteps(const std::shared_ptr<TranscriptionJob>& job) {
  job->start_ms_ = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  EnsureFoldersExist(job->SaveFilenames());
  StartJob(job);
  if (job->IsIcdtInput()) {
    RefuseUnbuiltStage(job.get(), QStringLiteral("reading data files"));
    return;
  }
  if (job->IsMidiInput()) {
    RefuseUnbuiltStage(job.get(), QStringLiteral("reading MIDI files"));
    return;
  }
  if (!LoadAudio(job))
    return;
  emit AudioReady(job);
  AnalyseAndSave(job);
}

bool JobProcessor::LoadAudio(const std::shared_ptr<TranscriptionJob>& job) {
  emit LogStep(QStringLiteral("Loading audio"));
  Audio audio(job.get());
  // Direct, so the decoder's messages are on their way to the job manager before the
  // cancellation that follows them: a headless run quits on that cancellation and must have
  // printed them first. (Queued here, they would wait until ProcessJob returns.)
  connect(&audio, &Audio::Message, this, &JobProcessor::Message, Qt::DirectConnection);
  emit ProgressUpdate(job.get(), JobTasks::kLoadAudio, 0, 0,
                      JobFraction(JobTasks::kLoadAudio, 0, 0));
  RunInBackground(&audio);
  return !job->cancelled_;
}

void JobProcessor::AnalyseAndSave(const std::shared_ptr<TranscriptionJob>& job) {
  RefuseUnbuiltStage(job.get(),
                     QStringLiteral("beat detection, note finding and the output files"));
}

void JobProcessor::RefuseUnbuiltStage(TranscriptionJob* job, const QString& what) {
  emit Message(Messages::kGenericMessage,
               QStringLiteral("Not built yet in this version: %1. Only the audio length (-l) "
                              "can be computed so far.")
                   .arg(what));
  job->Cancel();
}
