#pragma once

#include "StaffLayout.h"
#include "XmlBase.h"

namespace xml {

// "print": the staff layouts, then "measure-numbering" (none: the score shows no measure
// numbers).
class Print : public XmlBase {
 public:
  Print() : XmlBase(QStringLiteral("print"), false) {
    RegisterList(&staff_layouts_);
    numbering_list_.push_back(&measure_numbering_element_);
    RegisterList(&numbering_list_);
  }

  StaffLayout* AddStaffLayout(std::unique_ptr<StaffLayout> layout) {
    return Adopt(std::move(layout), &staff_layouts_);
  }

  QString measure_numbering_ = QStringLiteral("none");

 private:
  ChildList staff_layouts_;
  ChildList numbering_list_;
  XmlBase measure_numbering_element_{QStringLiteral("measure-numbering"), measure_numbering_};
};

}  // namespace xml
