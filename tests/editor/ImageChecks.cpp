/*
 * Grabs widgets to PNG files and measures screenshot pixels by region, so that tests can judge
 * colours and proportions. DistinctColors and ShareNear keep no state and take images from
 * SaveGrab or elsewhere; both clip the rectangle first, so a region partly off the image counts
 * just its visible part.
 */
#include "ImageChecks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QWidget>
#include <cstdlib>

namespace editor_test {

QImage SaveGrab(QWidget* widget, const QString& name) {
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QByteArray dir = qgetenv("IVC_SCREENSHOT_DIR");
  const QString folder = dir.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(dir);
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  EXPECT_TRUE(image.save(path, "PNG")) << "cannot write " << path.toStdString();
  return image;
}

std::set<QRgb> DistinctColors(const QImage& image, const QRect& rect) {
  std::set<QRgb> colors;
  // A rectangle wholly outside the image becomes empty, with bottom above top, so the loops never
  // run and the set stays empty.
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x)
      colors.insert(image.pixel(x, y) & 0xFFFFFFu);
  }
  return colors;
}

double ShareNear(const QImage& image, const QRect& rect, const QColor& color, int tolerance) {
  const QRect r = rect.intersected(image.rect());
  // Keeps the division at the end from being 0 / 0.
  if (r.isEmpty())
    return 0.0;
  long near = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      // Each channel is tested by itself: 53 with tolerance 2 accepts 51 to 55.
      if (std::abs(qRed(p) - color.red()) <= tolerance &&
          std::abs(qGreen(p) - color.green()) <= tolerance &&
          std::abs(qBlue(p) - color.blue()) <= tolerance)
        ++near;
    }
  }
  return static_cast<double>(near) / (static_cast<double>(r.width()) * r.height());
}

}  // namespace editor_test
