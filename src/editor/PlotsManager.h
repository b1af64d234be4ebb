#pragma once

#include <QPixmap>
#include <vector>

#include "PlotsScene.h"

class ColorMap;
class Spectrogram;

namespace internal {

// Draws the central picture of the editor: the spectrogram and everything over it. Time runs
// along x and pitch along y (high notes up) in scene pixels.
class PlotsManager {
 public:
  // `empty` is shown while no spectrogram is set; the caller keeps it alive.
  explicit PlotsManager(const Spectrogram& empty);

  // Colours the spectrogram into tiles of at most 3640 frames each (3640 x the largest zoom of
  // 9 pixels stays below the 32767-pixel limit of a pixmap), each as wide as its frames and as
  // high as the bin count, bin 0 in the bottom row. Then shows that spectrogram, which the
  // caller keeps alive while it is shown. An allocation failure propagates, leaving the shown
  // spectrogram as it was.
  void Set(const Spectrogram& spectrogram, const ColorMap& color_map);

  PlotsScene scene_;  // first: the controller hands it to the plots view
  double max_pixels_per_unit_ = 9.0;
  bool spectrogram_shown_ = false;
  const Spectrogram* spectrogram_ = nullptr;        // not owned
  const Spectrogram* empty_spectrogram_ = nullptr;  // not owned
  std::vector<QPixmap> tiles_;
};

}  // namespace internal
