/*
 * Prints a tempo mark whose attribute and two child elements read the public fields at print time,
 * so changing a field later changes the output.
 */
#pragma once

#include "XmlBase.h"

namespace xml {

// "metronome": per_minute beat units of the given note value per minute.
class Metronome : public XmlBase {
 public:
  Metronome(int per_minute, const QString& beat_unit, const QString& parentheses)
      : XmlBase(QStringLiteral("metronome"), false),
        per_minute_(per_minute),
        beat_unit_(beat_unit),
        parentheses_(parentheses) {
    // Bound to the member, because the constructor argument may be gone when the element prints.
    AddAttribute(QStringLiteral("parentheses"), parentheses_);
    AddMember(&beat_unit_element_);
    AddMember(&per_minute_element_);
  }

  int per_minute_;
  QString beat_unit_;
  QString parentheses_;

 private:
  XmlBase beat_unit_element_{QStringLiteral("beat-unit"), beat_unit_};
  XmlBase per_minute_element_{QStringLiteral("per-minute"), per_minute_};
};

}  // namespace xml
