#pragma once

#include "XmlBase.h"

namespace xml {

// "tied/": the drawn tie of a note, type "start" or "stop".
class Tied : public XmlBase {
 public:
  explicit Tied(const QString& type) : XmlBase(QStringLiteral("tied"), true), type_(type) {
    AddAttribute(QStringLiteral("type"), type_);
  }

  QString type_;
};

}  // namespace xml
