#pragma once

#include "XmlBase.h"

namespace xml {

// "key": the key signature in fifths (negative = flats) and its mode.
class Key : public XmlBase {
 public:
  Key() : XmlBase(QStringLiteral("key"), false) {
    AddMember(&fifths_element_);
    AddMember(&mode_element_);
  }

  int fifths_ = 0;
  QString mode_;

 private:
  XmlBase fifths_element_{QStringLiteral("fifths"), fifths_};
  XmlBase mode_element_{QStringLiteral("mode"), mode_};
};

}  // namespace xml
