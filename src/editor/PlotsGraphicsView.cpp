/*
 * Passes resizes and scrolls to QGraphicsView first, then announces them by signal.
 */
#include "PlotsGraphicsView.h"

void PlotsGraphicsView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  emit Resized();
}

void PlotsGraphicsView::scrollContentsBy(int dx, int dy) {
  QGraphicsView::scrollContentsBy(dx, dy);
  emit Scrolled();
}
