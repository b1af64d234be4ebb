#pragma once

#include "Clef.h"
#include "Key.h"
#include "Time.h"
#include "XmlBase.h"

namespace xml {

// "attributes": divisions, key, time, staves and clefs, each printed only once set or shown.
// Always prints as a block, also with no content.
class Attributes : public XmlBase {
 public:
  Attributes();

  // Divisions per quarter note. The first call creates the element; later calls change it.
  void SetDivisions(int divisions);
  // Number of staves, as SetDivisions.
  void SetStaves(int staves);
  // Put key_ / time_ into the printed content (once).
  void ShowKey();
  void ShowTime();
  bool key_shown() const { return !key_list_.empty(); }
  bool time_shown() const { return !time_list_.empty(); }
  Clef* AddClef(std::unique_ptr<Clef> clef);

  Key key_;
  Time time_;

 private:
  int divisions_ = 0;
  int staves_ = 0;
  std::unique_ptr<XmlBase> divisions_element_;
  std::unique_ptr<XmlBase> staves_element_;
  ChildList divisions_list_;
  ChildList key_list_;
  ChildList time_list_;
  ChildList staves_list_;
  ChildList clef_list_;
};

}  // namespace xml
