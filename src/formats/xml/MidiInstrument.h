/*
 * Prints the sound settings of a part as an id attribute and four number elements. Each is bound
 * to its public field, so values set after construction are the ones printed.
 */
#pragma once

#include "XmlBase.h"

namespace xml {

// "midi-instrument": channel, program, volume and pan of the part's sound.
class MidiInstrument : public XmlBase {
 public:
  MidiInstrument() : XmlBase(QStringLiteral("midi-instrument"), false) {
    AddAttribute(QStringLiteral("id"), id_);
    // These calls fix the printed order: channel, program, volume, pan.
    AddMember(&midi_channel_element_);
    AddMember(&midi_program_element_);
    AddMember(&volume_element_);
    AddMember(&pan_element_);
  }

  QString id_;
  int midi_channel_ = 0;
  int midi_program_ = 0;
  int volume_ = 0;
  int pan_ = 0;

 private:
  XmlBase midi_channel_element_{QStringLiteral("midi-channel"), midi_channel_};
  XmlBase midi_program_element_{QStringLiteral("midi-program"), midi_program_};
  XmlBase volume_element_{QStringLiteral("volume"), volume_};
  XmlBase pan_element_{QStringLiteral("pan"), pan_};
};

}  // namespace xml
