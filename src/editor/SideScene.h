#pragma once

#include <QGraphicsScene>
#include <QMetaType>

// A scene that turns mouse presses, moves and releases into signals with scene coordinates.
// Items on it never receive mouse events: the managers that own the scenes interpret them.
class SideScene : public QGraphicsScene {
  Q_OBJECT
 public:
  explicit SideScene(QObject* parent = nullptr);

 signals:
  void MouseDown(double x, double y, Qt::MouseButton button);
  void MouseMove(double x, double y);
  void MouseUp(double x, double y, Qt::MouseButton button);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
};

// The button travels in the signals (queued ones included).
Q_DECLARE_METATYPE(Qt::MouseButton)
