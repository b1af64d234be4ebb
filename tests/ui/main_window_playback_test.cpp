/*
 * Checks which time span the window asks to play, when it asks, and how the speed and volume
 * sliders map to the playback manager. The tests work the buttons, shortcuts and selection signal
 * of a real window. Where requests are checked, signal spies catch them and the manager is cut
 * off, so the tests set its state by hand. A synthetic job supplies the time limits from which the
 * expected spans are worked out.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSoundEffect>
#include <QtTest/QTest>
#include <functional>
#include <optional>

#include "PanelTestSupport.h"
#include "core/PlaybackManager.h"
#include "editor/DisplayManager.h"
#include "ui_MainWindow.h"

namespace {

using editor_test::JobSpec;

// The window's play, pause and stop requests, kept from the playback thread so that a test sets
// the manager's state itself.
struct PlaybackSpies {
  explicit PlaybackSpies(MainWindow* w)
      : play(w, &MainWindow::Play), pause(w, &MainWindow::TogglePause), stop(w, &MainWindow::Stop) {
    PlaybackManager* pm = w->playback_manager_.get();
    // Cuts off only the manager; the spies are separate receivers and still count each request.
    // The null slot removes all connections from this signal to the manager.
    QObject::disconnect(w, &MainWindow::Play, pm, nullptr);
    QObject::disconnect(w, &MainWindow::TogglePause, pm, nullptr);
    QObject::disconnect(w, &MainWindow::Stop, pm, nullptr);
  }
  QSignalSpy play;
  QSignalSpy pause;
  QSignalSpy stop;
};

// Writes the bounds straight into the plots manager without emitting a signal, so a test that
// wants the window to react emits SelectedRegion itself. A pair of -1 stands for no selection.
void SetSelection(MainWindow* w, double start, double stop) {
  w->display_manager_->plots_manager_.selection_start_ = start;
  w->display_manager_->plots_manager_.selection_stop_ = stop;
}

// The synthetic job's spectrogram, and so its processing region, runs from 1 s to 6 s.
TEST(PlaybackTest, RegionTable) {
  PanelFixture f;
  auto job = f.Load();
  MainWindow* w = f.w;
  // The expected spans below rest on these two times, so the test stops here if the job differs.
  ASSERT_DOUBLE_EQ(job->start_time_, 1.0);
  ASSERT_DOUBLE_EQ(job->stop_time_, 6.0);
  PlaybackSpies spies(w);
  constexpr double kNone = -1.0;
  struct Case {
    const char* what;
    int region;  // combobox index: 0 Selection, 1 Here to End, 2 Start to End
    double selection_start;
    double selection_stop;
    // Empty when no Play request may be sent.
    std::optional<std::pair<double, double>> played;
  };
  // The stop is cut to the job's 6.0, while the start is raised only to 0, not to the job's 1.0.
  // So 5 to 9 becomes 5 to 6, but 7 to 8 becomes 7 to 6, an empty span that sends no request.
  const std::vector<Case> cases = {
      {"start to end ignores the selection", 2, 2.0, 3.0, {{1.0, 6.0}}},
      {"here to end keeps the selection's start", 1, 2.0, 3.0, {{2.0, 6.0}}},
      {"here to end clamps the start to 0", 1, -0.5, 3.0, {{0.0, 6.0}}},
      {"selection", 0, 2.0, 3.0, {{2.0, 3.0}}},
      {"a selection past the end is cut", 0, 5.0, 9.0, {{5.0, 6.0}}},
      {"a span wholly past the end plays nothing", 0, 7.0, 8.0, std::nullopt},
      {"here to end from past the end plays nothing", 1, 7.0, 8.0, std::nullopt},
  };
  for (const Case& c : cases) {
    spies.play.clear();
    w->ui_->playback_region_combobox->setCurrentIndex(c.region);
    SetSelection(w, c.selection_start, c.selection_stop);
    w->ui_->play_notes_and_audio_button->click();
    if (!c.played) {
      EXPECT_EQ(spies.play.count(), 0) << c.what;
      continue;
    }
    ASSERT_EQ(spies.play.count(), 1) << c.what;
    EXPECT_DOUBLE_EQ(spies.play[0][0].toDouble(), c.played->first) << c.what;
    EXPECT_DOUBLE_EQ(spies.play[0][1].toDouble(), c.played->second) << c.what;
  }
  EXPECT_EQ(f.jm->preferences_.playback_type, 1);  // the last region chosen

  // Without a selection "Selection" plays the visible span, cut at the job's stop.
  SetSelection(w, kNone, kNone);
  w->ui_->playback_region_combobox->setCurrentIndex(0);
  double start = 0.0;
  double stop = 0.0;
  // The visible span is read from the display instead of being written as numbers, and it must not
  // be empty for the comparison to mean anything.
  w->display_manager_->DisplayedTimeRange(&start, &stop);
  ASSERT_LT(start, stop);
  spies.play.clear();
  w->ui_->play_audio_button->click();
  ASSERT_EQ(spies.play.count(), 1);
  EXPECT_DOUBLE_EQ(spies.play[0][0].toDouble(), std::max(start, 0.0));
  EXPECT_DOUBLE_EQ(spies.play[0][1].toDouble(), std::min(stop, 6.0));
}

TEST(PlaybackTest, NothingPlaysWithoutAPlayableJobButTheSwitchesChange) {
  struct Case {
    const char* what;
    std::function<void(PanelFixture&)> setup;
  };
  const std::vector<Case> cases = {
      {"no job", [](PanelFixture&) {}},
      {"cancelled job",
       [](PanelFixture& f) {
         auto job = f.Load();
         job->cancelled_ = true;
       }},
      {"job without a spectrogram",
       [](PanelFixture& f) {
         JobSpec spec;
         spec.spectrogram_loaded = false;
         f.Load(spec);
       }},
  };
  for (const Case& c : cases) {
    // A new window for each case. The setup runs before the spies are made, so they see only what
    // the buttons and shortcuts send.
    PanelFixture f;
    c.setup(f);
    PlaybackSpies spies(f.w);
    PlaybackManager* pm = f.w->playback_manager_.get();
    struct Button {
      QPushButton* button;
      bool audio;
      bool notes;
    };
    for (const Button& b : {Button{f.w->ui_->play_audio_button, true, false},
                            Button{f.w->ui_->play_notes_button, false, true},
                            Button{f.w->ui_->play_notes_and_audio_button, true, true}}) {
      b.button->click();
      // The switches follow the button even though nothing plays, and each button in the list asks
      // for a different pair, so a click that changed nothing would be noticed.
      EXPECT_EQ(pm->play_audio_, b.audio) << c.what;
      EXPECT_EQ(pm->play_notes_, b.notes) << c.what;
    }
    f.Shortcut("P");
    f.Shortcut("Space");
    EXPECT_EQ(spies.play.count(), 0) << c.what;
    EXPECT_FALSE(LogHas(*f.jm, "Play audio")) << c.what;
  }
}

TEST(PlaybackTest, PauseStopLoopAndTheSpaceBar) {
  PanelFixture f;
  f.Load();
  MainWindow* w = f.w;
  PlaybackSpies spies(w);
  PlaybackManager* pm = w->playback_manager_.get();
  w->ui_->pause_button->click();
  EXPECT_EQ(spies.pause.count(), 1);
  w->ui_->stop_button->click();
  EXPECT_EQ(spies.stop.count(), 1);
  EXPECT_TRUE(LogHas(*f.jm, "Pause button"));
  EXPECT_TRUE(LogHas(*f.jm, "Stop button"));

  EXPECT_FALSE(pm->loop_);
  f.Shortcut("L");
  EXPECT_TRUE(w->ui_->loop_checkbox->isChecked());
  EXPECT_TRUE(pm->loop_);
  w->ui_->loop_checkbox->click();
  EXPECT_FALSE(pm->loop_);

  // The space bar stops while playing; stopped or paused it starts the region anew.
  struct Case {
    int state;
    int stops;
    int plays;
  };
  for (const Case& c :
       {Case{PlaybackManager::kStopped, 0, 1}, Case{PlaybackManager::kPlaying, 1, 0},
        Case{PlaybackManager::kPaused, 0, 1}}) {
    spies.play.clear();
    spies.stop.clear();
    // Set by hand, because Play no longer reaches the manager and so cannot change its state.
    pm->state_ = c.state;
    f.Shortcut("Space");
    EXPECT_EQ(spies.stop.count(), c.stops) << c.state;
    EXPECT_EQ(spies.play.count(), c.plays) << c.state;
  }

  // A completed selection selects "Selection" and restarts only while playing.
  for (const Case& c :
       {Case{PlaybackManager::kStopped, 0, 0}, Case{PlaybackManager::kPlaying, 0, 1},
        Case{PlaybackManager::kPaused, 0, 0}}) {
    // Start to End is chosen first, so that the move to index 0 can be seen.
    w->ui_->playback_region_combobox->setCurrentIndex(2);
    SetSelection(w, 2.0, 2.5);
    spies.play.clear();
    pm->state_ = c.state;
    emit w->display_manager_->SelectedRegion();
    EXPECT_EQ(w->ui_->playback_region_combobox->currentIndex(), 0) << c.state;
    ASSERT_EQ(spies.play.count(), c.plays) << c.state;
    if (c.plays) {
      // A stop of 2.5 shows that the selection is played and not the former region, which would
      // end at 6.0.
      EXPECT_DOUBLE_EQ(spies.play[0][1].toDouble(), 2.5);
    }
  }
  pm->state_ = PlaybackManager::kStopped;
}

TEST(PlaybackTest, SpeedAndVolumeMappings) {
  PanelFixture f;
  MainWindow* w = f.w;
  PlaybackManager* pm = w->playback_manager_.get();
  EXPECT_DOUBLE_EQ(pm->playback_rate_, 1.0);  // the slider's default, 100
  struct Case {
    QSlider* slider;
    int value;
    const std::atomic<double>* field;
    double expected;
    const int* preference;  // null: not stored
  };
  Preferences& prefs = f.jm->preferences_;
  // Speed maps 1 to 100 onto 0.25 to 1.0, so 50 gives 0.25 + 0.75 * 49 / 99, about 0.621. A volume
  // is the slider's value / 100, so 30 gives 0.3, while the preference keeps the plain 30.
  // Successive speeds differ, since setValue with an unchanged value emits nothing.
  const std::vector<Case> cases = {
      {w->ui_->playback_speed_slider, 1, &pm->playback_rate_, 0.25, nullptr},
      {w->ui_->playback_speed_slider, 100, &pm->playback_rate_, 1.0, nullptr},
      {w->ui_->playback_speed_slider, 50, &pm->playback_rate_, 0.25 + 0.75 * 49 / 99, nullptr},
      {w->ui_->volumeSlider, 0, &pm->volume_, 0.0, &prefs.volume},
      {w->ui_->volumeSlider, 100, &pm->volume_, 1.0, &prefs.volume},
      {w->ui_->volumeSlider, 30, &pm->volume_, 0.3, &prefs.volume},
      {w->ui_->note_volume_slider, 0, &pm->note_volume_, 0.0, &prefs.note_volume},
      {w->ui_->note_volume_slider, 100, &pm->note_volume_, 1.0, &prefs.note_volume},
      {w->ui_->note_volume_slider, 30, &pm->note_volume_, 0.3, &prefs.note_volume},
  };
  for (const Case& c : cases) {
    c.slider->setValue(c.value);
    EXPECT_DOUBLE_EQ(*c.field, c.expected) << c.slider->objectName().toStdString() << c.value;
    if (c.preference) {
      EXPECT_EQ(*c.preference, c.value) << c.slider->objectName().toStdString();
    }
  }
}

// The key's player goes with the window: one left to the program's exit could be torn down
// after the audio service it plays through.
TEST(PlaybackTest, PlayNoteLogsTheKeyAndEndsWithTheWindow) {
  // Turns null by itself when the effect is deleted, which lets the test look at it after the
  // window is gone.
  QPointer<QSoundEffect> effect;
  {
    PanelFixture f;
    f.Load();
    f.w->playback_manager_->note_volume_ = 0.0;  // silent, whatever the machine's output
    emit f.w->display_manager_->PlayNoteSignal(40);
    EXPECT_TRUE(LogHas(*f.jm, "Play note: key=40"));
    // The effect is a child of note_effects_, a member of the manager, so it is deleted along with
    // it.
    effect = f.w->playback_manager_->note_effects_.findChild<QSoundEffect*>();
    // Without this, the last check would also pass if no effect had been made at all.
    ASSERT_FALSE(effect.isNull());
  }
  EXPECT_TRUE(effect.isNull());
}

}  // namespace
