#pragma once

#include <cstdint>
#include <vector>

// One message of a Standard MIDI File as its bytes: a channel message (status and one or two
// data bytes), a meta event (0xFF, type, data) or a system-exclusive event (0xF0 or 0xF7, data).
// Meta and sysex messages are kept without their length field. Running status is resolved by
// the reader, so every channel message holds its own status byte.
class MidiMessage {
 public:
  MidiMessage() = default;
  explicit MidiMessage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Status 0x90..0x9F with three bytes and a velocity that is not 0.
  bool isNoteOn() const;
  // Status 0x80..0x8F, or 0x90..0x9F with velocity 0 (the usual shorthand for a note-off).
  bool isNoteOff() const;
  bool isMeta() const { return bytes_.size() >= 2 && bytes_[0] == 0xFF; }
  int getMetaType() const { return isMeta() ? bytes_[1] : -1; }
  // Meta type 0x51 with three data bytes.
  bool isTempo() const;
  // Microseconds per quarter note of a tempo message; -1 for any other message.
  int getTempoMicroseconds() const;
  // Key number 0..127 of a note-on or note-off; -1 for any other message.
  int getKeyNumber() const;
  // Velocity 0..127 of a note-on or note-off; -1 for any other message.
  int getVelocity() const;
  // Low nibble of the status byte of a channel message (0..15; 9 is MIDI channel 10); -1 for
  // meta and sysex messages.
  int getChannelNibble() const;

  std::vector<uint8_t> bytes_;

 private:
  bool IsNoteMessage() const;
};
