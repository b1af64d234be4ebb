#pragma once

#include "XmlBase.h"

namespace xml {

// "time-modification": three notes in the time of two (a triplet).
class TimeModification : public XmlBase {
 public:
  TimeModification() : XmlBase(QStringLiteral("time-modification"), false) {
    AddMember(&actual_notes_element_);
    AddMember(&normal_notes_element_);
  }

  int actual_notes_ = 3;
  int normal_notes_ = 2;

 private:
  XmlBase actual_notes_element_{QStringLiteral("actual-notes"), actual_notes_};
  XmlBase normal_notes_element_{QStringLiteral("normal-notes"), normal_notes_};
};

}  // namespace xml
