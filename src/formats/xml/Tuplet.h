#pragma once

#include "XmlBase.h"

namespace xml {

// "tuplet/": the bracket of a triplet, type "start" on its first note and "stop" on its last.
class Tuplet : public XmlBase {
 public:
  Tuplet() : XmlBase(QStringLiteral("tuplet"), true) {
    AddAttribute(QStringLiteral("type"), type_);
  }

  QString type_ = QStringLiteral("start");
};

}  // namespace xml
