#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FieldCodec.h"

namespace ivorycanvas {

// The job record: the body of the data file in the binary record form, and the job sent by the
// contributed upload in the JSON form. Members are declared (and written) in the order of the
// file, which is not the order of the numbers: 37, 38 and 39 come early. Times are seconds;
// note lists are parallel (one entry per note, then per candidate), and so are beat lists.
struct Icdt {
  int32_t format_version_ = 0;              // 1
  std::string created_version_;             // 37: program version that created the job
  std::string writer_version_;              // 38: program version that wrote the file
  std::string audio_filename_;              // 2: UTF-8
  std::string audio_title_;                 // 3: UTF-8
  double start_time_ = 0.0;                 // 4: processing region
  double stop_time_ = 0.0;                  // 5
  int32_t sample_rate_ = 0;                 // 6: Hz
  int32_t channel_count_ = 0;               // 7
  int32_t frame_count_ = 0;                 // 8: samples per channel
  std::vector<int16_t> samples_;            // 9: channel after channel
  bool full_song_ = false;                  // 39
  int32_t spectrogram_frame_count_ = 0;     // 10
  double spectrogram_start_time_ = 0.0;     // 11
  double spectrogram_end_time_ = 0.0;       // 12
  double spectrogram_time_step_ = 0.0;      // 13
  double bins_per_semitone_ = 0.0;          // 14
  double min_amplitude_ = 0.0;              // 15
  double max_amplitude_ = 0.0;              // 16
  ByteVector amplitude_levels_;             // 17: 0..255 on a log scale, frequency-major
  double knee_percentile_ = 0.0;            // 18: percent
  double ceiling_percentile_ = 0.0;         // 19: percent
  double knee_amplitude_ = 0.0;             // 20
  double ceiling_amplitude_ = 0.0;          // 21
  double volume_scale_ = 0.0;               // 22
  std::vector<double> edit_times_;          // 23
  std::vector<int16_t> note_keys_;          // 24: 0 = A0 .. 87 = C8
  std::vector<double> note_starts_;         // 25
  std::vector<double> note_ends_;           // 26
  std::vector<float> note_scores_;          // 27
  std::vector<uint8_t> note_velocities_;    // 28
  std::vector<uint8_t> note_candidates_;    // 29: 1 for a candidate
  std::vector<int32_t> beat_numbers_;       // 30: 1 = downbeat
  std::vector<float> beat_times_;           // 31
  std::vector<int32_t> beat_numerators_;    // 32: 0 = unchanged
  std::vector<int32_t> beat_denominators_;  // 33: 0 = unchanged
  std::vector<int32_t> beat_tempos_;        // 34: 0 = unchanged
  std::vector<int32_t> beat_keys_;          // 35: fifths, 1000 = unchanged
  int32_t beat_move_count_ = 0;             // 36
  int64_t contributor_user_id_ = 0;         // 40
  std::string reserved_;                    // 41: always empty

  void Clear() { *this = Icdt(); }
  ByteVector SerializeToBytes() const;
  // False when the input is not a valid record form; the fields are then not to be relied on.
  bool ParseFromBytes(const ByteVector& byte_array);
  std::string ToJson() const;

  template <typename Self, typename Visitor>
  static void VisitFields(Self& m, Visitor& v) {
    v.Field(1, m.format_version_);
    v.Field(37, m.created_version_);
    v.Field(38, m.writer_version_);
    v.Field(2, m.audio_filename_);
    v.Field(3, m.audio_title_);
    v.Field(4, m.start_time_);
    v.Field(5, m.stop_time_);
    v.Field(6, m.sample_rate_);
    v.Field(7, m.channel_count_);
    v.Field(8, m.frame_count_);
    v.Field(9, m.samples_);
    v.Field(39, m.full_song_);
    v.Field(10, m.spectrogram_frame_count_);
    v.Field(11, m.spectrogram_start_time_);
    v.Field(12, m.spectrogram_end_time_);
    v.Field(13, m.spectrogram_time_step_);
    v.Field(14, m.bins_per_semitone_);
    v.Field(15, m.min_amplitude_);
    v.Field(16, m.max_amplitude_);
    v.Bytes(17, m.amplitude_levels_);
    v.Field(18, m.knee_percentile_);
    v.Field(19, m.ceiling_percentile_);
    v.Field(20, m.knee_amplitude_);
    v.Field(21, m.ceiling_amplitude_);
    v.Field(22, m.volume_scale_);
    v.Field(23, m.edit_times_);
    v.Field(24, m.note_keys_);
    v.Field(25, m.note_starts_);
    v.Field(26, m.note_ends_);
    v.Field(27, m.note_scores_);
    v.Field(28, m.note_velocities_);
    v.Field(29, m.note_candidates_);
    v.Field(30, m.beat_numbers_);
    v.Field(31, m.beat_times_);
    v.Field(32, m.beat_numerators_);
    v.Field(33, m.beat_denominators_);
    v.Field(34, m.beat_tempos_);
    v.Field(35, m.beat_keys_);
    v.Field(36, m.beat_move_count_);
    v.Field(40, m.contributor_user_id_);
    v.Field(41, m.reserved_);
  }
};

}  // namespace ivorycanvas
