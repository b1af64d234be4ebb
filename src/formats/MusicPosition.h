#pragma once

// One slot of the score's time grid: bars are cut into equal slots per beat, and notes are
// placed on the slot nearest to their start. A slot always counts as 6 MusicXML divisions.
struct MusicPosition {
  MusicPosition(double start, int bar, int slot_index, double length)
      : start_(start), length_(length), bar_(bar), slot_index_(slot_index) {}

  double start_;    // seconds
  double length_;   // seconds
  int bar_;         // bar number in the score, 1 for its first bar
  int slot_index_;  // index of the slot within its bar, from 0
};
