#pragma once

#include "XmlBase.h"

namespace xml {

// "dot/": the note value is dotted.
class Dot : public XmlBase {
 public:
  Dot() : XmlBase(QStringLiteral("dot"), true) {}
};

}  // namespace xml
