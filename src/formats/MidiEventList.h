#pragma once

#include <vector>

#include "MidiEvent.h"

// The events of one track, in file order after reading and in tick order after
// MidiFile::sortTracks.
class MidiEventList {
 public:
  int size() const { return static_cast<int>(events_.size()); }
  MidiEvent& operator[](int index) { return events_[static_cast<size_t>(index)]; }
  const MidiEvent& operator[](int index) const { return events_[static_cast<size_t>(index)]; }
  void append(MidiEvent event) { events_.push_back(std::move(event)); }

  std::vector<MidiEvent> events_;
};
