#pragma once

#include <QMetaType>
#include <QString>
#include <vector>

// An amplitude matrix over the 88 piano keys with its axes and display statistics; a value
// class. Amplitudes are indexed [bin][frame]; frame i lies at start_time_ + i * time_step_
// seconds. Amplitudes are in the units of the 16-bit-range samples.
//
// Invariants after Initialize: frequencies_ has frequency_count_ entries, times_ has
// time_count_ entries, amplitudes_ has frequency_count_ rows of time_count_ values.
class Spectrogram {
 public:
  Spectrogram() = default;

  // Sets the time axis [start, end) in seconds from time_step_ (set it first), the frequency
  // axis for the given bins per semitone, and a zero matrix replacing any earlier one.
  // Frame count = max(1, trunc((end - start) / time_step_)).
  // Preconditions (checked, aborting): time_step_ > 0 and a resolution that gives at least two
  // bins. The matrix is allocated as asked, so readers of files validate the resolution, the
  // region and the step against the sizes they read before calling.
  void Initialize(double start, double end, double bins_per_semitone);
  // The frequency axis: trunc(88 b + 0.5) bins; key k is centred on bin k b + trunc(b / 2).
  // Also sets bins_per_octave_, the key fractions and the harmonic offsets.
  void CalculateFrequencies(double bins_per_semitone);
  // min_, max_, percentile_value_ and ceiling_value_ from the matrix (at least one cell).
  // A ceiling of 0 (a silent matrix) becomes 1.0, so DisplayAmplitude never divides by zero.
  void CalculateStatistics();
  // Compresses values above the percentile so that max_ maps to the display ceiling.
  float DisplayAmplitude(float value) const;
  // Multiplies every cell (and the statistics, when valid) by factor; scale_ keeps the product.
  void Scale(double factor);
  // Frees the axes and the matrix; the spectrogram must be initialised again before use.
  void Close();

  double q_ = 1.0;  // resonator quality factor
  double bins_per_semitone_ = 0.0;
  double bins_per_octave_ = 1.0;                // (bins - 1) / log2(last bin frequency / first)
  double time_step_ = 1.0;                      // seconds per frame
  int passes_ = 1;                              // cascaded filter passes
  std::vector<double> frequencies_;             // bin centres in Hz, ascending
  std::vector<double> times_;                   // frame times in seconds
  std::vector<std::vector<float>> amplitudes_;  // [bin][frame]
  int frequency_count_ = 0;
  int time_count_ = 0;
  // Centres of A0 and C8 on the frequency axis as fractions of the bin count.
  double lowest_key_fraction_ = 0.0;
  double highest_key_fraction_ = 0.0;
  // Bins from a fundamental to harmonic k at entry k - 1 (k = 1..20; entry 0 is 0).
  std::vector<double> harmonic_offsets_;
  float min_ = 0.0f;
  float max_ = 0.0f;
  float percentile_value_ = 0.0f;    // amplitude at percentile_ (the display knee)
  float ceiling_value_ = 0.0f;       // amplitude at ceiling_percentile_ (the display ceiling)
  float percentile_ = 0.0f;          // percent, set by the producer
  float ceiling_percentile_ = 0.0f;  // percent, set by the producer
  bool statistics_valid_ = false;
  double scale_ = 1.0;       // product of all factors given to Scale
  double start_time_ = 0.0;  // seconds
  double end_time_ = 0.0;    // seconds
  QString name_;
};

Q_DECLARE_METATYPE(const Spectrogram*)
