#pragma once

#include "MidiInstrument.h"
#include "ScoreInstrument.h"
#include "XmlBase.h"

namespace xml {

// "score-part": the part's name and instrument in the part list.
class ScorePart : public XmlBase {
 public:
  ScorePart() : XmlBase(QStringLiteral("score-part"), false) {
    AddAttribute(QStringLiteral("id"), id_);
    AddMember(&part_name_element_);
    AddMember(&score_instrument_);
    AddMember(&midi_instrument_);
  }

  QString id_;
  QString part_name_;
  ScoreInstrument score_instrument_;
  MidiInstrument midi_instrument_;

 private:
  XmlBase part_name_element_{QStringLiteral("part-name"), part_name_};
};

}  // namespace xml
