#pragma once

#include "Chord.h"
#include "Dot.h"
#include "Notations.h"
#include "Pitch.h"
#include "Rest.h"
#include "Tie.h"
#include "TimeModification.h"
#include "XmlBase.h"

namespace xml {

// "note": one note or rest. Pitch, duration, voice, type and staff are on after construction;
// the builder enables the rest, chord, ties, dot, time modification and notations that a note
// needs. The members print in the order that MusicXML requires.
class XmlNote : public XmlBase {
 public:
  XmlNote() : XmlBase(QStringLiteral("note"), false) {
    AddMember(&rest_);
    AddMember(&chord_);
    AddMember(&pitch_);
    AddMember(&duration_element_);
    AddMember(&tie_start_);
    AddMember(&tie_stop_);
    AddMember(&voice_element_);
    AddMember(&type_element_);
    AddMember(&dot_);
    AddMember(&time_modification_);
    AddMember(&staff_element_);
    AddMember(&notations_);
    for (XmlBase* optional : std::initializer_list<XmlBase*>{
             &rest_, &chord_, &tie_start_, &tie_stop_, &dot_, &time_modification_, &notations_}) {
      optional->SetEnabled(false);
    }
  }

  Rest rest_;
  Chord chord_;
  Pitch pitch_;
  int duration_ = 0;  // divisions
  Tie tie_start_{QStringLiteral("start")};
  Tie tie_stop_{QStringLiteral("stop")};
  int voice_ = 0;
  QString type_;  // note value: "whole", "half", "quarter", "eighth", "16th", ...
  Dot dot_;
  TimeModification time_modification_;
  int staff_ = 0;
  Notations notations_;

 private:
  XmlBase duration_element_{QStringLiteral("duration"), duration_};
  XmlBase voice_element_{QStringLiteral("voice"), voice_};
  XmlBase type_element_{QStringLiteral("type"), type_};
  XmlBase staff_element_{QStringLiteral("staff"), staff_};
};

}  // namespace xml
