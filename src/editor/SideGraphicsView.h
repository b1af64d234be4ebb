#pragma once

#include <QGraphicsView>

// The view of a side ruler (keyboard, timeline): the user can neither scroll nor zoom it; the
// controller keeps it aligned with the plots view.
class SideGraphicsView : public QGraphicsView {
  Q_OBJECT
 public:
  using QGraphicsView::QGraphicsView;

 protected:
  // Both are swallowed, so that neither reaches the scroll bars or the parent widget.
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
