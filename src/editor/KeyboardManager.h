#pragma once

#include <QBrush>
#include <QColor>
#include <QPen>
#include <mutex>
#include <vector>

#include "SideScene.h"

class QGraphicsEllipseItem;
class QGraphicsSimpleTextItem;
class Spectrogram;

namespace internal {

// Draws the piano keyboard beside the plots and finds the key under a point. The key axis runs
// along x in scene pixels (the controller's view turns it to match the plots' pitch axis); the
// keys are thickness_ pixels deep along y, black keys 70 % of that.
class KeyboardManager {
 public:
  KeyboardManager();

  // Takes the spectrogram's centres of A0 and C8 as fractions of its bin axis.
  void Set(const Spectrogram& spectrogram);
  // Rebuilds the scene for a key axis `height` pixels long (the plots scene's height). Nothing
  // happens before Set.
  void DrawScene(int height, bool time_vertical);
  // The key whose centre is nearest x: any key at y <= 56, only white keys below (the part of
  // the white keys that shows under the black ones). Ties go to the lower key.
  int KeyIndex(double x, double y) const;
  // Shows the highlight over the key and hides it 900 ms later, unless the key (or another) is
  // highlighted again in the meantime.
  void HighlightKey(int key);
  // Hides the highlight if `generation` is the generation of the last HighlightKey.
  void HideHighlight(int generation);

  SideScene scene_;  // first: the controller hands it to the keyboard view
  int scene_margin_ = 100;
  QColor white_color_{"#EEEEEE"};
  QColor black_color_{"#000000"};
  QBrush white_brush_{QColor("#EEEEEE")};
  QBrush background_brush_{QColor("#353535")};
  QBrush black_brush_{QColor("#000000")};
  QPen pen_{QColor("#000000"), 1};
  QGraphicsEllipseItem* highlight_item_ = nullptr;  // owned by the scene
  int highlight_generation_ = -1;
  int thickness_ = 80;  // pixels across the keys
  int height_ = 0;      // pixels along the key axis
  double black_key_fraction_ = 0.7;
  bool spectrogram_set_ = false;
  double first_key_fraction_ = 0.0;
  double last_key_fraction_ = 0.0;
  double highlight_seconds_ = 0.9;
  double key_spacing_ = 0.0;  // pixels between key centres
  double first_key_position_ = 0.0;
  double highlight_size_ = 0.0;
  std::vector<QGraphicsSimpleTextItem*> labels_;  // owned by the scene
  std::recursive_mutex mutex_;
};

}  // namespace internal
