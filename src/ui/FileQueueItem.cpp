/*
 * Builds one queue row and rewrites its text as progress comes in; the row does not act on a
 * cancel click itself but passes it on as a signal.
 */
#include "FileQueueItem.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QToolButton>

#include "UiResources.h"

// For "/music/song.live.mp3" the name shown is "song".
FileQueueItem::FileQueueItem(const QString& file, QWidget* parent)
    : QWidget(parent), name_(QFileInfo(file).baseName()) {
  InitUiResources();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* cancel = new QToolButton(this);
  cancel->setIcon(QIcon(QStringLiteral(":/images/cancel_icon")));
  layout->addWidget(cancel);
  line_edit_ = new QLineEdit(name_, this);
  // The line edit serves as a label here, so the user must not type in it.
  line_edit_->setReadOnly(true);
  layout->addWidget(line_edit_);
  connect(cancel, &QToolButton::clicked, this, &FileQueueItem::Cancel);
}

void FileQueueItem::SetProgress(int percent) {
  line_edit_->setText(QStringLiteral("%1: %2%").arg(name_).arg(percent));
}
