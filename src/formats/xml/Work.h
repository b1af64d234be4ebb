#pragma once

#include "XmlBase.h"

namespace xml {

// "work": the score title.
class Work : public XmlBase {
 public:
  Work() : XmlBase(QStringLiteral("work"), false) { AddMember(&work_title_); }

  QString title_;

 private:
  XmlBase work_title_{QStringLiteral("work-title"), title_};
};

}  // namespace xml
