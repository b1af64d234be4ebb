#pragma once

#include "Tied.h"
#include "Tuplet.h"
#include "XmlBase.h"

namespace xml {

// "notations": the drawn ties and the triplet bracket of a note, each off until enabled.
class Notations : public XmlBase {
 public:
  Notations() : XmlBase(QStringLiteral("notations"), false) {
    AddMember(&tied_start_);
    AddMember(&tied_stop_);
    AddMember(&tuplet_);
    tied_start_.SetEnabled(false);
    tied_stop_.SetEnabled(false);
    tuplet_.SetEnabled(false);
  }

  Tied tied_start_{QStringLiteral("start")};
  Tied tied_stop_{QStringLiteral("stop")};
  Tuplet tuplet_;
};

}  // namespace xml
