#pragma once

#include <QString>
#include <QStringList>

// Collects the Qt warnings that contain a text while it lives (and passes every message on to the
// handler it replaced). One at a time.
class WarningCatcher {
 public:
  explicit WarningCatcher(const QString& text = QStringLiteral("No matching signal"));
  ~WarningCatcher();
  WarningCatcher(const WarningCatcher&) = delete;
  WarningCatcher& operator=(const WarningCatcher&) = delete;

  QStringList caught() const;
};
