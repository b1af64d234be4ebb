#pragma once

#include "XmlBase.h"

namespace xml {

// "alter": semitones above (positive) or below the step; printed also when 0.
class Alter : public XmlBase {
 public:
  Alter() : XmlBase(QStringLiteral("alter"), value_) {}

  int value_ = 0;
};

}  // namespace xml
