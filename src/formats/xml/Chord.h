#pragma once

#include "XmlBase.h"

namespace xml {

// "chord/": the note sounds with the previous one.
class Chord : public XmlBase {
 public:
  Chord() : XmlBase(QStringLiteral("chord"), true) {}
};

}  // namespace xml
