#pragma once

#include "XmlBase.h"

namespace xml {

// "rest/": a note without pitch.
class Rest : public XmlBase {
 public:
  Rest() : XmlBase(QStringLiteral("rest"), true) {}
};

}  // namespace xml
