#pragma once

#include "XmlBase.h"

namespace xml {

// "backup": moves the time position back by `duration` divisions (to start the next staff).
class Backup : public XmlBase {
 public:
  explicit Backup(int duration) : XmlBase(QStringLiteral("backup"), false), duration_(duration) {
    AddMember(&duration_element_);
  }

  int duration_;

 private:
  XmlBase duration_element_{QStringLiteral("duration"), duration_};
};

}  // namespace xml
