#pragma once

#include "XmlBase.h"

namespace xml {

// "tie/" of a note's sound: type "start" (tied to the next note) or "stop".
class Tie : public XmlBase {
 public:
  explicit Tie(const QString& type) : XmlBase(QStringLiteral("tie"), true), type_(type) {
    AddAttribute(QStringLiteral("type"), type_);
  }

  QString type_;
};

}  // namespace xml
