#pragma once

#include <QString>

// One written note value of the score builder's tables.
struct NoteType {
  QString name;         // the MusicXML "type" value: "whole", "half", ..., "256th"
  double length = 0.0;  // in quarter notes
  int divisions = 0;    // MusicXML divisions: trunc(divisions per quarter x length + 0.5)
  bool dotted = false;
  bool triplet = false;  // a third of two of its kind (written with a time modification)
};
