#pragma once

// The sheet-music export settings, copied as a whole from the preferences into each new job and
// changed there by the command line and the save-as dialog. Key indices run 0-87 (A0 = 0).
struct SheetMusicOptions {
  bool use_treble_clef = true;  // the score has a treble staff
  bool use_bass_clef = true;    // the score has a bass staff
  int key_shift = 0;            // transposition in semitones: octave_shift * 12 + semitone_shift
  int octave_shift = 0;         // octaves of the transposition
  int semitone_shift = 0;       // semitones of the transposition
  int lowest_note_idx = 0;      // lowest key of the custom range
  int highest_note_idx = 87;    // highest key of the custom range
  int treble_start_idx = 39;    // lowest key written on the treble staff (C4)
  // True removes notes outside the custom range; false moves them into it by octaves.
  bool remove_notes_outside_range = false;
  // Smallest note as subdivisions of a quarter: 1, 2, 4 or 8 (quarter, eighth, 16th, 32nd).
  int smallest_note_divisions = 4;
};
