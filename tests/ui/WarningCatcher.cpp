/*
 * Notes each Qt message that contains the wanted text, then passes it on; Qt calls a plain
 * function without user data, so text, list and former handler are shared globals.
 */
#include "WarningCatcher.h"

#include <QtGlobal>

namespace {

QString g_text;
QStringList g_caught;
QtMessageHandler g_previous = nullptr;

void Catch(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(g_text))
    g_caught << message;
  if (g_previous)
    g_previous(type, context, message);
}

}  // namespace

WarningCatcher::WarningCatcher(const QString& text) {
  g_text = text;
  g_caught.clear();
  g_previous = qInstallMessageHandler(Catch);
}

WarningCatcher::~WarningCatcher() {
  qInstallMessageHandler(g_previous);
  g_previous = nullptr;
}

QStringList WarningCatcher::caught() const {
  return g_caught;
}
