#pragma once

#include "XmlBase.h"

namespace xml {

// "clef" of one staff: sign ("G", "F") and the staff line it sits on.
class Clef : public XmlBase {
 public:
  Clef(int number, const QString& sign, int line)
      : XmlBase(QStringLiteral("clef"), false), number_(number), sign_(sign), line_(line) {
    AddAttribute(QStringLiteral("number"), number_);
    AddMember(&sign_element_);
    AddMember(&line_element_);
  }

  int number_;
  QString sign_;
  int line_;

 private:
  XmlBase sign_element_{QStringLiteral("sign"), sign_};
  XmlBase line_element_{QStringLiteral("line"), line_};
};

}  // namespace xml
