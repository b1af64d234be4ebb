#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace xml {

// One attribute of an element. Its printed value is the bound text, else the bound number
// (formatted and kept in cached_), else cached_ itself. Bindings point at members of the
// element, so changing the member changes what is printed.
struct Attribute {
  Attribute(QString name, const QString* text);
  Attribute(QString name, const int* value);
  Attribute(QString name, const double* value);

  // Unescaped; XmlBase escapes it when printing.
  QString Value() const;

  QString name_;
  mutable QString cached_;
  const QString* text_ = nullptr;
  const double* double_ = nullptr;
  const int* int_ = nullptr;
};

// The base of every MusicXML element and the one place that prints elements. An element has a
// tag, attributes, and either a bound value (a number or a text member) or child lists whose
// members are its content. The own children list is always the first child list; some elements
// register further lists after it, and such an element always prints as a block of lines.
//
// Printed text is fixed character for character: two spaces of indent per level, one element
// or tag per line, every line ending in "\n". Text values and attribute values are escaped
// (& < > " ') and characters that XML 1.0 forbids are left out; numbers print as plain decimal
// ints, or doubles in "g" form with six significant digits.
//
// Ownership: an element owns the elements handed to it through Adopt; member elements of a
// derived class are registered with AddMember and owned by the class itself.
class XmlBase {
 public:
  using ChildList = std::vector<XmlBase*>;

  // A structural element; an empty element prints as "<tag/>".
  XmlBase(QString tag, bool empty_element);
  // A leaf whose content is the bound int or text (the referenced value must outlive it).
  XmlBase(QString tag, const int& value);
  XmlBase(QString tag, const QString& value);
  virtual ~XmlBase();

  XmlBase(const XmlBase&) = delete;
  XmlBase& operator=(const XmlBase&) = delete;

  // The element and its content as lines indented by `level` steps; empty when disabled.
  QString to_xml(int level) const;
  // "<tag attributes>" or "<tag attributes/>" for an empty element.
  QString GetMarkupOpen() const;
  // "</tag>", or empty for an empty element.
  QString GetMarkupClose() const;
  // ' name="value"' for every attribute in order.
  QString GetAttributes() const;
  // The bound value, or the printed members of every child list (at level + 1).
  QString GetValue(int level) const;

  // A disabled element prints nothing at all, not even an empty line.
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  const QString& tag() const { return tag_; }

  static const QString indent_;

 protected:
  void AddAttribute(const QString& name, const QString& text);
  void AddAttribute(const QString& name, const int& value);
  // A member element of the derived class, printed in the own children list.
  void AddMember(XmlBase* member);
  // A further child list of the derived class, printed after the lists registered before it.
  void RegisterList(const ChildList* list);
  // Takes ownership of `element` and appends it to `list` (the own children list or a
  // registered one).
  template <typename T>
  T* Adopt(std::unique_ptr<T> element, ChildList* list) {
    T* raw = element.get();
    owned_.push_back(std::move(element));
    list->push_back(raw);
    return raw;
  }

  ChildList children_;

 private:
  void AppendXml(int level, QString* out) const;
  void AppendValue(int level, QString* out) const;

  QString tag_;
  std::vector<Attribute> attributes_;
  std::vector<const ChildList*> child_lists_;
  const double* bound_double_ = nullptr;
  const int* bound_int_ = nullptr;
  const QString* bound_text_ = nullptr;
  bool empty_element_ = false;
  bool enabled_ = true;
  std::vector<std::unique_ptr<XmlBase>> owned_;
};

}  // namespace xml
