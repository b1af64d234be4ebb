/*
 * Paints the marker of one beat from the top down: the beat's own ellipse, one ellipse per change,
 * then a bar over the remaining height. paint asks the analyzer what was in effect at the previous
 * beat to decide which ellipses appear, and a running y places each below the last. The beat and
 * the analyzer are read again on each repaint, so both must be alive and in step whenever the
 * scene draws.
 */
#include "BeatGraphicsItem.h"

#include <QPainter>
#include <QRadialGradient>

#include "core/Beat.h"
#include "core/BeatsAnalyzer.h"

BeatGraphicsItem::BeatGraphicsItem(int height, int skipped_measures, bool time_vertical, Beat* beat,
                                   BeatsAnalyzer* analyzer)
    : beat_(beat),
      height_(height),
      time_vertical_(time_vertical),
      analyzer_(analyzer),
      skipped_measures_(skipped_measures) {}

BeatGraphicsItem::~BeatGraphicsItem() = default;

QRectF BeatGraphicsItem::boundingRect() const {
  // The width of 80 is that of the widest part, the key ellipse from -40 to 40; anything painted
  // wider would fall outside the area Qt repaints for the item.
  return QRectF(-(width_ / 2), 0, width_, height_);
}

QString BeatGraphicsItem::Label() const {
  QString label;
  const int measure = analyzer_->MeasureIndex(*beat_);
  // With two skipped measures, the downbeat of measure index 2 reads "1.1" and that of index 1
  // just "1".
  if (beat_->number_ == 1 && measure >= skipped_measures_)
    label = QStringLiteral("%1.").arg(measure + 1 - skipped_measures_);
  return label + QString::number(beat_->number_);
}

void BeatGraphicsItem::DrawGradientEllipse(const QRectF& rect, QPainter* painter,
                                           QRadialGradient* gradient) {
  gradient->setCenter(rect.center());
  gradient->setFocalPoint(rect.center());
  painter->setPen(Qt::NoPen);
  painter->setBrush(QBrush(*gradient));
  painter->drawEllipse(rect);
}

void BeatGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  const Beat& beat = *beat_;
  const Beat* previous = analyzer_->PreviousBeat(beat);
  // A change shows where it differs from what was in effect at the beat before.
  bool signature_changes = beat.numerator_ != 0 || beat.denominator_ != 0;
  bool key_changes = beat.key_ != Beat::kNoKeyChange;
  bool tempo_changes = beat.tempo_ != 0;
  if (previous != nullptr) {
    // The analyzer's pairs are compared instead of the beat's own fields, because one of the two
    // fields may be 0 when the beat sets just the other.
    signature_changes =
        signature_changes && analyzer_->TimeSignature(*previous) != analyzer_->TimeSignature(beat);
    key_changes = key_changes && analyzer_->KeySignature(*previous) != beat.key_;
    tempo_changes = tempo_changes && analyzer_->Tempo(*previous) != beat.tempo_;
  }

  const QColor text_color(Qt::black);
  const bool downbeat = beat.number_ == 1;
  const QColor base(downbeat ? "#2576c7" : "#909090");
  const double keep = 1.0 - 0.55;
  // A blend with 55% white: the grey's channel value of 144 becomes about 205.
  const QColor light = QColor::fromRgbF(base.redF() * keep + 0.55, base.greenF() * keep + 0.55,
                                        base.blueF() * keep + 0.55, 1.0);
  // The radius stays 40 for each ellipse, so one that is 30 wide ends at 15 of 40 sideways and
  // does not reach the full base colour there.
  QRadialGradient gradient(QPointF(0, 0), width_ / 2);
  gradient.setColorAt(0, light);
  gradient.setColorAt(1, base);

  const QRectF main = downbeat ? QRectF(-25, 0, 50, 20) : QRectF(-15, 0, 30, 20);
  DrawGradientEllipse(main, painter, &gradient);
  painter->setPen(text_color);
  if (!time_vertical_)
    painter->drawText(main, Qt::AlignCenter, Label());

  int y = static_cast<int>(main.height());
  if (key_changes) {
    const QRectF rect(-40, y, 80, 30);
    DrawGradientEllipse(rect, painter, &gradient);
    painter->setPen(text_color);
    if (!time_vertical_) {
      painter->drawText(
          rect, Qt::AlignCenter,
          QStringLiteral("Key: ") + QString::fromStdString(BeatsAnalyzer::KeyName(beat.key_)));
    }
    y += 30;
  }
  if (tempo_changes) {
    const QRectF rect(-30, y, 60, 30);
    DrawGradientEllipse(rect, painter, &gradient);
    painter->setPen(text_color);
    if (!time_vertical_)
      painter->drawText(rect, Qt::AlignCenter, QStringLiteral("\u2669=%1").arg(beat.tempo_));
    y += 30;
  }
  if (signature_changes) {
    const QRectF rect(-15, y, 30, 50);
    DrawGradientEllipse(rect, painter, &gradient);
    painter->setPen(text_color);
    if (!time_vertical_) {
      const std::pair<int, int> signature = analyzer_->TimeSignature(beat);
      painter->drawText(rect.translated(0, -10), Qt::AlignCenter, QString::number(signature.first));
      painter->drawText(rect.translated(0, 10), Qt::AlignCenter, QString::number(signature.second));
      painter->setPen(QPen(text_color, 2));
      painter->drawLine(QPointF(-7, y + 25), QPointF(7, y + 25));
    }
    y += 50;
  }

  // The bar: darkest at its edges, lightest on the beat's line.
  QLinearGradient bar(QPointF(-2, 0), QPointF(0, 0));
  bar.setColorAt(0, base);
  bar.setColorAt(1, light);
  bar.setSpread(QGradient::ReflectSpread);
  painter->setPen(Qt::NoPen);
  painter->setBrush(QBrush(bar));
  // Both corner points belong to a QRect, so the bar spans x from -2 to 2, four units centred on
  // the beat's line.
  painter->drawRect(QRect(QPoint(-2, y), QPoint(1, height_ - 1)));
}
