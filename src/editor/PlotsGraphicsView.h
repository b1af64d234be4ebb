#pragma once

#include <QGraphicsView>

// The view of the plots scene: reports resizes (the controller then redraws at the new size) and
// scrolls (the side views follow).
class PlotsGraphicsView : public QGraphicsView {
  Q_OBJECT
 public:
  using QGraphicsView::QGraphicsView;

 signals:
  void Resized();
  void Scrolled();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
};
