#pragma once

#include <QString>

// The set-up of a suite that shows widgets, as the program makes it without a display: a
// QApplication named "IvoryCanvas" on the offscreen platform, with the web engine's set-up
// (software scene graph, shared GL contexts, no sandbox as root) so that suites can open the
// sheet-music viewer and print. HOME and XDG_DATA_HOME point into a temporary folder that lives
// for the whole run, whose data folder holds a seeded Preferences.ini (see SeedPreferences).
//
// A suite gets this main() by linking ivc_widget_test_main, or calls RunWidgetTests from its own.
namespace editor_test {

int RunWidgetTests(int argc, char** argv);

// The temporary home folder and the program's data folder in it ($XDG_DATA_HOME/IvoryCanvas),
// where Paths finds Preferences.ini when a JobManager is built. Valid inside RunWidgetTests.
QString HomeFolder();
QString DataFolder();

// Writes the seeded Preferences.ini into the data folder again, replacing whatever is there: no
// update check, no usage report, no sheet music opened after processing, one thread, the
// internal viewer, and every default folder inside the home folder. `extra` lines (INI form,
// "key=value") are appended under [General].
void SeedPreferences(const QString& extra = QString());

}  // namespace editor_test
