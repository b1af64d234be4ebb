#pragma once

#include <QCoreApplication>
#include <QKeySequence>
#include <QShortcut>
#include <memory>

#include "MainWindowTestSupport.h"
#include "SyntheticJob.h"
#include "core/TranscriptionJob.h"
#include "ui/FileQueueItem.h"
#include "ui_MainWindow.h"

// A window with a job in its editor, taken the way the job manager takes it: started, its
// spectrogram shown, its notes drawn and, unless asked otherwise, finished (editing allowed).
struct PanelFixture : WindowFixture {
  explicit PanelFixture(const QString& extra_preferences = QString())
      : WindowFixture(extra_preferences) {
    jm->StartupTasks();  // opens the log of the run
    w = Open();
    w->resize(1400, 900);
    w->show();
  }

  std::shared_ptr<TranscriptionJob> Load(const editor_test::JobSpec& spec = {},
                                         bool finish = true) {
    auto job = editor_test::MakeJob(spec);
    job->input_filename_ = QStringLiteral("/music/song.wav");
    job->audio_title_ = QStringLiteral("song");
    job->finished_ = false;
    auto* row = new FileQueueItem(job->input_filename_);
    w->ui_->file_queue_layout->addWidget(row);  // the window owns the row
    job->queue_item_ = row;
    w->StartedJob(job);
    if (job->spectrogram_loaded_)
      w->SpectrogramReady(true, true, &job->spectrogram_);
    w->NotesReady(job.get());
    if (finish) {
      job->finished_ = true;
      w->FinishedJob();
    }
    QCoreApplication::processEvents();
    return job;
  }

  // Runs the window's shortcut for the keys, as a key press would.
  void Shortcut(const QString& keys) {
    for (QShortcut* s : w->shortcuts_)
      if (s->key() == QKeySequence(keys))
        emit s->activated();
  }

  MainWindow* w = nullptr;
};
