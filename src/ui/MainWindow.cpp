/*
 * Ties the job manager, the playback thread and the editor to the main form. A job's signals
 * arrive in turn as start, audio, spectrograms, notes, sheet music and end, and the slots that
 * take a job or spectrogram act on it only if it belongs to current_job_. Playback runs in its own
 * thread and is reached through queued signals alone, apart from the blocking call at shutdown.
 * Stored preferences are put into the widgets at start-up, and the window's own layout is written
 * back on closing.
 */
#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QProgressBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleFactory>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <new>

#include "FeedbackDialog.h"
#include "FileQueueItem.h"
#include "SliderValues.h"
#include "UiResources.h"
#include "WindowSeams.h"
#include "core/Constants.h"
#include "core/JobManager.h"
#include "core/Keyboard.h"
#include "core/PlaybackManager.h"
#include "core/RunLog.h"
#include "core/Spectrogram.h"
#include "core/TranscriptionJob.h"
#include "editor/DisplayManager.h"
#include "editor/PlotsGraphicsView.h"
#include "editor/SideGraphicsView.h"
#include "formats/Viewer.h"
#include "ui_MainWindow.h"

namespace {

// Lines that a caller of the program reads while it runs: each is flushed at once.
void PrintLine(const QString& line) {
  QTextStream out(stdout);
  out << line << Qt::endl;
}

void SetDarkPalette() {
  QPalette p;
  const QColor window(53, 53, 53);
  const QColor highlight(42, 130, 218);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Base, QColor(25, 25, 25));
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, Qt::white);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Link, highlight);
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::black);
  // These calls set one colour group only. They must follow the two-argument calls above, which
  // set the role in every group and would overwrite them.
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor("#525252"));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor("#525252"));
  QApplication::setPalette(p);
}

// Tasks without a case of their own are shown as loading audio.
Messages::Label TaskLabel(JobTasks::Tasks task) {
  switch (task) {
    case JobTasks::kPreprocess:
      return Messages::kPreprocessing;
    case JobTasks::kPreview:
      return Messages::kPreview;
    case JobTasks::kLeftChannel:
      return Messages::kLeftChannel;
    case JobTasks::kRightChannel:
      return Messages::kRightChannel;
    case JobTasks::kFindNotes:
      return Messages::kFindingNotes;
    case JobTasks::kSaveFile:
      return Messages::kSavingFile;
    case JobTasks::kCombinedChannels:
      return Messages::kCombinedChannels;
    default:
      return Messages::kLoadingAudio;
  }
}

// The notation program is started only when it names a program that can run: an absolute
// path to an executable regular file.
bool IsRunnableProgram(const QString& path) {
  const QFileInfo info(path);
  return !path.isEmpty() && info.isAbsolute() && info.isFile() && info.isExecutable();
}

}  // namespace

MainWindow::MainWindow(const QApplication& /*app*/, std::shared_ptr<JobManager> job_manager,
                       QWidget* parent)
    : QMainWindow(parent), job_manager_(std::move(job_manager)) {
  InitUiResources();
  ui_ = new Ui_MainWindow;
  ui_->setupUi(this);

  JobManager* jm = job_manager_.get();
  connect(jm, &JobManager::MainWindowMessage, this, &MainWindow::Message);
  connect(jm, &JobManager::StartedJob, this, &MainWindow::StartedJob);
  connect(jm, &JobManager::AudioReady, this, &MainWindow::AudioReady);
  connect(jm, &JobManager::ProgressUpdate, this, &MainWindow::ProgressUpdate);
  connect(jm, &JobManager::SpectrogramReady, this, &MainWindow::SpectrogramReady);
  connect(jm, &JobManager::NotesReady, this, &MainWindow::NotesReady);
  connect(jm, &JobManager::SheetMusicReady, this, &MainWindow::SheetMusicReady);
  connect(jm, &JobManager::FinishedJob, this, &MainWindow::FinishedJob);
  connect(jm, &JobManager::CancelledJob, this, &MainWindow::CancelledJob);
  // Queued although both live on the GUI thread: the upload starts once the asking slot is done.
  connect(this, &MainWindow::ContributeJobUpload, jm, &JobManager::ContributeJobUpload,
          Qt::QueuedConnection);

  // Made without a parent, because Qt refuses to move an object that has one to another thread.
  playback_manager_ = std::make_unique<PlaybackManager>(job_manager_->paths_.piano_key_prefix_);
  playback_manager_->moveToThread(&playback_thread_);

  // Creates display_manager_, so it must run before the connections below that use it.
  StartupInterface();
  setAcceptDrops(true);

  PlaybackManager* pm = playback_manager_.get();
  // Emitted in the playback thread but handled by the editor, whose widgets may be touched on the
  // GUI thread only; hence the queued connections.
  connect(pm, &PlaybackManager::PositionChanged, display_manager_.get(),
          &DisplayManager::ShowPlaybackLine, Qt::QueuedConnection);
  connect(
      pm, &PlaybackManager::PlaybackStopped, this,
      [this] { display_manager_->SetVisible(display::kPlaybackLine, false); },
      Qt::QueuedConnection);
  connect(pm, &PlaybackManager::Message, this, &MainWindow::Message, Qt::QueuedConnection);
  connect(this, &MainWindow::Play, pm, &PlaybackManager::Play, Qt::QueuedConnection);
  connect(this, &MainWindow::TogglePause, pm, &PlaybackManager::TogglePause, Qt::QueuedConnection);
  connect(this, &MainWindow::Stop, pm, &PlaybackManager::Stop, Qt::QueuedConnection);
  connect(this, &MainWindow::ClosePlayback, pm, &PlaybackManager::Close, Qt::QueuedConnection);
  connect(this, &MainWindow::SetPlaybackJob, pm, &PlaybackManager::SetCurrentJob,
          Qt::QueuedConnection);
  // Started once the playback connections stand, so none of its signals can come before there is a
  // receiver.
  playback_thread_.start(QThread::InheritPriority);

  DisplayManager* dm = display_manager_.get();
  connect(dm, &DisplayManager::PlayNoteSignal, this, &MainWindow::PlayNote);
  connect(dm, &DisplayManager::SelectedRegion, this, &MainWindow::SelectedRegion);
  // Comes after StartupInterface, so connections made here do not see the stored values being put
  // into the widgets.
  ConnectSidePanel();
  connect(dm, &DisplayManager::Message, this, &MainWindow::Message);
}

// The order matters: the editor is built from views made here, then takes the form's own check
// states, and only then are the stored preferences put into the widgets.
void MainWindow::StartupInterface() {
  // The style goes first, since setting a style can put the palette back to its default colours.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  SetDarkPalette();
  qApp->setStyleSheet(QStringLiteral(
      "QToolTip { color: #000000; background-color: #FFF8E1; border: 1px solid black; }"));
  ui_->contribute_button->setStyleSheet(
      QStringLiteral("QPushButton { background-color: #1f611f; } QPushButton:disabled { "
                     "background-color: #525252; color: #8C8C8C; } "));

  ui_->side_panel_layout->insertWidget(0, ui_->mainToolBar);
  ui_->mainToolBar->setIconSize(QSize(25, 25));
  ui_->horizontal_layout->setSpacing(0);
  ui_->horizontal_layout->setContentsMargins(0, 0, 0, 0);
  ui_->view_layout->setSpacing(0);
  ui_->view_layout->setContentsMargins(0, 0, 0, 0);
  setWindowIcon(QIcon(QStringLiteral(":/images/window_icon")));

  // With tracking on, a slider reports its value during a drag and not just on release.
  for (QSlider* slider :
       {ui_->spectrogram_opacity_slider, ui_->candidates_slider, ui_->volumeSlider,
        ui_->playback_speed_slider, ui_->note_threshold_slider})
    slider->setTracking(true);

  QFont big;
  big.setPixelSize(30);
  ui_->note_name_label->setFont(big);
  QFont small;
  small.setPixelSize(15);
  ui_->time_label->setFont(small);
  ui_->frequency_label->setFont(small);
  ui_->note_name_label->clear();
  ui_->time_label->clear();
  ui_->frequency_label->clear();

  const Messages& messages = job_manager_->messages_;
  {
    // The first item would otherwise overwrite the stored region before it is restored.
    const QSignalBlocker blocker(ui_->playback_region_combobox);
    // Each item carries its label's number as data, so the region can be told without comparing
    // translated text.
    for (Messages::Label label :
         {Messages::kSelection, Messages::kHereToEnd, Messages::kStartToEnd})
      ui_->playback_region_combobox->addItem(messages.GetLabel(label), static_cast<int>(label));
  }

  UpdateWindowTitle();

  status_label_ = new QLabel(ui_->statusBar);
  ui_->statusBar->addWidget(status_label_, 0);
  progress_bar_ = new QProgressBar(ui_->statusBar);
  progress_bar_->setMaximumWidth(1000);
  ui_->statusBar->addPermanentWidget(progress_bar_, 1);
  progress_bar_->hide();

  auto* horizontal_side_view = new SideGraphicsView(this);
  auto* vertical_side_view = new SideGraphicsView(this);
  auto* plots_view = new PlotsGraphicsView(this);
  for (QGraphicsView* view :
       {static_cast<QGraphicsView*>(horizontal_side_view),
        static_cast<QGraphicsView*>(vertical_side_view), static_cast<QGraphicsView*>(plots_view)})
    view->setFrameShape(QFrame::NoFrame);
  for (SideGraphicsView* view : {horizontal_side_view, vertical_side_view}) {
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  // Set on the viewport because that is the widget that receives a graphics view's mouse events.
  // Moves are then reported with no button pressed too.
  plots_view->viewport()->setAttribute(Qt::WA_MouseTracking);
  ui_->view_layout->addWidget(vertical_side_view);
  ui_->view_layout->addWidget(plots_view);
  ui_->horizontal_layout->addWidget(horizontal_side_view);
  ui_->file_queue_layout->setAlignment(Qt::AlignTop);

  display_manager_ = std::make_shared<DisplayManager>(plots_view, horizontal_side_view,
                                                      vertical_side_view, ui_->horizontalSpacer);
  DisplayManager* dm = display_manager_.get();
  dm->SetTimeVertical(ui_->time_vertical_checkbox->isChecked());
  dm->SetVisible(display::kSpectrogram, ui_->spectrogram_groupbox->isChecked());
  dm->SetVisible(display::kNoteLines, ui_->note_lines_checkbox->isChecked());
  dm->SetVisible(display::kCandidateNotes, ui_->suggested_notes_groupbox->isChecked());
  dm->SetVisible(display::kNotes, ui_->show_notes_checkbox->isChecked());
  dm->SetVisible(display::kHarmonicLines, ui_->mouse_harmonic_lines_checkbox->isChecked());
  dm->SetVisible(display::kBeats, ui_->measure_lines_checkbox->isChecked());
  // A restored threshold equal to the form's emits no change, and the editor would show none.
  dm->SetCandidateThreshold(
      slider_values::OfMaximum(ui_->candidates_slider, ui_->candidates_slider->value()));
  // The second tab edits measures; any other index means notes.
  dm->SetMode(ui_->editor_tabs->currentIndex() == 1 ? display::kMeasureMode : display::kNoteMode);

  for (const ColorMap& map : dm->GetColorMaps())
    ui_->color_map_comboBox->addItem(map.Name());

  EnableDisableFileActions(false);

  // Item data 0 stands for all keys, so each key carries its index plus one: the first key has 1,
  // the second 2.
  ui_->note_threshold_combobox->addItem(messages.GetLabel(Messages::kAll), 0);
  for (int k = 0; k < static_cast<int>(Keyboard::key_names_.size()); ++k)
    ui_->note_threshold_combobox->addItem(Keyboard::key_names_[k], k + 1);

  const Preferences& prefs = job_manager_->preferences_;
  ui_->note_lines_checkbox->setChecked(prefs.show_note_lines);
  ui_->measure_lines_checkbox->setChecked(prefs.show_measure_lines);
  const int map_count = ui_->color_map_comboBox->count();
  // A stored index may no longer fit the list: with 5 maps, 12 selects the last one (4) and -3 the
  // first.
  ui_->color_map_comboBox->setCurrentIndex(std::clamp(prefs.color_map_idx, 0, map_count - 1));
  if (ui_->color_map_comboBox->currentIndex() == -1)
    ui_->color_map_comboBox->setCurrentIndex(0);
  ui_->mouse_harmonic_lines_checkbox->setChecked(prefs.mouse_harmonic_lines);
  ui_->time_vertical_checkbox->setChecked(prefs.time_vertical);
  ui_->volumeSlider->setValue(prefs.volume);
  ui_->keyboard_checkbox->setChecked(prefs.show_keyboard);
  ui_->timeline_checkbox->setChecked(prefs.show_timeline);
  ui_->show_notes_checkbox->setChecked(prefs.show_notes);
  if (!prefs.mainWindowGeometry.isEmpty())
    restoreGeometry(prefs.mainWindowGeometry);
  // The version number 0 must match the one given to saveState in closeEvent, or Qt rejects the
  // stored state.
  if (!prefs.mainWindowState.isEmpty())
    restoreState(prefs.mainWindowState, 0);
  ui_->suggested_notes_groupbox->setChecked(prefs.show_candidates);
  ui_->candidates_slider->setValue(prefs.candidates_threshold);
  ui_->spectrogram_groupbox->setChecked(prefs.show_spectrogram);
  ui_->spectrogram_opacity_slider->setValue(prefs.spectrogram_opacity);
  ui_->note_volume_slider->setValue(prefs.note_volume);
  ui_->playback_region_combobox->setCurrentIndex(prefs.playback_type);
  // An index outside the list leaves the box with no selection, so the first region is taken
  // instead.
  if (ui_->playback_region_combobox->currentIndex() == -1)
    ui_->playback_region_combobox->setCurrentIndex(0);
  ApplyVolumes();

  // Setting a slider to the value it already has emits nothing. Going through 0 makes sure that
  // the middle value is announced even if the form starts there.
  ui_->note_threshold_slider->setValue(0);
  ui_->note_threshold_slider->setValue(ui_->note_threshold_slider->maximum() / 2);
  ui_->channel_combobox->hide();

  AddShortcut(QStringLiteral("Ctrl+O"), &MainWindow::on_action_Open_triggered);
  AddShortcut(QStringLiteral("Ctrl+S"), &MainWindow::on_action_Save_As_triggered);
  AddShortcut(QStringLiteral("h"), &MainWindow::ToggleHarmonicLines);
  AddShortcut(QStringLiteral("p"), &MainWindow::PlayAudio);
  AddShortcut(QStringLiteral(" "), &MainWindow::PlayStop);
  AddShortcut(QStringLiteral("l"), &MainWindow::ToggleLoop);
  AddShortcut(QStringLiteral("1"), &MainWindow::SetModeNotes);
  AddShortcut(QStringLiteral("2"), &MainWindow::SetModeMeasures);
}

MainWindow::~MainWindow() {
  // A job cancelled below must not reach a window that is being taken apart.
  job_manager_->disconnect(this);
  // This only posts an event to the playback thread, so it has to be emitted while that thread's
  // event loop still runs.
  emit ClosePlayback();
  // A blocking call to a thread that is not running would wait forever.
  if (playback_thread_.isRunning()) {
    // Queued calls arrive in order: once this one has run, the close has too.
    QMetaObject::invokeMethod(
        playback_manager_.get(), [] {}, Qt::BlockingQueuedConnection);
  }
  // The thread must have ended before the members are destroyed, because destroying a running
  // QThread aborts the program.
  playback_thread_.quit();
  playback_thread_.wait();
  display_manager_->Clear();
  job_manager_->Stop(current_job_.get());
  LogStep(QStringLiteral("Exiting"));
  // An exception that leaves a destructor ends the program at once, so running out of memory is
  // caught here.
  try {
    job_manager_->CloseUsageFile(job_manager_->preferences_.send_usage_information);
  } catch (const std::bad_alloc&) {
    // The report is lost; the run still ends cleanly.
  }
  delete ui_;
  ui_ = nullptr;
}

void MainWindow::StartupTasks() {
  status_label_->setText(job_manager_->messages_.GetLabel(Messages::kInitializing));
  job_manager_->StartupTasks();
  status_label_->clear();
}

void MainWindow::LogStep(QString text) {
  job_manager_->LogStep(text);
}

// The window owns the shortcut, and the window context lets it fire whichever child has the focus.
// The handler takes no arguments, so slots and plain methods serve alike.
void MainWindow::AddShortcut(const QString& keys, void (MainWindow::*handler)()) {
  auto* shortcut = new QShortcut(QKeySequence(keys), this);
  shortcut->setContext(Qt::WindowShortcut);
  connect(shortcut, &QShortcut::activated, this, handler);
  shortcuts_.append(shortcut);
}

// Blocks the caller until the box is closed, but exec runs an event loop of its own. Other slots
// of this window can therefore run meanwhile, and a caller must not assume that the current job is
// still the same afterwards.
void MainWindow::Message(Messages::Message message_code, QString addition) {
  const Messages& messages = job_manager_->messages_;
  const QString text = messages.GetMessage(message_code) + addition;
  const bool fatal = messages.IsFatalError(message_code);
  // Logged before the box opens, so the line is there even if the run ends while the box is
  // showing.
  LogStep(QStringLiteral("Message: is_fatal_error=%1, text=%2").arg(RunLog::Flag(fatal), text));
  QMessageBox box(this);
  // Additions carry file names and server texts: never markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.exec();
  // However the box was closed, the fatal message ends the run.
  if (fatal)
    error_exit();
}

// Asks the event loop to end with code 1 and returns, so the code after a call still runs. The
// flag keeps a second fatal message from logging and asking again.
void MainWindow::error_exit() {
  if (exiting_)
    return;
  exiting_ = true;
  LogStep(QStringLiteral("Error exit"));
  QCoreApplication::exit(1);
}

void MainWindow::UpdateProgressDisplays(int percent) {
  progress_bar_->setValue(percent);
  progress_bar_->setFormat(QStringLiteral("Total Progress: ") + QString::number(percent) +
                           QStringLiteral("%"));
  // The job may have no row in the queue, and RemoveQueueItem sets the pointer to null once the
  // row is gone.
  if (current_job_ && current_job_->queue_item_)
    current_job_->queue_item_->SetProgress(percent);
}

void MainWindow::StartedJob(std::shared_ptr<TranscriptionJob> job) {
  if (!job)
    return;
  // A job announced twice is still connected once, so one edit does not call JobEdited twice.
  connect(job.get(), &TranscriptionJob::NewHasUnsavedChanges, this, &MainWindow::JobEdited,
          Qt::UniqueConnection);
  QString input = job->input_filename_;
  // Commas separate the fields of the log line, so "a,b.wav" is logged as "a_b.wav".
  input.replace(QLatin1Char(','), QLatin1Char('_'));
  // All texts go into one arg call, which fills the places in a single pass. Chained calls would
  // also replace a "%2" inside the file name.
  LogStep(QStringLiteral("Run job: input_filename=%1, find_notes=%2, start_time=%3, "
                         "stop_time=%4, freq_resolution=%5, time_step=%6, thread_count=%7")
              .arg(input, RunLog::Flag(job->find_notes_), QString::number(job->start_time_, 'g', 6),
                   QString::number(job->stop_time_, 'g', 6),
                   QString::number(job->freq_resolution_, 'g', 6), QString::number(job->time_step_),
                   QString::number(job->thread_count_)));
  int available = -1;
  int total = -1;
  if (window_seams::MemoryFigures(&available, &total))
    LogStep(QStringLiteral("Job start: RAM_available=%1 / %2 MB").arg(available).arg(total));

  // Closes the previous file, so it has to come before current_job_ is replaced.
  CloseFile();
  // Since 0 counts as already printed, the first JOB_PERCENT_DONE line appears when the value
  // first differs from 0.
  last_percent_ = 0;
  current_job_ = job;
  display_manager_->SetCurrentJob(job);
  // The queued signal carries its own copy of the shared pointer, which keeps the job alive until
  // the playback thread has received it.
  emit SetPlaybackJob(job);
  UpdateProgressDisplays(0);
  progress_bar_->show();
  UpdateWindowTitle();
}

// Logs the length of the audio and compares the free memory with an estimate for it. Without
// memory figures there is neither a ratio nor a warning.
void MainWindow::AudioReady(std::shared_ptr<TranscriptionJob> job) {
  if (!job || job != current_job_)
    return;
  const double duration = job->duration_;
  LogStep(QStringLiteral("Audio loaded: duration=") + QString::number(duration, 'g', 6));
  int available = -1;
  if (!window_seams::MemoryFigures(&available, nullptr))
    return;
  // Keeps the ratio below from dividing by zero for audio without a length.
  const double d = duration > 0.0 ? duration : 1.0;
  LogStep(QStringLiteral("RAM audio ratio: %1 MB/s").arg(available / d, 0, 'f', 3));
  // The estimate is 5 MB for each second, doubled when crash dumps were found: a 240 second song
  // needs 1200 MB, or 2400 MB after a crash.
  const double rate = job_manager_->crash_dumps_found_ ? 10.0 : 5.0;
  const qint64 required = static_cast<qint64>(std::trunc(duration * rate + 0.5));
  if (available < required) {
    Message(Messages::kLowMemory,
            QStringLiteral("%1 second song, estimated required RAM=%2MB, available RAM=%3MB")
                .arg(static_cast<qint64>(std::trunc(duration + 0.5)))
                .arg(required)
                .arg(available));
  }
}

void MainWindow::ProgressUpdate(TranscriptionJob* job, JobTasks::Tasks task, int task_current,
                                int task_max, double job_fraction) {
  // The pointer is compared with the current job before anything is read through it, so a late
  // call for a job that is gone does no harm.
  if (!job || job != current_job_.get() || job->cancelled_)
    return;
  QString text = job_manager_->messages_.GetLabel(TaskLabel(task));
  // Without a maximum only the task's name is shown. With 37 of 120 steps done, 30.83 is rounded
  // and the text ends in "31% (37 / 120)".
  if (task_max > 0) {
    text += QStringLiteral(" %1%2 (%3 / %4)")
                .arg(static_cast<int>(std::trunc(task_current * 100.0 / task_max + 0.5)))
                .arg(QStringLiteral("%"))
                .arg(task_current)
                .arg(task_max);
  }
  status_label_->setText(text);
  // A fraction of -1 means that only the task's text has changed; the total progress stays as it
  // was.
  if (job_fraction == -1.0)
    return;
  // Scaled to 99, so a fraction of 1.0 still shows 99: a job counts as done only when FinishedJob
  // says so. A fraction of 0.5 gives 50.
  const int percent = static_cast<int>(std::trunc(job_fraction * 99 + 0.5));
  UpdateProgressDisplays(percent);
  // Updates come more often than the whole percent changes; the printed line and the memory sample
  // below are made once per new value.
  if (percent == last_percent_)
    return;
  PrintLine(QStringLiteral("JOB_PERCENT_DONE=") + QString::number(percent));
  last_percent_ = percent;
  int available = -1;
  int total = -1;
  // Keeps the lowest figure seen during the job; -1 means that none has been taken yet.
  if (window_seams::MemoryFigures(&available, &total) &&
      (job->min_available_mb_ == -1 || available < job->min_available_mb_))
    job->min_available_mb_ = available;
  job->total_memory_mb_ = total;
}

// Compares addresses and never reads through the pointer, so it can be asked about a spectrogram
// that no longer exists. A channel spectrogram must stay at its place in memory after it is
// announced, or it is not recognised here.
bool MainWindow::IsCurrentJobSpectrogram(const Spectrogram* spectrogram) const {
  const TranscriptionJob* job = current_job_.get();
  if (!job || !spectrogram)
    return false;
  if (spectrogram == &job->preview_spectrogram_ || spectrogram == &job->spectrogram_ ||
      spectrogram == job->display_spectrogram_.get())
    return true;
  return std::any_of(job->channel_spectrograms_.begin(), job->channel_spectrograms_.end(),
                     [spectrogram](const Spectrogram& s) { return &s == spectrogram; });
}

void MainWindow::SpectrogramReady(bool display_to_user, bool add_to_gui,
                                  const Spectrogram* spectrogram) {
  // A late announcement may name a spectrogram of a job that is gone.
  if (!IsCurrentJobSpectrogram(spectrogram))
    return;
  LogStep(QStringLiteral("Spectrogram ready, name=") + spectrogram->name_);
  // Counted before the new item goes in, so 0 marks the first spectrogram, which alone sets the
  // starting zoom below.
  const int n = ui_->channel_combobox->count();
  if (add_to_gui)
    ui_->channel_combobox->addItem(spectrogram->name_);
  if (!display_to_user)
    return;
  DisplayManager* dm = display_manager_.get();
  const std::vector<ColorMap>& maps = dm->GetColorMaps();
  // With nothing selected the index is -1, which becomes the first map.
  const int map_idx =
      std::clamp(ui_->color_map_comboBox->currentIndex(), 0, static_cast<int>(maps.size()) - 1);
  dm->ShowSpectrogram(*spectrogram, maps[map_idx]);
  const bool time_vertical = dm->time_vertical_;
  if (n < 1) {
    const double z = dm->ZoomFactorForZoom(2.0, time_vertical);
    // The slider of the time axis is the one to set, and which one that is depends on the
    // orientation. The factor is a share of its range: 0.4 on a slider up to 100 gives 40.
    QSlider* slider = time_vertical ? ui_->vertical_zoom_slider : ui_->horizontal_zoom_slider;
    slider->setValue(static_cast<int>(std::trunc(slider->maximum() * z)));
  }
  // A display spectrogram finer than the network's keeps about the view's scale.
  const TranscriptionJob* job = current_job_.get();
  const bool finer = job->freq_resolution_ > Constants::kNeuralNetFrequenciesPerNote ||
                     job->time_step_ < Constants::kNeuralNetTimeStepMs;
  if (job->find_notes_ && finer && spectrogram == job->display_spectrogram_.get() &&
      spectrogram->bins_per_semitone_ > 0.0) {
    // Twice the network's bins per semitone gives a factor of 0.5, so the slider of the frequency
    // axis is halved. The check for more than 0 above guards this division.
    const double frequency_factor =
        Constants::kNeuralNetFrequenciesPerNote / spectrogram->bins_per_semitone_;
    // The spectrogram's step is in seconds and the network's in milliseconds, hence the 1000. A
    // step half as long gives 0.5.
    const double time_factor = spectrogram->time_step_ * 1000.0 / Constants::kNeuralNetTimeStepMs;
    QSlider* horizontal = ui_->horizontal_zoom_slider;
    QSlider* vertical = ui_->vertical_zoom_slider;
    // The two factors change places with the orientation, because time runs along the vertical
    // axis when time_vertical is set.
    horizontal->setValue(static_cast<int>(
        std::trunc(horizontal->value() * (time_vertical ? frequency_factor : time_factor))));
    vertical->setValue(static_cast<int>(
        std::trunc(vertical->value() * (time_vertical ? time_factor : frequency_factor))));
  }
}

void MainWindow::NotesReady(TranscriptionJob* job) {
  if (!job || job != current_job_.get())
    return;
  LogStep(QStringLiteral("Notes ready"));
  // The editor draws only notes that are loaded, but the count label is brought up to date in
  // either case.
  if (job->notes_loaded_)
    display_manager_->DrawNotes();
  SetNoteCountLabel();
}

void MainWindow::SheetMusicReady(bool open_when_done, TranscriptionJob* job) {
  if (!job || job != current_job_.get())
    return;
  LogStep(QStringLiteral("Sheet music ready"));
  if (job->finished_) {
    // The flag is put back after the update, so beats that come from new sheet music do not count
    // as an edit by the user.
    const bool unsaved = job->has_unsaved_changes_;
    display_manager_->UpdateBeats();
    job->SetHasUnsavedChanges(unsaved);
  } else {
    // The worker may still read the beats: draw them as they are.
    display_manager_->RedrawBeats();
  }
  if (open_when_done)
    OpenSheetMusic(job, job->musicxml_filename_);
}

// Shows the file in the notation program if one is preferred and can run, else in the built-in
// viewer. A program that fails to start is logged and the built-in viewer opens instead.
void MainWindow::OpenSheetMusic(TranscriptionJob* job, const QString& path) {
  // Made absolute so that the path still holds for a program with another working folder.
  const QString xml = QFileInfo(path).absoluteFilePath();
  if (path.isEmpty() || !QFileInfo(xml).isFile()) {
    LogStep(QStringLiteral("Error: sheet music file not found"));
    return;
  }
  Preferences& prefs = job_manager_->preferences_;
  if (!prefs.use_internal_viewer && IsRunnableProgram(prefs.external_viewer_path)) {
    if (window_seams::StartDetached(prefs.external_viewer_path, {xml}))
      return;
    LogStep(QStringLiteral("Error: could not start the notation program"));
  }
  // Only one viewer is kept at a time. The old one's geometry is saved before it closes, so the
  // new one opens in the same place.
  if (viewer_) {
    prefs.viewer_geometry = viewer_->saveGeometry();
    viewer_->close();
  }
  Viewer* viewer =
      window_seams::NewViewer(this, job_manager_->messages_, xml, job_manager_->temp_dir_.path(),
                              job_manager_->HasPendingJobsIgnoring(job));
  viewer_ = viewer;
  if (!prefs.viewer_geometry.isEmpty())
    viewer->restoreGeometry(prefs.viewer_geometry);
  connect(viewer, &Viewer::Save, this, &MainWindow::on_action_Save_As_triggered);
  connect(viewer, &Viewer::Message, this, &MainWindow::Message);
  // The direct connection runs ViewerClosing inside the emit, while the viewer still exists and
  // its geometry can be read.
  connect(
      viewer, &Viewer::Closing, viewer, [this](Viewer* v) { ViewerClosing(v); },
      Qt::DirectConnection);
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
}

void MainWindow::ViewerClosing(Viewer* viewer) {
  // A viewer that has already been replaced must neither overwrite the stored geometry nor clear
  // the pointer to its successor.
  if (viewer != viewer_)
    return;
  job_manager_->preferences_.viewer_geometry = viewer->saveGeometry();
  viewer_ = nullptr;
}

void MainWindow::RemoveQueueItem(TranscriptionJob* job) {
  FileQueueItem* item = job->queue_item_;
  if (!item)
    return;
  ui_->file_queue_layout->removeWidget(item);
  // Deleted only once control is back in the event loop, since the row's own cancel button may
  // still be handling the click that led here.
  item->deleteLater();
  job->queue_item_ = nullptr;
}

void MainWindow::FinishedJob() {
  LogStep(QStringLiteral("Finished job"));
  TranscriptionJob* job = current_job_.get();
  if (job) {
    // Milliseconds become seconds with five significant digits: 12345 gives "12.345" and 1234567
    // gives "1234.6".
    const QString text =
        QStringLiteral("Finished in %1 s").arg((job->end_ms_ - job->start_ms_) * 0.001, 0, 'g', 5);
    PrintLine(QStringLiteral("min_available_mb=") + QString::number(job->min_available_mb_));
    PrintLine(QStringLiteral("total_memory_mb=") + QString::number(job->total_memory_mb_));
    PrintLine(text);
    status_label_->setText(text);
    progress_bar_->hide();
    RemoveQueueItem(job);
  }
  // While more jobs wait, the file actions stay off; they are switched on for the job that is left
  // in the editor after the last one.
  if (!job_manager_->queue_.empty()) {
    // The next job will replace this one in the editor.
    if (job)
      job->LockJob();
  } else if (job) {
    EnableDisableFileActions(true);
  }
}

void MainWindow::CancelledJob(TranscriptionJob* job) {
  LogStep(QStringLiteral("Cancelled job"));
  // The cancellation of any other job is logged and changes nothing in the window.
  if (!job || job != current_job_.get())
    return;
  progress_bar_->hide();
  // Must come before CloseFile, which may release the last reference to the job and leave this
  // plain pointer dangling.
  RemoveQueueItem(job);
  CloseFile();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // When the check answers false, the ignored event keeps the window open and no preference is
  // touched.
  if (!CheckForUnsavedChanges()) {
    event->ignore();
    return;
  }
  Preferences& prefs = job_manager_->preferences_;
  prefs.mainWindowGeometry = saveGeometry();
  prefs.mainWindowState = saveState(0);
  // Closing the viewer while this window is still whole lets ViewerClosing store its geometry as
  // well.
  if (viewer_)
    viewer_->close();
  QWidget::closeEvent(event);
}

void MainWindow::on_action_Quit_triggered() {
  LogStep(QStringLiteral("Quit"));
  // A check that answers false leaves the program running.
  if (!CheckForUnsavedChanges())
    return;
  QCoreApplication::quit();
}
