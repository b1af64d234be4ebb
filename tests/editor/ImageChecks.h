#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>
#include <set>

class QWidget;

// Checks of screenshots by regions, colours and counts (never against golden images).
namespace editor_test {

// grab() of the widget, saved as <name>.png in the folder of the test's output (the folder in
// IVC_SCREENSHOT_DIR when set, else the current folder), so that a person can look at it.
// Returns the image; fails the test when it cannot be written.
QImage SaveGrab(QWidget* widget, const QString& name);

// The distinct colours (alpha ignored, 0xRRGGBB) of the pixels in the rectangle, clipped to the
// image.
std::set<QRgb> DistinctColors(const QImage& image, const QRect& rect);

// The share (0..1) of pixels in the rectangle, clipped to the image, whose red, green and blue
// each lie within `tolerance` of the colour's. 0 for an empty region.
double ShareNear(const QImage& image, const QRect& rect, const QColor& color, int tolerance = 8);

}  // namespace editor_test
