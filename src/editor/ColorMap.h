#pragma once

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

class Spectrogram;

// (position 0..1 along the table, channel value).
using ColorStop = std::pair<double, std::uint8_t>;

// A named table of packed colours 0x00RRGGBB (red * 65536 + green * 256 + blue), built from one
// list of colour stops per channel; a channel is interpolated between its stops and holds its
// last value beyond the last one. Stop lists start at 0, increase and are never empty; the
// size is at least 2.
class ColorMap {
 public:
  ColorMap(const QString& name, int size, const std::vector<ColorStop>& red,
           const std::vector<ColorStop>& green, const std::vector<ColorStop>& blue);

  // The entry for an amplitude after the spectrogram's display compression, scaled so that the
  // display ceiling gives the last entry. Values beyond either end (above the ceiling, negative,
  // infinite, anything but 0 over a ceiling of 0) give the nearest end entry; NaN gives entry 0.
  std::uint32_t Color(const Spectrogram& spectrogram, float amplitude) const;
  QString Name() const { return name_; }

  QString name_;
  int size_ = 0;
  std::vector<std::uint32_t> table_;
};

// Append one 256-entry map each: "Rainbow" (dark blue to dark red) and "Monochrome (Red)".
void AddRainbow(std::vector<ColorMap>* maps);
void AddMonoRed(std::vector<ColorMap>* maps);
