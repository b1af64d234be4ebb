#pragma once

#include "DirectionType.h"
#include "XmlBase.h"

namespace xml {

// "direction": a tempo mark placed above or below the staff.
class Direction : public XmlBase {
 public:
  explicit Direction(const QString& placement)
      : XmlBase(QStringLiteral("direction"), false), placement_(placement) {
    AddAttribute(QStringLiteral("placement"), placement_);
    AddMember(&direction_type_);
  }

  QString placement_;
  DirectionType direction_type_;
};

}  // namespace xml
