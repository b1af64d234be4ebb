/*
 * Turns a plain note into an editor note, checking the key before it indexes the frequency table.
 */
#include "Note.h"

#include "Check.h"
#include "Keyboard.h"

InteractiveNote::InteractiveNote(const Note& note) : Note(note) {
  IVC_CHECK(key_ >= 0 && key_ < Keyboard::kKeyCount);
  frequency_ = Keyboard::key_freqs_[key_];
}
