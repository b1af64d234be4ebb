#pragma once

#include <QGraphicsLineItem>
#include <QObject>
#include <QPen>

namespace internal {

// The playback line: a line item whose position is a property, so that it can be animated.
class PlaybackLineItem : public QObject, public QGraphicsLineItem {
  Q_OBJECT
  Q_PROPERTY(QPointF pos READ pos WRITE setPos)
 public:
  PlaybackLineItem(const QPen& pen, double x1, double y1, double x2, double y2);
};

}  // namespace internal
