// Runs the real application object with real arguments and drives its window as a user would:
// menus, dialogs, mouse clicks and buttons, from a script thread that hands every widget call to
// the GUI thread. It reads the program's state only to know where to click and to record what a
// person would see; the checks are the test's (window_e2e_test.cpp), made on what this writes:
// screenshots of the X screen (import -window root), the positions they need as JSON, sound
// recorded from the null sink's monitor, and report.json.
//
// Usage: ivc_e2e_driver OUT_DIR SCRIPT STEPS [program arguments...]
//   SCRIPT: first (open an MP3 from the File menu), reopen (a data file on the command line) or
//   nofile; STEPS: the comma-separated steps of the script to take, in its own order.

#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsItem>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "IvoryCanvasApp.h"
#include "core/JobManager.h"
#include "core/PlaybackManager.h"
#include "core/TranscriptionJob.h"
#include "editor/DisplayManager.h"
#include "editor/PlotsGraphicsView.h"
#include "formats/Viewer.h"
#include "ui/MainWindow.h"

namespace {

// --- What the run records ---

struct Record {
  std::mutex mutex;
  QJsonObject report;
  QJsonArray failures;
  QJsonArray modals;  // every modal widget seen, in order (GUI thread only)
};

Record& Rec() {
  static Record record;
  return record;
}

void Observe(const QString& key, const QJsonValue& value) {
  std::lock_guard<std::mutex> lock(Rec().mutex);
  Rec().report.insert(key, value);
}

void Fail(const QString& what) {
  std::fprintf(stderr, "E2E_FAIL: %s\n", qPrintable(what));
  std::fflush(stderr);
  std::lock_guard<std::mutex> lock(Rec().mutex);
  Rec().failures.append(what);
}

QString g_out_dir;
QString g_script;
QStringList g_steps;
QObject* g_gui = nullptr;             // lives on the GUI thread; the target of every hand-over
std::atomic<bool> g_gui_gone{false};  // the event loop has ended: nothing more is handed over
std::thread g_script_thread;

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// --- Hand-over to the GUI thread ---

// Runs fn on the GUI thread and waits for it. A GUI thread that does not answer within a minute
// has hung: the run ends at once with what it recorded.
void Gui(const std::function<void()>& fn) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> future = done->get_future();
  if (g_gui_gone)
    return;
  QMetaObject::invokeMethod(
      g_gui,
      [fn, done] {
        if (!g_gui_gone)
          fn();
        done->set_value();
      },
      Qt::QueuedConnection);
  for (int i = 0; i < 600; ++i) {
    if (future.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready || g_gui_gone)
      return;
  }
  Fail("the window did not answer for a minute");
  std::fflush(nullptr);
  ::_exit(3);
}

template <typename T>
T Gui(const std::function<T()>& fn) {
  T value{};
  Gui([&] { value = fn(); });
  return value;
}

// Runs fn on the GUI thread without waiting: for what opens a modal dialog, whose own event loop
// then answers the later hand-overs.
void Post(const std::function<void()>& fn) {
  QMetaObject::invokeMethod(
      g_gui,
      [fn] {
        if (!g_gui_gone)
          fn();
      },
      Qt::QueuedConnection);
}

// Polls the condition on the GUI thread every 50 ms; false (and a failure) after timeout_ms.
bool WaitFor(const std::function<bool()>& condition, int timeout_ms, const QString& what) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end && !g_gui_gone) {
    if (Gui<bool>(condition))
      return true;
    Sleep(50);
  }
  Fail("timed out waiting for " + what);
  return false;
}

// --- Finding things (GUI thread) ---

MainWindow* Window() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<MainWindow*>(w))
      return window;
  }
  return nullptr;
}

template <typename T>
T* Child(const char* name) {
  MainWindow* w = Window();
  return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

QJsonArray RectJson(const QRect& r) {
  return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

QRect GlobalRect(const QWidget* w) {
  return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

QWidget* PlotsViewport() {
  MainWindow* w = Window();
  if (!w || !w->display_manager_ || !w->display_manager_->plots_view_)
    return nullptr;
  return reinterpret_cast<QAbstractScrollArea*>(w->display_manager_->plots_view_)->viewport();
}

QPoint GlobalOfScene(const QPointF& scene) {
  PlotsGraphicsView* view = Window()->display_manager_->plots_view_;
  const QPoint in_viewport = view->mapFromScene(scene);
  return view->viewport()->mapToGlobal(in_viewport);
}

// Presses the button of the active modal widget whose text, without "&", is `text`.
bool PressModalButton(const QString& text) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal)
    return false;
  for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
    if (b->text().remove(QLatin1Char('&')) == text && b->isVisible() && b->isEnabled()) {
      QTest::mouseClick(b, Qt::LeftButton);
      return true;
    }
  }
  return false;
}

// Records the active modal widget, once, with its class, title and text.
void RecordModal() {
  static QPointer<QWidget> last;
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal == last.data())
    return;
  last = modal;
  QJsonObject o;
  o.insert("class", QString::fromLatin1(modal->metaObject()->className()));
  o.insert("title", modal->windowTitle());
  if (auto* box = qobject_cast<QMessageBox*>(modal))
    o.insert("text", box->text());
  Rec().modals.append(o);
}

bool ModalIs(const char* class_name) {
  RecordModal();
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal->inherits(class_name) && modal->isVisible();
}

// Opens the window's menu `menu_title` and clicks its entry `action_name` (posted: the entry may
// open a modal dialog).
bool ClickMenu(const QString& menu_title, const char* action_name) {
  const bool found = Gui<bool>([&] {
    MainWindow* w = Window();
    QMenuBar* bar = w ? w->menuBar() : nullptr;
    if (!bar)
      return false;
    for (QAction* a : bar->actions()) {
      if (a->menu() && a->text().remove(QLatin1Char('&')) == menu_title) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(a).center());
        return a->menu()->isVisible();
      }
    }
    return false;
  });
  if (!found) {
    Fail("no menu " + menu_title);
    return false;
  }
  Sleep(200);
  Post([action_name] {
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* action = Window()->findChild<QAction*>(QString::fromLatin1(action_name));
    if (!menu || !action || !menu->actions().contains(action)) {
      Fail(QStringLiteral("no open menu holding ") + action_name);
      return;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  });
  return true;
}

// --- Outside the program: screenshots and sound ---

bool Run(const QString& program, const QStringList& arguments, int timeout_ms = 30000) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(program, arguments);
  if (!p.waitForStarted(10000) || !p.waitForFinished(timeout_ms)) {
    p.kill();
    p.waitForFinished();
    return false;
  }
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString OutPath(const QString& name) {
  return g_out_dir + QLatin1Char('/') + name;
}

// The X screen as <name>.png, with `positions` beside it as <name>.json.
void Screenshot(const QString& name, const QJsonObject& positions) {
  Gui([] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible())
        w->repaint();
  });
  Sleep(400);  // the X server has drawn what was flushed
  if (!Run(QStringLiteral("import"), {"-window", "root", OutPath(name + ".png")}))
    Fail("import could not take " + name);
  QFile json(OutPath(name + ".json"));
  if (!json.open(QIODevice::WriteOnly) || json.write(QJsonDocument(positions).toJson()) < 0)
    Fail("could not write " + name + ".json");
}

// ms of what the null sink plays, as raw 16-bit mono samples at 22050 Hz in <name>.raw.
void RecordSink(const QString& name, int ms) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(OutPath(name + ".raw"));
  p.start(QStringLiteral("parecord"), {"--device=ivc_null.monitor", "--raw", "--format=s16le",
                                       "--rate=22050", "--channels=1", "--latency-msec=20"});
  if (!p.waitForStarted(5000)) {
    Fail("parecord did not start");
    return;
  }
  Sleep(ms);
  p.terminate();
  if (!p.waitForFinished(3000)) {
    p.kill();
    p.waitForFinished();
  }
}

// --- What the window shows (GUI thread) ---

QJsonArray NotesJson(TranscriptionJob* job) {
  std::vector<Note> notes;
  job->GetNotes(&notes);
  QJsonArray list;
  for (const Note& n : notes)
    list.append(QJsonArray{n.key_, n.start_, n.end_});
  return list;
}

// The plots and side-panel rectangles, the x of each downbeat in view and the scroll state.
QJsonObject MainPositions() {
  MainWindow* w = Window();
  QJsonObject o;
  QWidget* viewport = PlotsViewport();
  const QRect plots = GlobalRect(viewport);
  o.insert("plots", RectJson(plots));
  o.insert("side_panel", RectJson(GlobalRect(Child<QWidget>("side_panel"))));
  o.insert("window", RectJson(w->frameGeometry()));
  QJsonArray downbeats;
  if (w->current_job_) {
    for (const Beat& b : w->current_job_->beats_) {
      if (b.number_ != 1)
        continue;
      const int x =
          GlobalOfScene(QPointF(w->display_manager_->plots_manager_.SceneX(b.time_), 0)).x();
      if (x >= plots.left() && x <= plots.right())
        downbeats.append(x);
    }
  }
  o.insert("downbeats", downbeats);
  PlotsGraphicsView* view = w->display_manager_->plots_view_;
  o.insert("scroll_x", view->horizontalScrollBar()->value());
  o.insert("scroll_y", view->verticalScrollBar()->value());
  o.insert("horizontal_zoom", Child<QSlider>("horizontal_zoom_slider")->value());
  o.insert("vertical_zoom", Child<QSlider>("vertical_zoom_slider")->value());
  return o;
}

QString Title() {
  return Window()->windowTitle();
}

QString NoteCountLabel() {
  return Child<QLabel>("note_count_label")->text();
}

// --- The steps ---

// Waits for the window's start-up tasks to end, pressing OK on every message box they show (the
// release notes, which the monitor records).
void StepStart() {
  if (!WaitFor([] { return Window() != nullptr; }, 30000, "the window"))
    return;
  Gui([] {
    // Room for the editor: the screen has no window manager that would place the window.
    Window()->setGeometry(QRect(0, 0, 1600, 1000));
  });
  WaitFor(
      [] {
        MainWindow* w = Window();
        if (ModalIs("QMessageBox")) {
          if (!PressModalButton(QStringLiteral("OK")))
            Fail("a start-up box without an OK button");
          return false;
        }
        return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed() &&
               w->job_manager_->started_ && !QApplication::activeModalWidget() &&
               w->status_label_->text() != QLatin1String("Initializing");
      },
      40000, "the start-up tasks");
  Sleep(500);  // a second box would be up by now
}

void StepOpen(const QString& audio) {
  if (!ClickMenu(QStringLiteral("File"), "action_Open"))
    return;
  if (!WaitFor([] { return ModalIs("QFileDialog"); }, 10000, "the file dialog"))
    return;
  Gui([audio] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) {
      Fail("the file dialog has no file name field");
      dialog->reject();
      return;
    }
    name->setFocus();
    name->setText(audio);
    QTest::keyClick(name, Qt::Key_Return);
  });
  if (!WaitFor([] { return ModalIs("OpenDialog"); }, 10000, "the open dialog"))
    return;
  Gui([] {
    Observe("open_dialog_input", QApplication::activeModalWidget()
                                     ->findChild<QLineEdit*>(QStringLiteral("filename_lineedit"))
                                     ->text());
    auto* box = QApplication::activeModalWidget()->findChild<QDialogButtonBox*>(
        QStringLiteral("buttonBox"));
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
  });

  // The progress bar while the job runs, and after it.
  bool seen_running = false;
  bool bar_while_running = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  bool finished = false;
  while (!finished && std::chrono::steady_clock::now() < end) {
    Gui([&] {
      MainWindow* w = Window();
      if (!w->current_job_)
        return;
      finished = w->current_job_->finished_;
      if (!finished) {
        seen_running = true;
        bar_while_running = bar_while_running && w->progress_bar_->isVisible();
      }
    });
    Sleep(100);
  }
  if (!finished) {
    Fail("the job did not finish");
    return;
  }
  Observe("progress_seen_running", seen_running);
  Observe("progress_visible_while_running", bar_while_running);
  // The end of the job reaches the window through queued signals a moment later.
  WaitFor([] { return !Window()->progress_bar_->isVisible(); }, 5000, "the progress bar to hide");
  Gui([] {
    Observe("progress_visible_after", Window()->progress_bar_->isVisible());
    Observe("status_after", Window()->status_label_->text());
  });
}

// The viewer on the job's MusicXML, in its own screenshot; then it is closed.
void StepViewer() {
  auto rendered = std::make_shared<std::atomic<bool>>(false);
  if (!WaitFor([] { return Window()->viewer_ && Window()->viewer_->isVisible(); }, 20000,
               "the viewer"))
    return;
  Gui([rendered] {
    Viewer* viewer = Window()->viewer_;
    Observe("viewer_xml", Window()->current_job_->musicxml_filename_);
    QObject::connect(viewer, &Viewer::Rendered, [rendered] { *rendered = true; });
  });
  // The score may have been drawn before the connection: give it a moment either way.
  for (int i = 0; i < 100 && !*rendered; ++i)
    Sleep(100);
  Observe("viewer_rendered_signal", rendered->load());
  Sleep(1000);
  const QJsonObject positions = Gui<QJsonObject>([] {
    QJsonObject o;
    Viewer* viewer = Window()->viewer_;
    viewer->raise();
    o.insert("viewer", RectJson(GlobalRect(reinterpret_cast<QWidget*>(viewer->widget_))));
    return o;
  });
  Screenshot(QStringLiteral("viewer"), positions);
  Gui([] { Window()->viewer_->close(); });
  WaitFor([] { return Window()->viewer_ == nullptr; }, 5000, "the viewer to close");
}

// On the GUI thread: records the job's notes, note count and title, then shows the plots in
// the red colour map on editor tab `tab` (0 notes, 1 measures), clicked as a user would.
void ObserveJobAndShowInRed(int tab) {
  Observe("found_notes", NotesJson(Window()->current_job_.get()));
  Observe("note_count_label", NoteCountLabel());
  Observe("title", Title());
  auto* maps = Child<QComboBox>("color_map_comboBox");
  maps->setCurrentIndex(maps->findText(QStringLiteral("Monochrome (Red)")));
  QTabWidget* tabs = Child<QTabWidget>("editor_tabs");
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab).center());
}

// Scrolls the plots to put `time` in the middle, then the colour map and measure mode.
void StepResult() {
  Gui([] {
    MainWindow* w = Window();
    ObserveJobAndShowInRed(1);
    Observe("mode_measures", w->display_manager_->mode_ == display::kMeasureMode);
    // The middle of the piece in the middle of the view.
    PlotsGraphicsView* view = w->display_manager_->plots_view_;
    const double middle = 0.5 * (w->current_job_->start_time_ + w->current_job_->stop_time_);
    const double x = w->display_manager_->plots_manager_.SceneX(middle);
    view->horizontalScrollBar()->setValue(
        static_cast<int>(x - view->viewport()->width() / 2.0 - view->sceneRect().left()));
  });
  Sleep(300);
  Screenshot(QStringLiteral("shot1"), Gui<QJsonObject>(MainPositions));
}

// A right click on an empty spot: the edit time nearest the middle of the view, key A7.
void StepEdit() {
  constexpr int kA7 = 84;
  // Notes are edited in note mode.
  Gui([] {
    QTabWidget* tabs = Child<QTabWidget>("editor_tabs");
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
  });
  Sleep(300);
  const QJsonObject where = Gui<QJsonObject>([] {
    MainWindow* w = Window();
    DisplayManager* dm = w->display_manager_.get();
    double start = 0, stop = 0;
    dm->DisplayedTimeRange(&start, &stop);
    double time = 0;
    QJsonObject o;
    if (!DisplayManager::NearestEditTime(w->current_job_->edit_times_, 0.5 * (start + stop),
                                         &time)) {
      Fail("the job has no edit times");
      return o;
    }
    const QPointF scene(dm->plots_manager_.SceneX(time), dm->plots_manager_.SceneY(kA7));
    const QPoint global = GlobalOfScene(scene);
    const QPoint local = dm->plots_view_->viewport()->mapFromGlobal(global);
    QTest::mousePress(dm->plots_view_->viewport(), Qt::RightButton, {}, local);
    QTest::mouseRelease(dm->plots_view_->viewport(), Qt::RightButton, {}, local);
    o.insert("time", time);
    o.insert("key", kA7);
    o.insert("x", global.x());
    o.insert("y", global.y());
    return o;
  });
  Observe("added_note", where);
  Sleep(300);
  Gui([] {
    Observe("note_count_label_after_edit", NoteCountLabel());
    Observe("title_after_edit", Title());
    Observe("notes_after_edit", NotesJson(Window()->current_job_.get()));
  });
  QJsonObject positions = Gui<QJsonObject>(MainPositions);
  positions.insert("added_note", where);
  Screenshot(QStringLiteral("shot2"), positions);
}

double PlaybackLineX() {
  MainWindow* w = Window();
  for (QGraphicsItem* item : w->display_manager_->plots_manager_.playback_line_items_) {
    if (item->isVisible())
      return item->sceneBoundingRect().center().x();
  }
  return -1;
}

bool PlaybackLineVisible() {
  for (QGraphicsItem* item : Window()->display_manager_->plots_manager_.playback_line_items_)
    if (item->isVisible())
      return true;
  return false;
}

void StepPlay() {
  Sleep(2500);  // the key that the edit sounded has died away
  RecordSink(QStringLiteral("sound_before"), 1000);
  Gui([] {
    auto* region = Child<QComboBox>("playback_region_combobox");
    region->setCurrentIndex(region->findText(QStringLiteral("Start to End")));
    QTest::mouseClick(Child<QPushButton>("play_notes_and_audio_button"), Qt::LeftButton);
  });
  if (!WaitFor([] { return Window()->playback_manager_->state_ == PlaybackManager::kPlaying; },
               5000, "playback to start"))
    return;
  // The line follows the first position report.
  WaitFor(PlaybackLineVisible, 3000, "the playback line");
  const double x1 = Gui<double>(PlaybackLineX);
  RecordSink(QStringLiteral("sound_playing"), 2000);
  const double x2 = Gui<double>(PlaybackLineX);
  Observe("playback_line_x", QJsonArray{x1, x2});
  Gui([] { QTest::mouseClick(Child<QPushButton>("stop_button"), Qt::LeftButton); });
  WaitFor([] { return Window()->playback_manager_->state_ == PlaybackManager::kStopped; }, 5000,
          "playback to stop");
  Sleep(300);
  Observe("playback_line_visible_after_stop", Gui<bool>(PlaybackLineVisible));
  RecordSink(QStringLiteral("sound_after"), 1000);
}

// Save As in each format into the output folder; the title after each save.
void StepSave() {
  const struct {
    const char* suffix;  // ends the format's entry in the dialog
    const char* file;
  } formats[] = {{"(.xml)", "saved.musicxml"},
                 {"(.mid)", "saved.mid"},
                 {"(.pdf)", "saved.pdf"},
                 {"(.icdt)", "saved.icdt"}};
  QJsonArray titles;
  for (const auto& f : formats) {
    if (!ClickMenu(QStringLiteral("File"), "action_Save_As"))
      return;
    if (!WaitFor([] { return ModalIs("SaveAsDialog"); }, 10000, "the export dialog"))
      return;
    const QString path = OutPath(QString::fromLatin1(f.file));
    const QString suffix = QString::fromLatin1(f.suffix);
    Gui([path, suffix] {
      QWidget* dialog = QApplication::activeModalWidget();
      auto* format = dialog->findChild<QComboBox*>(QStringLiteral("format_combobox"));
      for (int i = 0; i < format->count(); ++i)
        if (format->itemText(i).endsWith(suffix))
          format->setCurrentIndex(i);
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename_lineedit"));
      name->selectAll();
      QTest::keyClicks(name, path);
      auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    WaitFor([] { return !QApplication::activeModalWidget(); }, 60000, "the save of " + path);
    // A PDF is printed while the window goes on: done once the file is whole.
    if (path.endsWith(QLatin1String(".pdf")))
      WaitFor(
          [path] {
            QFile pdf(path);
            return pdf.open(QIODevice::ReadOnly) && pdf.size() > 8 &&
                   pdf.readAll().trimmed().endsWith("%%EOF");
          },
          30000, "the PDF");
    titles.append(Gui<QString>(Title));
  }
  Observe("titles_after_save", titles);
}

void StepExit() {
  const int modals_before = Gui<int>([] { return Rec().modals.size(); });
  Observe("modals_before_exit", modals_before);
  const bool unsaved = Gui<bool>([] {
    const TranscriptionJob* job = Window()->current_job_.get();
    return job && job->has_unsaved_changes_ && !job->locked_;
  });
  ClickMenu(QStringLiteral("File"), "action_Quit");
  // Unsaved edits are asked about first; the script leaves them.
  if (unsaved &&
      WaitFor([] { return ModalIs("QMessageBox"); }, 10000, "the unsaved-changes question"))
    Gui([] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (QAbstractButton* discard = box ? box->button(QMessageBox::Discard) : nullptr)
        QTest::mouseClick(discard, Qt::LeftButton);
    });
  // The event loop ends; main() writes the report.
}

// The reopened data file: its notes and title, shown at the first run's scroll and zoom.
void StepReopen(const QString& view_json) {
  if (!WaitFor([] { return Window()->current_job_ && Window()->current_job_->finished_; }, 60000,
               "the data file to load"))
    return;
  WaitFor([] { return !Window()->progress_bar_->isVisible(); }, 5000, "the progress bar to hide");
  if (Gui<bool>([] { return Window()->viewer_ != nullptr; })) {
    Gui([] { Window()->viewer_->close(); });
    WaitFor([] { return Window()->viewer_ == nullptr; }, 5000, "the viewer to close");
  }
  QFile file(view_json);
  QJsonObject view;
  if (file.open(QIODevice::ReadOnly))
    view = QJsonDocument::fromJson(file.readAll()).object();
  else
    Fail("no positions of the first run: " + view_json);
  Gui([view] {
    MainWindow* w = Window();
    // As the first run showed it after the edit: in note mode.
    ObserveJobAndShowInRed(0);
    Child<QSlider>("horizontal_zoom_slider")->setValue(view.value("horizontal_zoom").toInt());
    Child<QSlider>("vertical_zoom_slider")->setValue(view.value("vertical_zoom").toInt());
    PlotsGraphicsView* plots = w->display_manager_->plots_view_;
    plots->horizontalScrollBar()->setValue(view.value("scroll_x").toInt());
    plots->verticalScrollBar()->setValue(view.value("scroll_y").toInt());
  });
  Sleep(300);
  QJsonObject positions = Gui<QJsonObject>(MainPositions);
  // Where the note added in the first run is drawn now.
  const QJsonObject added = view.value("added_note").toObject();
  positions.insert("added_note", Gui<QJsonObject>([added] {
                     DisplayManager* dm = Window()->display_manager_.get();
                     const QPoint global = GlobalOfScene(
                         QPointF(dm->plots_manager_.SceneX(added.value("time").toDouble()),
                                 dm->plots_manager_.SceneY(added.value("key").toInt())));
                     QJsonObject o = added;
                     o.insert("x", global.x());
                     o.insert("y", global.y());
                     return o;
                   }));
  Screenshot(QStringLiteral("shot3"), positions);
}

void Script(QStringList program_args) {
  const auto has = [](const char* step) { return g_steps.contains(QLatin1String(step)); };
  StepStart();
  if (g_script == QLatin1String("first")) {
    if (has("open")) {
      StepOpen(program_args.value(0));
      StepViewer();
    }
    if (has("result"))
      StepResult();
    if (has("edit"))
      StepEdit();
    if (has("play"))
      StepPlay();
    if (has("save"))
      StepSave();
  } else if (g_script == QLatin1String("reopen")) {
    StepReopen(program_args.value(0));
  }
  StepExit();
}

// Every modal widget that comes up, checked every 20 ms and whenever the script looks for one.
void MonitorModals() {
  auto* timer = new QTimer(g_gui);
  QObject::connect(timer, &QTimer::timeout, [] { RecordModal(); });
  timer->start(20);
}

QStringList g_script_args;

// Called by Qt when Run creates the application object: the script starts once its event loop
// runs.
void Arm() {
  QTimer::singleShot(0, [] {
    g_gui = new QObject(qApp);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { g_gui_gone = true; });
    MonitorModals();
    g_script_thread = std::thread(Script, g_script_args);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUT_DIR SCRIPT STEPS [program arguments...]\n", argv[0]);
    return 2;
  }
  g_out_dir = QString::fromLocal8Bit(argv[1]);
  g_script = QString::fromLocal8Bit(argv[2]);
  g_steps = QString::fromLocal8Bit(argv[3]).split(QLatin1Char(','));
  // The program's own arguments follow the program name. The first run's script opens the
  // audio from the menu; the reopen run names the first run's positions after its data file.
  std::vector<char*> program_argv{argv[0]};
  for (int i = 4; i < argc; ++i) {
    if (g_script == QLatin1String("first") && i == 4) {
      g_script_args << QString::fromLocal8Bit(argv[i]);
      continue;
    }
    if (g_script == QLatin1String("reopen") && i == argc - 1) {
      g_script_args << QString::fromLocal8Bit(argv[i]);
      continue;
    }
    program_argv.push_back(argv[i]);
  }
  program_argv.push_back(nullptr);
  int program_argc = static_cast<int>(program_argv.size()) - 1;

  qAddPreRoutine(Arm);
  int code = 0;
  {
    IvoryCanvasApp app{QStringLiteral(IVC_APP_DIR)};
    code = app.Run(program_argc, program_argv.data());
    g_gui_gone = true;
  }
  if (g_script_thread.joinable())
    g_script_thread.join();

  QJsonObject report;
  {
    std::lock_guard<std::mutex> lock(Rec().mutex);
    report = Rec().report;
    report.insert("failures", Rec().failures);
    report.insert("modals", Rec().modals);
  }
  report.insert("exit_code", code);
  QFile file(OutPath(QStringLiteral("report.json")));
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(report).toJson()) < 0)
    std::fprintf(stderr, "E2E_FAIL: could not write the report\n");
  return code;
}
