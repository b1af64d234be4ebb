#include "ColorMap.h"

#include <cmath>

#include "core/Spectrogram.h"

namespace {

// Walks one channel's stops along the table: the cursor moves at most one stop per entry.
class ChannelRamp {
 public:
  explicit ChannelRamp(const std::vector<ColorStop>& stops) : stops_(stops) {}

  std::uint32_t Value(double x) {
    const size_t n = stops_.size();
    if (k_ + 1 < n && x >= stops_[k_ + 1].first)
      ++k_;
    if (k_ + 1 >= n)
      return stops_[k_].second;
    const ColorStop& a = stops_[k_];
    const ColorStop& b = stops_[k_ + 1];
    const double f = (x - a.first) / (b.first - a.first);
    return static_cast<std::uint32_t>(a.second * (1.0 - f) + b.second * f);
  }

 private:
  const std::vector<ColorStop>& stops_;
  size_t k_ = 0;
};

}  // namespace

ColorMap::ColorMap(const QString& name, int size, const std::vector<ColorStop>& red,
                   const std::vector<ColorStop>& green, const std::vector<ColorStop>& blue)
    : name_(name), size_(size) {
  ChannelRamp r(red), g(green), b(blue);
  table_.reserve(size);
  for (int i = 0; i < size; ++i) {
    // In single precision, as the tables were always built.
    const double x = static_cast<float>(i) / static_cast<float>(size - 1);
    std::uint32_t packed = 0;
    packed = (packed + r.Value(x)) * 256;
    packed = (packed + g.Value(x)) * 256;
    packed = packed + b.Value(x);
    table_.push_back(packed);
  }
}

std::uint32_t ColorMap::Color(const Spectrogram& spectrogram, float amplitude) const {
  if (std::isnan(amplitude))
    return table_.at(0);
  float ratio = spectrogram.DisplayAmplitude(amplitude) / spectrogram.ceiling_value_;
  // Data files can hold values beyond the statistics, or no statistics at all: converting such a
  // ratio to an index would wrap round or be undefined.
  if (std::isnan(ratio))
    ratio = 0.0f;
  ratio = std::fmin(std::fmax(ratio, 0.0f), 1.0f);
  const int index = static_cast<int>(static_cast<float>(size_ - 1) * ratio);
  return table_.at(index);
}

void AddRainbow(std::vector<ColorMap>* maps) {
  maps->emplace_back(
      QStringLiteral("Rainbow"), 256,
      std::vector<ColorStop>{{0, 0}, {0.35, 0}, {0.66, 255}, {0.89, 255}, {1.0, 127}},
      std::vector<ColorStop>{{0, 0}, {0.125, 0}, {0.375, 255}, {0.64, 255}, {0.91, 0}},
      std::vector<ColorStop>{{0, 127}, {0.11, 255}, {0.34, 255}, {0.65, 0}});
}

void AddMonoRed(std::vector<ColorMap>* maps) {
  const std::vector<ColorStop> green_blue = {{0, 0}, {0.15, 5}, {0.6, 26}, {0.8, 51}, {1.0, 255}};
  maps->emplace_back(QStringLiteral("Monochrome (Red)"), 256,
                     std::vector<ColorStop>{{0, 0}, {0.15, 127}, {0.6, 235}, {1.0, 255}},
                     green_blue, green_blue);
}
