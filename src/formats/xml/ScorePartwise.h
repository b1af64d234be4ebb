#pragma once

#include "Part.h"
#include "PartList.h"
#include "Work.h"
#include "XmlBase.h"

namespace xml {

// "score-partwise", the root of a MusicXML 3.0 partwise score: the work, the part list, then
// the parts. Destroying it destroys the whole tree.
class ScorePartwise : public XmlBase {
 public:
  ScorePartwise() : XmlBase(QStringLiteral("score-partwise"), false) {
    AddAttribute(QStringLiteral("version"), version_);
    AddMember(&work_);
    AddMember(&part_list_);
    RegisterList(&parts_);
  }

  void SetTitle(const QString& title) { work_.title_ = title; }
  ScorePart* AddScorePart(std::unique_ptr<ScorePart> score_part) {
    return part_list_.AddScorePart(std::move(score_part));
  }
  Part* AddPart(std::unique_ptr<Part> part) { return Adopt(std::move(part), &parts_); }
  const ChildList& parts() const { return parts_; }

  QString version_ = QStringLiteral("3.0");
  Work work_;
  PartList part_list_;

 private:
  ChildList parts_;
};

}  // namespace xml
