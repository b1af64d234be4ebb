#pragma once

#include <QGraphicsItem>
#include <QString>

class BeatsAnalyzer;
class QRadialGradient;
struct Beat;

// The marker of one beat on the plots scene, centred on the beat's x: an ellipse with the measure
// and beat number ("1.1" on the first scored downbeat, "2" on a second beat), one more ellipse
// below it for each change of key, tempo and time signature that starts there, and a thin bar
// from there to the bottom of the scene. With time vertical the texts are left out (the view is
// turned).
class BeatGraphicsItem : public QGraphicsItem {
 public:
  // `beat` and `analyzer` are not owned; the markers are redrawn after every change of the beat
  // list, so they never outlive the beats they point at.
  BeatGraphicsItem(int height, int skipped_measures, bool time_vertical, Beat* beat,
                   BeatsAnalyzer* analyzer);
  ~BeatGraphicsItem() override;

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  // "1.1" on the first scored downbeat ("<measure>.<beat>" on downbeats from there on), else the
  // beat number alone.
  QString Label() const;
  // Fills rect as an ellipse with the gradient moved to its centre, no outline.
  static void DrawGradientEllipse(const QRectF& rect, QPainter* painter, QRadialGradient* gradient);

  Beat* beat_;
  int width_ = 80;
  int height_;
  bool time_vertical_;
  BeatsAnalyzer* analyzer_;
  int skipped_measures_;
};
