#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

// One row of the main window's file queue: a cancel button and the queued file's name with its
// progress.
class FileQueueItem : public QWidget {
  Q_OBJECT
 public:
  explicit FileQueueItem(const QString& file, QWidget* parent = nullptr);

  // Shows "name: percent%".
  void SetProgress(int percent);

 signals:
  void Cancel();

 private:
  QString name_;  // the file name up to its first dot
  QLineEdit* line_edit_ = nullptr;
};
