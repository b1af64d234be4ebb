/*
 * Each mouse handler accepts its event and emits the scene position without calling
 * QGraphicsScene's handler, which would offer the event to the items.
 */
#include "SideScene.h"

#include <QGraphicsSceneMouseEvent>

SideScene::SideScene(QObject* parent) : QGraphicsScene(parent) {
  // Queued connections copy arguments by registered type, so this must happen before one is made.
  qRegisterMetaType<Qt::MouseButton>("Qt::MouseButton");
}

void SideScene::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  event->accept();
  emit MouseDown(event->scenePos().x(), event->scenePos().y(), event->button());
}

void SideScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  event->accept();
  emit MouseMove(event->scenePos().x(), event->scenePos().y());
}

void SideScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  event->accept();
  emit MouseUp(event->scenePos().x(), event->scenePos().y(), event->button());
}
