#include "JobProcessor.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "Audio.h"
#include "Constants.h"
#include "Paths.h"
#include "Preferences.h"
#include "RunInBackground.h"
#include "RunMultithread.h"
#include "SpectrogramCsv.h"
#include "TranscriptionJob.h"
#include "Utilities.h"
#include "analysis/AutoFocusSpectrogram.h"
#include "analysis/DownbeatDetector.h"
#include "analysis/MusicAnalysis.h"
#include "analysis/Notes.h"
#include "analysis/TimeIndicator.h"
#include "formats/MidiIo.h"
#include "formats/SheetMusic.h"
#include "icdt/Icdt.h"
#include "nn/BeatNetWeights.h"
#include "nn/NetWeights.h"

namespace {

// The rate of decoded audio input, at which MIDI input is rendered too.
constexpr int kMidiRenderRate = 22050;

// Buffers from a quarter megabyte up are mapped for themselves and go back to the system when
// freed. Left to itself the allocator raises that threshold to the largest buffer freed so far,
// after which such buffers stay in the heap of the thread that freed them: every parallel stage
// would leave the working memory of each of its threads resident. Smaller blocks come from a
// heap per thread, up to eight per core; every stage starts new worker threads, and the memory
// their predecessors freed stays resident in heaps that the new ones may not be given. Half as
// many heaps as cores are shared by the threads, so what one stage freed serves the next.
void ReturnLargeBuffersToTheSystem() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, std::max(2, static_cast<int>(std::thread::hardware_concurrency()) / 2));
  });
#endif
}

// The job's mono mix is read only by the spectrograms and by the beat stage's first step, while
// the beat networks and note windows after them hold a long job's peak: the second of the two
// readers to finish lets it go, and it is mixed again from the channels, the same values, before
// the outputs and the window read it (or the spectrograms, when they come after the networks).
// Going out of scope mixes it again on any way out.
class MonoLoan {
 public:
  MonoLoan(TranscriptionJob* job, DownbeatDetector* detector) : job_(job), detector_(detector) {
    detector_->mono_read_ = [this] { Read(); };
  }
  ~MonoLoan() {
    detector_->mono_read_ = nullptr;
    try {
      Restore();
    } catch (const std::bad_alloc&) {  // only on the way out of a failed stage
      job_->mono_.clear();
    }
  }
  MonoLoan(const MonoLoan&) = delete;
  MonoLoan& operator=(const MonoLoan&) = delete;

  // From either reader's thread, once it no longer reads the mix.
  void Read() {
    if (readers_.fetch_sub(1, std::memory_order_acq_rel) != 1)
      return;
    std::vector<float>().swap(job_->mono_);
    released_ = true;
  }
  // Once the readers that let it go are joined or waited for; the next Read lets it go again.
  void Restore() {
    if (!released_)
      return;
    released_ = false;
    Audio::MixChannels(job_);
    readers_.store(1, std::memory_order_relaxed);
  }

 private:
  TranscriptionJob* job_;
  DownbeatDetector* detector_;
  std::atomic<int> readers_{2};
  bool released_ = false;
};

// A stage run on a thread of its own beside the caller's, its loops held to a share of the job's
// threads. Finish joins it and rethrows what escaped it on the caller's thread; going out of
// scope joins it on any way out, a failure of the caller's stages included, and drops that.
class SideStage {
 public:
  SideStage() = default;
  SideStage(ThreadBudget* share, std::function<void()> work, std::function<void()> after = {}) {
    Start(share, std::move(work), std::move(after));
  }
  ~SideStage() {
    if (thread_.joinable())
      thread_.join();
  }
  SideStage(const SideStage&) = delete;
  SideStage& operator=(const SideStage&) = delete;

  // `after` runs on the stage's thread once `work` has ended, however it ended.
  void Start(ThreadBudget* share, std::function<void()> work, std::function<void()> after = {}) {
    thread_ = std::thread([this, share, work = std::move(work), after = std::move(after)] {
      {
        ThreadBudget::Scope scope(share);
        try {
          work();
        } catch (...) {
          failure_ = std::current_exception();
        }
      }
      if (after)
        after();
    });
  }
  void Finish() {
    if (thread_.joinable())
      thread_.join();
    if (failure_)
      std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  std::thread thread_;
  std::exception_ptr failure_;
};

}  // namespace

JobProcessor::JobProcessor(const Preferences& preferences, const Messages& messages,
                           const Paths& paths)
    : messages_(messages),
      preferences_(preferences),
      paths_(paths),
      beat_weights_path_(BeatNetWeights::ResourcePath()) {
  ReturnLargeBuffersToTheSystem();
}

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
  // Sent under the lock: a report of one stage must not overtake the other's.
  std::lock_guard<std::mutex> lock(progress_mutex_);
  if (!beside_.running) {
    emit ProgressUpdate(job, task, current, max, JobFraction(task, current, max));
    return;
  }
  // The beat stage's share is counted apart: the others' fraction (which takes the beats as
  // done) less what the beat stage still has to do, never going back.
  if (task == JobTasks::kPreprocess) {
    if (max > 0)
      beside_.beats_done = std::max(beside_.beats_done, static_cast<double>(current) / max);
  } else {
    beside_.others = std::max(beside_.others, JobFraction(task, current, max));
  }
  const double beat_share =
      JobFraction(JobTasks::kPreprocess, 1, 1) - JobFraction(JobTasks::kPreprocess, 0, 0);
  beside_.reported =
      std::max(beside_.reported, beside_.others - beat_share * (1.0 - beside_.beats_done));
  emit ProgressUpdate(job, task, current, max, beside_.reported);
}

void JobProcessor::ProcessJob(std::shared_ptr<TranscriptionJob> job) {
  // Whatever escapes a stage ends this job, never the worker: the message goes first, because
  // in a headless run the cancellation ends the run and the message must be printed before that.
  try {
    RunSteps(job);
  } catch (const std::bad_alloc&) {
    emit Message(Messages::kOutOfMemory);
    job->Cancel();
  } catch (const std::exception& e) {
    emit Message(Messages::kGenericMessage,
                 QStringLiteral("Processing failed: %1. Cancelling job").arg(e.what()));
    job->Cancel();
  } catch (...) {
    emit Message(Messages::kGenericMessage, QStringLiteral("Processing failed. Cancelling job"));
    job->Cancel();
  }
  // Not put in place for a job that did not get to its outputs: the temporary file goes.
  pending_csv_.reset();
  pending_csv_job_ = nullptr;
}

void JobProcessor::RunSteps(const std::shared_ptr<TranscriptionJob>& job) {
  job->start_ms_ = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  EnsureFoldersExist(job->SaveFilenames());
  StartJob(job);
  if (job->IsIcdtInput()) {
    if (!LoadIcdt(job->input_filename_, job.get()))
      return;
    CompleteAlternateFile(job);
    return;
  }
  if (job->IsMidiInput()) {
    const bool loaded = LoadMidi(job.get());
    // A length request ends once the rendered region is known.
    if (job->print_audio_length_) {
      Audio::PrintLength(job.get());
      return;
    }
    if (!loaded)
      return;
    if (!CalculateBeats(job.get()))
      return;
    if (!CalculateSpectrogram(false, job.get()))
      return;
    MusicAnalysis analysis;
    analysis.Calculate(job.get());
    CompleteAlternateFile(job);
    return;
  }
  DownbeatDetector detector(beat_weights_path_);
  if (!LoadAudio(job, &detector))
    return;
  emit AudioReady(job);
  if (!AnalyseAudio(job.get(), &detector))
    return;
  job->beats_loaded_ = true;
  job->notes_loaded_ = true;
  emit NotesReady(job.get());
  SaveJobOutput(job);
  if (job->cancelled_)
    return;
  const bool finer_display = job->freq_resolution_ > Constants::kNeuralNetFrequenciesPerNote ||
                             job->time_step_ < Constants::kNeuralNetTimeStepMs;
  // The outputs are written by now: a cancellation here still finishes the job.
  if (job->find_notes_ && finer_display)
    CalculateSpectrogram(true, job.get());
  job->end_ms_ = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  job->finished_ = true;
  emit FinishedJob(job.get());
}

bool JobProcessor::LoadMidi(TranscriptionJob* job) {
  MidiIo midi;
  RelayMessages(&midi, job);
  return midi.LoadMidi(paths_.piano_key_prefix_, paths_.resource_folders_searched_, kMidiRenderRate,
                       job) &&
         !job->cancelled_;
}

bool JobProcessor::LoadIcdt(const QString& path, TranscriptionJob* job) {
  Icdt icdt;
  RelayMessages(&icdt, job);
  icdt.Read(path, job);
  // A length request needs nothing more than the file's region.
  if (job->print_audio_length_) {
    Audio::PrintLength(job);
    return false;
  }
  if (job->cancelled_)
    return false;
  // A file with beats needs no network at all; one without gets them from its audio, and only
  // then are the beat weights needed. A stage that ends cancelled ends the job here.
  if (job->beats_.empty() && !CalculateBeats(job))
    return false;
  if (!job->spectrogram_loaded_ && !CalculateSpectrogram(false, job))
    return false;
  job->current_file_path_ = path;
  emit LogStep(QStringLiteral("Read ICDT: version=%1, current_version=%2")
                   .arg(icdt.file_version())
                   .arg(icdt.current_version()));
  return true;
}

void JobProcessor::CompleteAlternateFile(const std::shared_ptr<TranscriptionJob>& job) {
  if (job->cancelled_)
    return;
  emit StartedJob(job);
  emit SpectrogramReady(true, true, &job->spectrogram_);
  job->beats_loaded_ = true;
  emit NotesReady(job.get());
  SaveJobOutput(job);
  if (job->cancelled_)
    return;
  job->end_ms_ = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  job->finished_ = true;
  emit FinishedJob(job.get());
}

template <typename Stage>
void JobProcessor::RelayMessages(Stage* stage, TranscriptionJob* job) {
  connect(
      stage, &Stage::Message, this,
      [this, job](Messages::Message message, const QString& additional) {
        StageMessage(job, message, additional);
      },
      Qt::DirectConnection);
}

void JobProcessor::StageMessage(TranscriptionJob* job, Messages::Message message,
                                const QString& additional) {
  emit Message(message, additional);
  if (message == Messages::kOutOfMemory)
    job->Cancel();
}

bool JobProcessor::LoadAudio(const std::shared_ptr<TranscriptionJob>& job,
                             DownbeatDetector* detector) {
  emit LogStep(QStringLiteral("Loading audio"));
  Audio audio(job.get());
  // Direct, so the decoder's messages are on their way to the job manager before the
  // cancellation that follows them: a headless run quits on that cancellation and must have
  // printed them first. (Queued here, they would wait until ProcessJob returns.)
  RelayMessages(&audio, job.get());
  emit ProgressUpdate(job.get(), JobTasks::kLoadAudio, 0, 0,
                      JobFraction(JobTasks::kLoadAudio, 0, 0));
  // With several threads this thread reads the beat weights meanwhile; the beat stage reports
  // what it found when it starts, as though it read them then.
  if (job->thread_count_ >= 2) {
    RunInBackground(&audio, [detector] {
      QString error;
      detector->ReadWeights(&error);
    });
  } else {
    RunInBackground(&audio);
  }
  return !job->cancelled_;
}

bool JobProcessor::AnalyseAudio(TranscriptionJob* job, DownbeatDetector* detector) {
  MonoLoan mono(job, detector);
  if (job->thread_count_ < 2) {
    if (!StartBeatStage(job, detector) || !DetectBeats(job, detector) ||
        !CalculateSpectrogram(false, job))
      return false;
    mono.Read();
    const bool notes = FindNotes(job);
    mono.Restore();
    return notes && KeyAndTempo(job);
  }
  // The beat stage reads only the audio and writes only the beats, which nothing before the
  // key and tempo reads: it runs beside the spectrograms, onsets and notes, the workers of both
  // sharing the job's threads. On short audio it keeps to half of them, and the onsets and note
  // windows to the rest until it is done, so that neither waits for the other's long items (a
  // window takes a few tenths of a second): the windows start as soon as the spectrograms are
  // there, the beats fill the threads that the windows' last round leaves, and either side
  // widens to all the threads once the other is done. On long audio the beat networks run
  // first, on all the threads, and the spectrograms, onsets and windows after them, beside the
  // beat tracker: a long job's peak is where its windows run, and the networks' sequences and
  // the beat features would add to it about 11 MB for every minute of audio, while filling the
  // windows' last round saves time only once.
  if (!StartBeatStage(job, detector))
    return false;
  const bool networks_first = NetworksFirst(*job);
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    beside_ = BesideProgress();
    beside_.running = true;
    beside_.others = JobFraction(JobTasks::kPreprocess, 1, 1);
  }
  struct BesideEnd {
    JobProcessor* processor;
    ~BesideEnd() {
      std::lock_guard<std::mutex> lock(processor->progress_mutex_);
      processor->beside_.running = false;
    }
  } beside_end{this};
  const int threads = job->thread_count_;
  const int beat_threads = networks_first ? threads : threads / 2;
  ThreadBudget budget(threads);
  ThreadBudget beat_share(beat_threads, &budget);
  ThreadBudget note_share(networks_first ? threads : threads - beat_threads, &budget);
  // Opened once the beat networks are done, or the beat stage ended otherwise.
  std::promise<void> networks_promise;
  std::future<void> networks_done = networks_promise.get_future();
  std::atomic<bool> networks_opened{false};
  const auto open_networks = [&] {
    if (!networks_opened.exchange(true))
      networks_promise.set_value();
  };
  if (networks_first) {
    detector->networks_done_ = open_networks;
    // The spectrograms read the mix only after the networks: it goes with the beat stream and
    // comes back for them.
    mono.Read();
  }
  bool beats = false;
  SideStage beat_stage(
      &beat_share, [&] { beats = DetectBeats(job, detector); },
      [&] {
        open_networks();
        if (!networks_first)
          note_share.Add(beat_threads);
      });
  bool others = false;
  {
    SideStage csv_stage;
    ThreadBudget::Scope scope(&budget);
    if (networks_first) {
      networks_done.wait();
      mono.Restore();
    }
    if (!job->cancelled_ && CalculateSpectrogram(false, job)) {
      mono.Read();
      // The spectrogram CSV reads only the main spectrogram, final by now: it is written beside
      // the notes too, in the beat stage's share, and put in place at its turn among the outputs.
      if (!job->spectrogram_csv_filename_.isEmpty()) {
        pending_csv_ =
            std::make_unique<spectrogram_csv::PendingFile>(job->spectrogram_csv_filename_);
        pending_csv_job_ = job;
        spectrogram_csv::PendingFile* csv = pending_csv_.get();
        csv_stage.Start(&beat_share, [csv, job] { csv->Prepare(*job); });
      }
      ThreadBudget::Scope notes(&note_share);
      others = FindNotes(job);
    }
    if (!networks_first)
      beat_share.Add(threads - beat_threads);
    csv_stage.Finish();
  }
  beat_stage.Finish();
  detector->networks_done_ = nullptr;
  mono.Restore();
  return beats && others && KeyAndTempo(job);
}

bool JobProcessor::NetworksFirst(const TranscriptionJob& job) const {
  return job.sample_rate_ > 0 &&
         static_cast<double>(job.mono_.size()) / job.sample_rate_ > networks_beside_longest_;
}

bool JobProcessor::StartBeatStage(TranscriptionJob* job, DownbeatDetector* detector) {
  emit LogStep(QStringLiteral("Detecting beats"));
  // Without usable weights the networks would only produce a meaningless beat grid. The file is
  // read once, here or ahead; the detector builds its networks from what it read.
  QString error;
  if (detector->ReadWeights(&error))
    return true;
  StageMessage(job, Messages::kGenericMessage, error);
  job->Cancel();
  return false;
}

bool JobProcessor::CalculateBeats(TranscriptionJob* job) {
  DownbeatDetector detector(beat_weights_path_);
  return StartBeatStage(job, &detector) && DetectBeats(job, &detector);
}

bool JobProcessor::DetectBeats(TranscriptionJob* job, DownbeatDetector* detector) {
  CalculateProgress(job, JobTasks::kPreprocess, 0, detector->progress_count_);
  RelayMessages(detector, job);
  connect(detector, &DownbeatDetector::ProgressUpdate, this, &JobProcessor::CalculateProgress,
          Qt::DirectConnection);
  detector->Calculate(job);
  if (job->cancelled_)
    return false;
  emit BeatsReady(job);
  return true;
}

bool JobProcessor::CalculateSpectrogram(bool recalculate, TranscriptionJob* job) {
  emit LogStep(QStringLiteral("Loading spectrograms"));
  AutoFocusSpectrogram spectrogram(messages_);
  connect(&spectrogram, &AutoFocusSpectrogram::ProgressUpdate, this,
          &JobProcessor::CalculateProgress, Qt::DirectConnection);
  connect(&spectrogram, &AutoFocusSpectrogram::SpectrogramReady, this,
          &JobProcessor::SpectrogramReady, Qt::DirectConnection);
  RelayMessages(&spectrogram, job);
  if (recalculate)
    spectrogram.Recalculate(job);
  else
    spectrogram.Calculate(job);
  return !job->cancelled_;
}

bool JobProcessor::FindNotes(TranscriptionJob* job) {
  emit LogStep(QStringLiteral("Loading time indicator"));
  TimeIndicator indicator;
  RelayMessages(&indicator, job);
  indicator.Calculate(job);
  if (job->cancelled_)
    return false;
  if (job->find_notes_) {
    emit LogStep(QStringLiteral("Loading notes"));
    // Weights that were never read or were damaged would score every window as noise.
    const NoteNetWeightsState weights = NoteNetWeightsStatus();
    if (!weights.loaded) {
      StageMessage(job, Messages::kGenericMessage, weights.error);
      job->Cancel();
      return false;
    }
    Notes notes;
    connect(&notes, &Notes::ProgressUpdate, this, &JobProcessor::CalculateProgress,
            Qt::DirectConnection);
    RelayMessages(&notes, job);
    notes.GetNotes(job);
  } else {
    indicator.RecalculateIndicatorTimes(job);
  }
  return !job->cancelled_;
}

bool JobProcessor::KeyAndTempo(TranscriptionJob* job) {
  MusicAnalysis analysis;
  analysis.Calculate(job);
  return !job->cancelled_;
}

void JobProcessor::SaveJobOutput(std::shared_ptr<TranscriptionJob> job) {
  // The score builder marks the job saved once its own file is written; an output after it that
  // fails must leave the job as unsaved as it was.
  const bool had_unsaved_changes = job->has_unsaved_changes_;
  bool all_written = true;
  if (!job->spectrogram_csv_filename_.isEmpty())
    all_written = ExportSpectrogramCsv(*job) && all_written;
  if (!job->musicxml_filename_.isEmpty()) {
    emit LogStep(QStringLiteral("Calculating sheet music"));
    emit ProgressUpdate(job.get(), JobTasks::kSaveFile, 0, 0, -1.0);
    SheetMusic sheet_music;
    bool reported = false;
    connect(
        &sheet_music, &SheetMusic::Message, this,
        [this, &reported](Messages::Message message, const QString& additional) {
          reported = true;
          emit Message(message, additional);
        },
        Qt::DirectConnection);
    const bool written = sheet_music.SaveSheetMusic(job.get(), QString());
    if (job->cancelled_)
      return;
    if (written) {
      emit SheetMusicReady(
          preferences_.open_sheet_music_after_processing && !job->from_command_line_, job.get());
    } else {
      // A score that could not be built (no measure) is as missing as one that could not be
      // written, and must not pass for a success; the writer reported a failed write itself.
      if (!reported)
        emit Message(Messages::kNoMeasures, job->musicxml_filename_);
      all_written = false;
    }
  }
  if (job->cancelled_)
    return;
  if (!job->icdt_filename_.isEmpty())
    all_written = SaveIcdt(*job) && all_written;
  if (!job->midi_filename_.isEmpty()) {
    MidiIo midi;
    RelayMessages(&midi, job.get());
    all_written = midi.SaveMidiFile(job.get()) && all_written;
  }
  if (!job->pdf_filename_.isEmpty()) {
    // Printed by a web view on the GUI thread. The wait ends when the PDF is written or has
    // failed, and for good when the job is cancelled or the program shuts down.
    job->mutex_.Arm();
    emit SavePdf(job);
    const bool completed = job->mutex_.Wait();
    if (job->cancelled_)
      return;
    all_written = completed && job->mutex_.written() && all_written;
  }
  // Only a job whose every output reached its file counts as saved.
  job->SetHasUnsavedChanges(all_written ? false : had_unsaved_changes);
}

bool JobProcessor::SaveIcdt(const TranscriptionJob& job) {
  if (job.cancelled_ || job.icdt_filename_.isEmpty())
    return true;
  Icdt icdt;  // not connected: the writer reports nothing of its own
  if (icdt.Write(job))
    return true;
  emit Message(Messages::kFileWriteError, job.icdt_filename_);
  return false;
}

bool JobProcessor::ExportSpectrogramCsv(const TranscriptionJob& job) {
  if (job.cancelled_ || job.spectrogram_csv_filename_.isEmpty())
    return true;
  const auto failed = [this](const QString& file_name, const QString& log_line) {
    emit Message(Messages::kFileWriteError, file_name);
    emit LogStep(log_line);
  };
  if (pending_csv_ && pending_csv_job_ == &job) {
    const std::unique_ptr<spectrogram_csv::PendingFile> pending = std::move(pending_csv_);
    pending_csv_job_ = nullptr;
    return pending->Commit(failed);
  }
  return spectrogram_csv::Write(job, failed);
}
