#pragma once

// The note records of the job model: plain values, copied freely.
//
// Key indices run from 0 (A0) to 87 (C8); times are seconds on the input file's time axis.

class QGraphicsPixmapItem;

// One note as found by the note network, read from a file or added by hand.
struct Note {
  int key_ = -1;           // key index 0..87; -1 = none
  int score_key_ = -1;     // key after transposition and range folding; -1 = removed (score copies)
  double start_ = 0.0;     // seconds
  double end_ = 0.0;       // seconds
  double frequency_ = -1;  // Hz
  double score_ = 0.0;     // network confidence; 1.0 for a note added by hand
  int velocity_ = 64;      // 0..127
  bool on_ = true;         // takes part in the sheet music (cleared on score copies)
  int staff_ = -1;         // staff number (score copies)
};

// A note as kept in the job's note map and candidate list, with its editor state.
struct InteractiveNote : Note {
  InteractiveNote() = default;
  // Copies the note and sets frequency_ to the key's frequency; the key must be 0..87.
  explicit InteractiveNote(const Note& note);

  // The editor's image of the note: non-owning, null until drawn, touched only by the editor on
  // the GUI thread.
  QGraphicsPixmapItem* item_ = nullptr;
  // Position of the note's synthesis during playback, in samples of the note's sound.
  int playback_cursor_ = 0;
};
