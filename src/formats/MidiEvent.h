#pragma once

#include <cstdint>

#include "MidiMessage.h"

// A message at its place in a track: absolute ticks from the start of the track, and the time in
// seconds once MidiFile::doTimeAnalysis has run.
class MidiEvent : public MidiMessage {
 public:
  MidiEvent() = default;
  MidiEvent(int64_t tick, std::vector<uint8_t> bytes) : MidiMessage(std::move(bytes)), tick(tick) {}

  // Seconds from a note-on to the note-off linked to it by MidiFile::linkNotePairs (the same
  // value on both); 0 for an unlinked event.
  double getDurationInSeconds() const { return duration_seconds; }

  int64_t tick = 0;    // absolute ticks
  double seconds = 0;  // set by MidiFile::doTimeAnalysis
  int linked = -1;     // index of the linked note event in the same track; -1 when none
  double duration_seconds = 0;
};
