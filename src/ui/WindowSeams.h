#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "core/Messages.h"

class QWidget;
class Viewer;

// The main window's program starts, memory figures and built-in viewer go through these calls,
// so that a test can answer them. The defaults are QProcess::startDetached, MemoryStats and a new
// Viewer.
namespace window_seams {

using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
// Available and total memory in MB; false when the machine gives no figures.
using MemorySource = std::function<bool(int* available_mb, int* total_mb)>;
using ViewerFactory =
    std::function<Viewer*(QWidget* parent, const Messages& messages, const QString& xml_path,
                          const QString& folder, bool busy)>;

bool StartDetached(const QString& program, const QStringList& arguments);
bool MemoryFigures(int* available_mb, int* total_mb);
Viewer* NewViewer(QWidget* parent, const Messages& messages, const QString& xml_path,
                  const QString& folder, bool busy);

// A handler replaces the real call until it is reset with an empty function.
void SetProgramStarter(ProgramStarter starter);
void SetMemorySource(MemorySource source);
void SetViewerFactory(ViewerFactory factory);

}  // namespace window_seams
