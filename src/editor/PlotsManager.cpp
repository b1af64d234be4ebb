#include "PlotsManager.h"

#include <QImage>
#include <QTransform>
#include <cstdint>

#include "ColorMap.h"
#include "core/Spectrogram.h"

namespace internal {

PlotsManager::PlotsManager(const Spectrogram& empty)
    : spectrogram_(&empty), empty_spectrogram_(&empty) {}

void PlotsManager::Set(const Spectrogram& spectrogram, const ColorMap& color_map) {
  tiles_.clear();
  const int frames = spectrogram.time_count_;
  const int bins = spectrogram.frequency_count_;
  if (frames >= 1 && bins >= 1) {
    const int frames_per_tile = static_cast<int>(32766.0 / max_pixels_per_unit_);
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(bins) * std::min(frames, frames_per_tile));
    int tile_frames = 0;
    for (int t = 0; t < frames; ++t) {
      for (int b = 0; b < bins; ++b)
        pixels.push_back(color_map.Color(spectrogram, spectrogram.amplitudes_[b][t]));
      if (++tile_frames < frames_per_tile && t != frames - 1)
        continue;
      // One row per frame, bin 0 at the left; a quarter turn anticlockwise puts time along x and
      // bin 0 at the bottom. The wrapping image is no copy; the turned one is the only one.
      const QImage rows(reinterpret_cast<const uchar*>(pixels.data()), bins, tile_frames,
                        bins * static_cast<int>(sizeof(std::uint32_t)), QImage::Format_RGB32);
      const QImage turned = rows.transformed(QTransform().rotate(270), Qt::FastTransformation);
      tiles_.push_back(QPixmap::fromImage(turned, Qt::AutoColor));
      pixels.clear();
      tile_frames = 0;
    }
  }
  spectrogram_ = &spectrogram;
  spectrogram_shown_ = true;
}

}  // namespace internal
