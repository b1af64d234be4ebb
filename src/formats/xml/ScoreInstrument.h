/*
 * Prints an instrument's id attribute and name element, both bound to public fields that may be
 * filled in after construction.
 */
#pragma once

#include "XmlBase.h"

namespace xml {

// "score-instrument" with its "instrument-name".
class ScoreInstrument : public XmlBase {
 public:
  ScoreInstrument() : XmlBase(QStringLiteral("score-instrument"), false) {
    AddAttribute(QStringLiteral("id"), id_);
    AddMember(&instrument_name_element_);
  }

  QString id_;
  QString instrument_name_;

 private:
  XmlBase instrument_name_element_{QStringLiteral("instrument-name"), instrument_name_};
};

}  // namespace xml
