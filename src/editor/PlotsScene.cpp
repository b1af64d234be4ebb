#include "PlotsScene.h"

#include <QEvent>

bool PlotsScene::event(QEvent* event) {
  // A view hands the leaving of its viewport on to its scene as a leave event.
  if (event->type() == QEvent::Leave)
    emit MouseLeftScene();
  return SideScene::event(event);
}
