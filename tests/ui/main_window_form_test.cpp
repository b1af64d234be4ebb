/*
 * Checks the window's form by itself, set up on a FormSlots window that records which slots are
 * reached. One table holds the expected classes and properties of named objects and is compared
 * through Qt's property system; other cases check the order of menus and tool bar, the connections
 * made by name, and the images. The fixture builds a fresh form for each test and keeps the
 * warnings given during setup, so that a slot without a matching signal fails a test instead of
 * passing unseen.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QToolBar>
#include <QVariant>
#include <QtTest/QTest>
#include <vector>

#include "FormSlots.h"
#include "WarningCatcher.h"
#include "ui/UiResources.h"
#include "ui_MainWindow.h"

namespace {

// A property with its expected value. The type of the value matters: the actual value is converted
// to it before the comparison, so an enum such as menuRole is written as an int.
struct Prop {
  const char* name;
  QVariant value;
};

// One object of the form. The class name must match exactly, a base class is not enough, and an
// empty property list checks only that the object exists with that class.
struct Row {
  const char* object;
  const char* class_name;
  std::vector<Prop> props;
};

// Given as code points, U+00D7 and U+00BD, so the expected texts of the double and halve buttons
// do not depend on how the source file is encoded.
const QString kMultiply = QString(QChar(0x00D7));
const QString kHalf = QString(QChar(0x00BD));

// Each row is looked up by object name, so the order of rows is free, and properties not listed
// are not checked. A combo box with count 0 gets no entries from the form itself, in contrast to
// the beat boxes with 7 and 15.
std::vector<Row> Inventory() {
  const QSize big_icon(29, 38);
  return {
      {"MainWindow", "FormSlots", {{"size", QSize(1079, 974)}, {"windowTitle", "MainWindow"}}},
      {"menuBar", "QMenuBar", {}},
      {"mainToolBar", "QToolBar", {{"enabled", true}}},
      {"statusBar", "QStatusBar", {}},
      {"menuFile", "QMenu", {{"title", "&File"}}},
      {"menu_View", "QMenu", {{"title", "&View"}}},
      {"menuTools", "QMenu", {{"title", "&Tools"}}},
      {"menu_Help", "QMenu", {{"title", "&Help"}}},
      {"action_Open", "QAction", {{"text", "&Open"}, {"enabled", true}}},
      {"action_Save_As",
       "QAction",
       {{"text", "Save &as"}, {"toolTip", "Save as"}, {"enabled", false}}},
      {"action_Close_file",
       "QAction",
       {{"text", "&Close file"}, {"enabled", false}, {"visible", false}}},
      {"action_Preferences",
       "QAction",
       {{"text", "&Preferences"}, {"menuRole", int(QAction::PreferencesRole)}}},
      {"action_Quit", "QAction", {{"text", "E&xit"}}},
      {"action_Sheet_Music",
       "QAction",
       {{"text", "&Sheet music window"}, {"toolTip", "Display sheet music"}, {"enabled", false}}},
      {"action_Settings_panel",
       "QAction",
       {{"text", "&Side panel"},
        {"checkable", true},
        {"checked", true},
        {"menuRole", int(QAction::ApplicationSpecificRole)}}},
      {"timeline_checkbox",
       "QAction",
       {{"text", "Timeline"}, {"checkable", true}, {"checked", true}}},
      {"keyboard_checkbox",
       "QAction",
       {{"text", "Keyboard"}, {"checkable", true}, {"checked", true}}},
      {"time_vertical_checkbox",
       "QAction",
       {{"text", "Time on vertical axis"}, {"checkable", true}, {"checked", false}}},
      {"actionCheck_for_updates", "QAction", {{"text", "Check for &updates"}}},
      {"action_Contents", "QAction", {{"text", "Basic &tutorial"}}},
      {"actionSend_Feedback", "QAction", {{"text", "Send &feedback"}}},
      {"actionKeyboard_shortcuts", "QAction", {{"text", "&Keyboard shortcuts"}}},
      {"actionNew_in_this_version", "QAction", {{"text", "New in this &version"}}},
      {"action_About", "QAction", {{"text", "&About"}}},
      {"file_queue_scroll_area",
       "QScrollArea",
       {{"toolTip", "File queue"}, {"maximumHeight", 60}, {"widgetResizable", true}}},
      {"file_queue_label",
       "QLabel",
       {{"text", "File Queue"}, {"toolTip", "List of files being processed"}}},
      {"play_audio_button",
       "QPushButton",
       {{"toolTip", "Play song only"}, {"flat", true}, {"iconSize", big_icon}}},
      {"play_notes_button",
       "QPushButton",
       {{"toolTip", "Play notes only"}, {"flat", true}, {"iconSize", big_icon}}},
      {"play_notes_and_audio_button",
       "QPushButton",
       {{"toolTip", "Play song and notes"}, {"flat", true}, {"iconSize", big_icon}}},
      {"pause_button",
       "QPushButton",
       {{"toolTip", "Pause/Resume"}, {"flat", true}, {"iconSize", big_icon}}},
      {"stop_button", "QPushButton", {{"toolTip", "Stop"}, {"flat", true}, {"iconSize", big_icon}}},
      {"loop_checkbox",
       "QCheckBox",
       {{"text", "Loop"}, {"toolTip", "Loop playback"}, {"checked", false}}},
      {"playback_region_combobox", "QComboBox", {{"toolTip", "Playback region"}, {"count", 0}}},
      {"playback_speed_label", "QLabel", {{"text", "Speed"}}},
      {"playback_speed_slider",
       "QSlider",
       {{"toolTip", "Playback speed"},
        {"minimum", 1},
        {"maximum", 100},
        {"value", 100},
        {"tracking", false}}},
      {"volumeSlider",
       "QSlider",
       {{"toolTip", "Music volume"},
        {"minimum", 0},
        {"maximum", 100},
        {"value", 75},
        {"tracking", false}}},
      {"note_volume_slider",
       "QSlider",
       {{"toolTip", "Note volume"},
        {"minimum", 0},
        {"maximum", 100},
        {"value", 75},
        {"tracking", true}}},
      {"spectrogram_groupbox",
       "QGroupBox",
       {{"title", "Spectrogram"}, {"checkable", true}, {"checked", true}}},
      {"spectrogram_opacity_slider",
       "QSlider",
       {{"toolTip", "Spectrogram brightness"}, {"minimum", 5}, {"maximum", 100}, {"value", 100}}},
      {"color_map_comboBox", "QComboBox", {{"toolTip", "color scheme"}, {"count", 0}}},
      {"channel_combobox", "QComboBox", {{"count", 0}}},
      {"vertical_zoom_slider",
       "QSlider",
       {{"toolTip", "Vertical zoom"},
        {"minimum", 0},
        {"maximum", 200},
        {"singleStep", 1},
        {"value", 0},
        {"tracking", false}}},
      {"horizontal_zoom_slider",
       "QSlider",
       {{"toolTip", "Horizontal zoom"},
        {"minimum", 0},
        {"maximum", 200},
        {"singleStep", 1},
        {"value", 0},
        {"tracking", false}}},
      {"note_lines_checkbox",
       "QCheckBox",
       {{"text", "Note lines"}, {"toolTip", "Note lines"}, {"checked", true}}},
      {"editor_tabs", "QTabWidget", {{"toolTip", ""}, {"count", 2}, {"currentIndex", 0}}},
      {"measure_lines_checkbox",
       "QCheckBox",
       {{"text", "Measures"}, {"toolTip", "Bar lines"}, {"checked", true}}},
      {"suggested_notes_groupbox",
       "QGroupBox",
       {{"title", "Candidate Notes"},
        {"toolTip", "Potential notes"},
        {"checkable", true},
        {"checked", true}}},
      {"candidates_slider",
       "QSlider",
       {{"toolTip", "Candidate note threshold"}, {"minimum", -1}, {"maximum", 100}, {"value", 20}}},
      {"show_notes_checkbox",
       "QCheckBox",
       {{"text", "Notes"}, {"toolTip", "Notes"}, {"checked", true}}},
      {"note_count_label", "QLabel", {{"text", ""}}},
      {"note_threshold_label", "QLabel", {{"text", ""}}},
      {"note_threshold_combobox",
       "QComboBox",
       {{"toolTip", "Note threshold category"}, {"count", 0}}},
      {"reset_notes_button",
       "QPushButton",
       {{"toolTip", "Reset all thresholds"},
        {"iconSize", QSize(18, 18)},
        {"layoutDirection", int(Qt::LeftToRight)}}},
      {"note_threshold_slider",
       "QSlider",
       {{"toolTip", "Note threshold"}, {"minimum", 0}, {"maximum", 100}, {"value", 50}}},
      {"mouse_harmonic_lines_checkbox",
       "QCheckBox",
       {{"text", "Mouse harmonic lines"}, {"toolTip", "Harmonic lines"}, {"checked", true}}},
      {"time_label", "QLabel", {{"text", "1.01s"}}},
      {"frequency_label", "QLabel", {{"text", "233.3 Hz"}}},
      {"note_name_label", "QLabel", {{"text", "A0"}}},
      {"contribute_button",
       "QPushButton",
       {{"text", " Contribute File"}, {"toolTip", "Contribute file to help improve accuracy"}}},
      {"beat_groupbox", "QGroupBox", {{"title", ""}}},
      {"label_5", "QLabel", {{"text", "Time"}}},
      {"label_6", "QLabel", {{"text", "Key"}}},
      {"label_7", "QLabel", {{"toolTip", "Tempo (quarters / min)"}}},
      {"tempo_equals_label", "QLabel", {{"text", "<font>="}}},
      {"beat_time_top_spinbox", "QSpinBox", {{"minimum", 1}, {"maximum", 30}, {"value", 4}}},
      {"beat_time_bottom_combobox",
       "QComboBox",
       {{"count", 7}, {"currentIndex", 2}, {"currentText", "4"}}},
      {"beat_key_combobox", "QComboBox", {{"count", 15}, {"currentIndex", 0}}},
      {"beat_tempo_spinbox", "QSpinBox", {{"minimum", 1}, {"maximum", 999}, {"value", 120}}},
      {"beat_double_button",
       "QPushButton",
       {{"text", kMultiply + "2 Double"}, {"toolTip", "Double all following measures"}}},
      {"beat_add_button", "QPushButton", {{"text", "+ Add"}, {"toolTip", "Add measure"}}},
      {"beat_halve_button",
       "QPushButton",
       {{"text", kMultiply + kHalf + " Halve"}, {"toolTip", "Halve all following measures"}}},
      {"beat_remove_button", "QPushButton", {{"text", "- Remove"}, {"toolTip", "Remove measure"}}},
  };
}

// The form built on a window that has every slot the form connects by name.
class MainWindowFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before setupUi, which loads the form's pixmaps from the resources.
    InitUiResources();
    // Has to exist before setupUi, which connects slots by name and makes Qt print a warning for a
    // slot it finds no signal for. The texts are copied out because the catcher ends with this
    // method.
    WarningCatcher catcher;
    form_.setupUi(&window_);
    unmatched_ = catcher.caught();
  }

  // Keeps the order of the actions. A separator without a name gives an empty entry, so the menu
  // checks notice one that is added.
  QStringList ObjectNames(const QList<QAction*>& actions) {
    QStringList names;
    for (const QAction* action : actions)
      names << action->objectName();
    return names;
  }

  // Owns the form's widgets as their parent; form_ only holds pointers to them, which are of no
  // use once this window is gone.
  FormSlots window_;
  Ui_MainWindow form_;
  QStringList unmatched_;
};

TEST_F(MainWindowFormTest, EveryObjectHasItsClassRangeDefaultStateAndTexts) {
  for (const Row& row : Inventory()) {
    SCOPED_TRACE(row.object);
    // findChild searches below the window and never returns the window itself, so that row needs
    // its own branch.
    QObject* object = row.object == QLatin1String("MainWindow")
                          ? &window_
                          : window_.findChild<QObject*>(QLatin1String(row.object));
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->metaObject()->className(), row.class_name);
    for (const Prop& prop : row.props) {
      QVariant actual = object->property(prop.name);
      // An unknown property name gives an invalid QVariant, so a misspelt name in the table fails
      // here.
      ASSERT_TRUE(actual.isValid()) << prop.name;
      // convert changes the value in place to the expected type. For menuRole the enum becomes an
      // int, and only then can it equal the int in the table.
      ASSERT_TRUE(actual.convert(prop.value.userType())) << prop.name;
      EXPECT_EQ(actual, prop.value) << prop.name << ": " << actual.toString().toStdString();
    }
  }
  // List entries are not properties, so they are checked outside the table. Entry 7 has seven
  // sharps and entry 14, the last of 15, has seven flats, which pins down the order at two points.
  EXPECT_EQ(form_.beat_key_combobox->itemText(7), "C# (7#)");
  EXPECT_EQ(form_.beat_key_combobox->itemText(14), "Cb (7b)");
  // The last of 7 entries. Together with the table, where index 2 shows 4, this fits 2 to the
  // power of the index: 2^2 = 4 and 2^6 = 64.
  EXPECT_EQ(form_.beat_time_bottom_combobox->itemText(6), "64");
  EXPECT_EQ(form_.editor_tabs->tabToolTip(0), "Notes");
  EXPECT_EQ(form_.editor_tabs->tabToolTip(1), "Measures");
  EXPECT_EQ(form_.editor_tabs->widget(1)->objectName(), "measures");
  EXPECT_EQ(form_.view_layout->count(), 0);  // the window puts the editor's views here
  EXPECT_EQ(form_.horizontal_layout->itemAt(0)->spacerItem(), form_.horizontalSpacer);
}

TEST_F(MainWindowFormTest, MenusAndToolBarHoldTheActionsInOrder) {
  QStringList titles;
  for (const QAction* menu : form_.menuBar->actions())
    titles << menu->text();
  EXPECT_EQ(titles, QStringList({"&File", "&View", "&Tools", "&Help"}));
  EXPECT_EQ(ObjectNames(form_.menuFile->actions()),
            QStringList({"action_Open", "action_Save_As", "action_Close_file", "action_Preferences",
                         "action_Quit"}));
  EXPECT_EQ(ObjectNames(form_.menu_View->actions()),
            QStringList({"action_Sheet_Music", "action_Settings_panel", "timeline_checkbox",
                         "keyboard_checkbox", "time_vertical_checkbox"}));
  EXPECT_EQ(ObjectNames(form_.menuTools->actions()), QStringList({"actionCheck_for_updates"}));
  EXPECT_EQ(ObjectNames(form_.menu_Help->actions()),
            QStringList({"action_Contents", "actionSend_Feedback", "actionKeyboard_shortcuts",
                         "actionNew_in_this_version", "action_About"}));
  // The tool bar holds the same actions as the menus, so enabling or disabling one changes it in
  // both places.
  EXPECT_EQ(ObjectNames(form_.mainToolBar->actions()),
            QStringList({"action_Open", "action_Save_As", "action_Sheet_Music"}));
}

TEST_F(MainWindowFormTest, EverySlotFindsItsSignalAndIsReached) {
  // Each line is a warning caught during setupUi. Renaming an object or changing a slot's
  // parameters can break its connection without a compile error, and this is where it shows.
  EXPECT_TRUE(unmatched_.isEmpty()) << unmatched_.join('\n').toStdString();

  for (QAction* action : window_.findChildren<QAction*>()) {
    // Connecting by name needs an object name, so unnamed actions are left out, as are those that
    // only open a menu.
    if (action->objectName().isEmpty() || action->menu())
      continue;
    SCOPED_TRACE(action->objectName().toStdString());
    // Some actions start disabled, Save as for one, and a disabled action does not emit triggered.
    action->setEnabled(true);
    // Emptied for each action, so the exact comparison shows that one trigger reaches one slot
    // once.
    window_.hits.clear();
    action->trigger();
    EXPECT_EQ(window_.hits, QStringList(action->objectName()));
  }

  window_.hits.clear();
  QTest::mouseClick(form_.play_audio_button, Qt::LeftButton);
  // toggle() changes the state without emitting clicked, so this slot has to hang on a signal for
  // the state.
  form_.loop_checkbox->toggle();
  // The new value must differ from the form's default, 100 to 50 here and 0 to 10 below, because
  // setting the same value emits no signal.
  form_.spectrogram_opacity_slider->setValue(50);
  form_.vertical_zoom_slider->setValue(10);
  form_.beat_key_combobox->setCurrentIndex(3);
  form_.editor_tabs->setCurrentIndex(1);
  form_.beat_remove_button->click();
  // Pressing and letting go without a move leaves the value as it was, so only the release slot
  // may add an entry.
  form_.volumeSlider->setSliderDown(true);
  form_.volumeSlider->setSliderDown(false);
  EXPECT_EQ(window_.hits,
            QStringList({"play_audio_button", "loop_checkbox", "spectrogram_opacity_slider",
                         "vertical_zoom_slider", "beat_key_combobox", "editor_tabs",
                         "beat_remove_button", "volume_released"}));
}

// Every image the form names, read from the form file itself, is a resource that loads.
TEST_F(MainWindowFormTest, EveryImageOfTheFormLoads) {
  QFile file(QStringLiteral(IVC_UI_SOURCE_DIR "/MainWindow.ui"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  QSet<QString> names;
  // The match ends at the first character that is not a letter, digit or underscore, so an image
  // name with any other character would be cut short and fail to load.
  auto matches = QRegularExpression(QStringLiteral(":/images/\\w+")).globalMatch(text);
  while (matches.hasNext())
    names.insert(matches.next().captured());
  // Without a lower bound, a changed path or pattern could match nothing and the loop below would
  // pass without checking an image.
  EXPECT_GE(names.size(), 21);
  for (const QString& name : names)
    EXPECT_FALSE(QPixmap(name).isNull()) << name.toStdString();

  // Labels that show a picture. A QLabel holds either text or a pixmap and setting one drops the
  // other, so a text given to such a label would remove its image.
  for (const char* name :
       {"label_3", "label_4", "music_volume_label", "label", "notes_volume_label",
        "transparency_label", "vertical_zoom_label", "horizontal_zoom_label",
        "staff_lines_icon_label", "measure_lines_label", "candidates_threshold_label",
        "notes_icon_label", "label_2", "label_7"}) {
    const QLabel* label = window_.findChild<QLabel*>(QLatin1String(name));
    ASSERT_NE(label, nullptr) << name;
    EXPECT_FALSE(label->pixmap(Qt::ReturnByValue).isNull()) << name;
    EXPECT_TRUE(label->text().isEmpty()) << name;
  }
  for (const QAbstractButton* button : window_.findChildren<QAbstractButton*>()) {
    // Buttons without an icon are skipped. An icon made from a file can be non-null although the
    // file does not load, so it is rendered at size 16 to find out.
    if (!button->icon().isNull()) {
      EXPECT_FALSE(button->icon().pixmap(16).isNull()) << button->objectName().toStdString();
    }
  }
  // The loop looks only at buttons, so the icons of the actions and of the second tab are asked
  // for directly.
  EXPECT_FALSE(form_.action_Open->icon().pixmap(16).isNull());
  EXPECT_FALSE(form_.action_Save_As->icon().pixmap(16).isNull());
  EXPECT_FALSE(form_.action_Sheet_Music->icon().pixmap(16).isNull());
  EXPECT_FALSE(form_.editor_tabs->tabIcon(1).pixmap(16).isNull());
}

}  // namespace
