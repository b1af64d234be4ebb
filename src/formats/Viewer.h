#pragma once

#include <QDialog>
#include <QPrinter>
#include <QString>

#include "core/Messages.h"

class QCloseEvent;
class Ui_Viewer;
class ViewerWidget;

// The window that shows a job's sheet music: a save button (answered by the main window's Save
// As) above a visible viewer widget. Deletes itself when closed. GUI thread only.
class Viewer : public QDialog {
  Q_OBJECT
 public:
  // xml_path: the MusicXML file to show; folder: the job manager's temporary folder; busy: other
  // jobs wait in the queue, so saving is not offered.
  Viewer(QWidget* parent, const Messages& messages, const QString& xml_path, const QString& folder,
         bool busy);
  ~Viewer() override;

  ViewerWidget* widget_ = nullptr;  // a child of the window
  QPrinter printer_{QPrinter::ScreenResolution};

 signals:
  void Save();
  void Closing(Viewer* viewer);
  void Message(Messages::Message message, QString additional = QString());
  // The score has been drawn.
  void Rendered();

 private slots:
  void on_save_button_clicked();
  void on_print_button_clicked();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  Ui_Viewer* ui_ = nullptr;
};
