#pragma once

#include "ScorePart.h"
#include "XmlBase.h"

namespace xml {

// "part-list": the score parts, printed from a list of its own.
class PartList : public XmlBase {
 public:
  PartList() : XmlBase(QStringLiteral("part-list"), false) { RegisterList(&score_parts_); }

  ScorePart* AddScorePart(std::unique_ptr<ScorePart> score_part) {
    return Adopt(std::move(score_part), &score_parts_);
  }

 private:
  ChildList score_parts_;
};

}  // namespace xml
