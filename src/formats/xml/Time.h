/*
 * Prints the two numbers of a time signature, read from the public fields when the element is
 * printed, beats first.
 */
#pragma once

#include "XmlBase.h"

namespace xml {

// "time": the time signature.
class Time : public XmlBase {
 public:
  Time() : XmlBase(QStringLiteral("time"), false) {
    AddMember(&beats_element_);
    AddMember(&beat_type_element_);
  }

  int beats_ = 0;
  int beat_type_ = 0;

 private:
  XmlBase beats_element_{QStringLiteral("beats"), beats_};
  XmlBase beat_type_element_{QStringLiteral("beat-type"), beat_type_};
};

}  // namespace xml
