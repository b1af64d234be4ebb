#pragma once

#include "Alter.h"
#include "XmlBase.h"

namespace xml {

// "pitch": step letter, alter (off until enabled) and octave (4 = the octave from middle C).
class Pitch : public XmlBase {
 public:
  Pitch() : XmlBase(QStringLiteral("pitch"), false) {
    AddMember(&step_element_);
    AddMember(&alter_);
    AddMember(&octave_element_);
    alter_.SetEnabled(false);
  }

  QString step_;
  Alter alter_;
  int octave_ = 0;

 private:
  XmlBase step_element_{QStringLiteral("step"), step_};
  XmlBase octave_element_{QStringLiteral("octave"), octave_};
};

}  // namespace xml
