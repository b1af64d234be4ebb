#pragma once

#include "XmlBase.h"

namespace xml {

// "staff-layout": the distance of a staff from the one above it, in tenths of a staff space.
class StaffLayout : public XmlBase {
 public:
  StaffLayout(int number, int distance)
      : XmlBase(QStringLiteral("staff-layout"), false), number_(number), distance_(distance) {
    AddAttribute(QStringLiteral("number"), number_);
    AddMember(&distance_element_);
  }

  int number_;
  int distance_;

 private:
  XmlBase distance_element_{QStringLiteral("staff-distance"), distance_};
};

}  // namespace xml
