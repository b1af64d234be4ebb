/*
 * Builds a line between two points, drawn with the given pen.
 */
#include "PlaybackLineItem.h"

namespace internal {

PlaybackLineItem::PlaybackLineItem(const QPen& pen, double x1, double y1, double x2, double y2)
    : QGraphicsLineItem(x1, y1, x2, y2) {
  setPen(pen);
}

}  // namespace internal
