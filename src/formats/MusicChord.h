#pragma once

#include <vector>

#include "MusicPosition.h"
#include "core/Note.h"

// One chord of one staff in the score: the notes that start nearest the same grid slot. The
// written rhythm is legato: a chord lasts until the next chord of its staff in the same bar, or
// to the end of its bar; the last chord of a staff lasts to the end of the score.
//
// Slots are indices into SheetMusic::grid(); notes point into the builder's own note copies.
// Both stay valid until the builder is rebuilt or destroyed.
struct MusicChord {
  int start_slot_ = -1;      // grid index of the slot nearest to the notes' start
  int end_slot_ = -1;        // grid index of the last slot covered; -1 until the ends are set
  double start_time_ = 0.0;  // seconds: the notes' common start (not the slot's)
  // Seconds: the next chord's start, or the end of the last covered slot; -1 until set.
  double end_time_ = -1.0;
  int triplet_type_ = -1;   // row of SheetMusic::triplet_types(), -1 when not a triplet
  int triplet_index_ = -1;  // 0, 1 or 2 within a triplet run, -1 otherwise
  // Ascending key index within each start-time group; a group merged later (starting later
  // but nearest the same slot) follows the earlier notes.
  std::vector<const Note*> notes_;
};
