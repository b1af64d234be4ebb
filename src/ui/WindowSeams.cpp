/*
 * Routes three outside services through replaceable handlers: starting programs, reading memory
 * figures and creating the viewer. Each call looks up its stored std::function and uses the real
 * service when that is empty. The setters assign to the same stored objects, so a replacement
 * affects later calls throughout the process until it is reset.
 */
#include "WindowSeams.h"

#include <QProcess>
#include <utility>

#include "core/Utilities.h"
#include "formats/Viewer.h"

namespace window_seams {
namespace {

// A function-local static is built on first use, so a handler can be set even during static
// initialization elsewhere.
ProgramStarter& Starter() {
  static ProgramStarter starter;
  return starter;
}

MemorySource& Memory() {
  static MemorySource source;
  return source;
}

ViewerFactory& Factory() {
  static ViewerFactory factory;
  return factory;
}

}  // namespace

bool StartDetached(const QString& program, const QStringList& arguments) {
  const auto& starter = Starter();
  return starter ? starter(program, arguments) : QProcess::startDetached(program, arguments);
}

bool MemoryFigures(int* available_mb, int* total_mb) {
  const auto& source = Memory();
  return source ? source(available_mb, total_mb) : MemoryStats(nullptr, available_mb, total_mb);
}

Viewer* NewViewer(QWidget* parent, const Messages& messages, const QString& xml_path,
                  const QString& folder, bool busy) {
  const auto& factory = Factory();
  if (factory)
    return factory(parent, messages, xml_path, folder, busy);
  return new Viewer(parent, messages, xml_path, folder, busy);
}

void SetProgramStarter(ProgramStarter starter) {
  Starter() = std::move(starter);
}

void SetMemorySource(MemorySource source) {
  Memory() = std::move(source);
}

void SetViewerFactory(ViewerFactory factory) {
  Factory() = std::move(factory);
}

}  // namespace window_seams
