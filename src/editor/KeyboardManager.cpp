/*
 * Draws the piano keys into a scene, finds the key under a point and flashes a marker over a key.
 * Set only stores two fractions; DrawScene turns them into key_spacing_ and first_key_position_,
 * from which KeyIndex and HighlightKey compute, so the order is Set, DrawScene, then the rest. A
 * highlight is hidden by a timer that calls back into HideHighlight.
 */
#include "KeyboardManager.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QTimer>
#include <cmath>

#include "core/Keyboard.h"
#include "core/Spectrogram.h"

namespace internal {

KeyboardManager::KeyboardManager() = default;

void KeyboardManager::Set(const Spectrogram& spectrogram) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  first_key_fraction_ = spectrogram.lowest_key_fraction_;
  last_key_fraction_ = spectrogram.highest_key_fraction_;
  spectrogram_set_ = true;
}

void KeyboardManager::DrawScene(int height, bool time_vertical) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!spectrogram_set_)
    return;
  height_ = height;
  const double length = height;
  // The 88 key centres have 87 gaps between them. With fractions 0.1 and 0.97 and a length of
  // 1000, the keys are 870 / 87 = 10 pixels apart and the first lies at 100.
  key_spacing_ = (last_key_fraction_ - first_key_fraction_) * length / 87.0;
  first_key_position_ = first_key_fraction_ * length;

  // Clearing deletes the items, so both kinds of pointer to them must be dropped with it.
  scene_.clear();
  highlight_item_ = nullptr;
  labels_.clear();

  highlight_size_ = 0.8 * key_spacing_;
  const QColor highlight_color("#00DD00");
  highlight_item_ = scene_.addEllipse(0, thickness_ * 0.25, highlight_size_, highlight_size_,
                                      QPen(highlight_color), QBrush(highlight_color));
  // Lifts the ellipse over the keys, which are added after it and would otherwise cover it.
  highlight_item_->setZValue(1);
  highlight_item_->setVisible(false);

  scene_.addRect(-scene_margin_, -1, length + 2 * scene_margin_, thickness_ + 1, QPen(),
                 background_brush_);
  scene_.addRect(0, 0, length, thickness_, QPen(), white_brush_);

  const double s = key_spacing_;
  const double black_length = thickness_ * black_key_fraction_;
  std::vector<QGraphicsSimpleTextItem*> labels;
  // Items with equal z values stack in the order they are added, so the black keys must follow all
  // white ones.
  for (const bool black_pass : {false, true}) {
    for (int k = 0; k < Keyboard::kKeyCount; ++k) {
      const int n = (k % 12) % 5;  // 0 = A
      const bool black = n == 1 || n == 4;
      if (black != black_pass)
        continue;
      const double m = k * s + first_key_position_;
      double x = m - s;
      double width = 2.0 * s;
      // B and E have no black key above them and end halfway to the next centre; C and F mirror
      // this. With s = 10, a B centred at 20 spans 10 to 25 and the C at 30 spans 25 to 40.
      if (n == 2) {
        width = 1.5 * s;
      } else if (n == 3) {
        x = m - 0.5 * s;
        width = 1.5 * s;
      } else if (black) {
        x = m - 0.5 * s;
        width = s;
      }
      scene_.addRect(x, 0, width, black ? black_length : thickness_, pen_,
                     black ? black_brush_ : white_brush_);
      // Labels run from C1 (k = 3) to C7 (k = 75); the top C at 87 gets none.
      if (black || k % 12 != 3 || k == 87)
        continue;
      auto* label = new QGraphicsSimpleTextItem(QStringLiteral("C%1").arg(k / 12 + 1));
      label->setBrush(QColor("#000000"));
      const QRectF bounds = label->boundingRect();
      const double extent = time_vertical ? bounds.width() : bounds.height();
      label->setPos(x + (width - extent) * 0.5, thickness_ * black_key_fraction_);
      if (!time_vertical) {
        label->setTransformOriginPoint(bounds.center());
        label->setRotation(90);
      }
      labels.push_back(label);
    }
  }
  // Labels go on last, over the keys.
  for (QGraphicsSimpleTextItem* label : labels) {
    scene_.addItem(label);
    labels_.push_back(label);
  }
  scene_.setSceneRect(-scene_margin_, 0, length + 2 * scene_margin_, thickness_);
}

int KeyboardManager::KeyIndex(double x, double y) const {
  const bool any_key = y <= thickness_ * black_key_fraction_;
  double best = 9999999.0;
  int key = 0;
  for (int k = 0; k < Keyboard::kKeyCount; ++k) {
    if (!any_key && !Keyboard::is_white_[k])
      continue;
    const double distance = std::fabs(x - (k * key_spacing_ + first_key_position_));
    // Centres ascend, so the first key that is no nearer ends the search. With spacing 10 and
    // first centre 100, x = 113 gives distances 13, 3, 7 and key 1.
    if (!(distance < best))
      break;
    best = distance;
    key = k;
  }
  return key;
}

void KeyboardManager::HighlightKey(int key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!spectrogram_set_ || highlight_item_ == nullptr)
    return;
  // Each timer carries its own number, so an older one cannot cut a newer highlight short.
  const int generation = ++highlight_generation_;
  highlight_item_->setPos(key * key_spacing_ + first_key_position_ - 0.5 * highlight_size_, 0);
  highlight_item_->setVisible(true);
  // The scene goes with the keyboard, and the timer with the scene.
  QTimer::singleShot(static_cast<int>(highlight_seconds_ * 1000 + 0.5), &scene_,
                     [this, generation] { HideHighlight(generation); });
  scene_.update();
}

void KeyboardManager::HideHighlight(int generation) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!spectrogram_set_ || generation != highlight_generation_ || highlight_item_ == nullptr)
    return;
  highlight_item_->setVisible(false);
  scene_.update();
}

}  // namespace internal
