/*
 * Tests a message's status byte and size before touching its data bytes, so the note and tempo
 * getters answer -1 for other messages instead of reading past the end.
 */
#include "MidiMessage.h"

bool MidiMessage::IsNoteMessage() const {
  if (bytes_.size() != 3) {
    return false;
  }
  const int kind = bytes_[0] & 0xF0;
  return kind == 0x80 || kind == 0x90;
}

bool MidiMessage::isNoteOn() const {
  return IsNoteMessage() && (bytes_[0] & 0xF0) == 0x90 && bytes_[2] != 0;
}

bool MidiMessage::isNoteOff() const {
  return IsNoteMessage() && ((bytes_[0] & 0xF0) == 0x80 || bytes_[2] == 0);
}

bool MidiMessage::isTempo() const {
  return getMetaType() == 0x51 && bytes_.size() == 5;
}

int MidiMessage::getTempoMicroseconds() const {
  if (!isTempo()) {
    return -1;
  }
  // The high byte comes first: 07 A1 20 gives 500000, which is 120 quarter notes a minute.
  return (bytes_[2] << 16) | (bytes_[3] << 8) | bytes_[4];
}

int MidiMessage::getKeyNumber() const {
  return IsNoteMessage() ? bytes_[1] : -1;
}

int MidiMessage::getVelocity() const {
  return IsNoteMessage() ? bytes_[2] : -1;
}

int MidiMessage::getChannelNibble() const {
  if (bytes_.empty() || bytes_[0] < 0x80 || bytes_[0] >= 0xF0) {
    return -1;
  }
  return bytes_[0] & 0x0F;
}
