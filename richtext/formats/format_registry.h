// The class descriptors of the formats in this folder and their registration with the
// environment. Registration happens once per process, in a fixed order that is also the order
// in which readers are tried by name and by header: 8-bit text, RTF, HTML, UTF-16 text,
// native markup.
#ifndef RICHTEXT_FORMATS_FORMAT_REGISTRY_H
#define RICHTEXT_FORMATS_FORMAT_REGISTRY_H

#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "richtext/formatting/reader_writer.h"

namespace qz::doc {
class TScrivloBasicEnviroment;
}

namespace qz::fmt {

// A descriptor that makes objects of `Object`: its class name, the format names it accepts
// besides that name (any letter case) and, for readers, its header test.
template <class Object, class Base>
class TQZFormatClass : public Base {
 public:
  using HeaderTest = bool (*)(std::string_view head);
  TQZFormatClass(const char* className, std::initializer_list<std::string_view> names,
                 HeaderTest header = nullptr)
      : className_(className), names_(names), header_(header) {}

  AnsiString ClassName() const override { return className_; }
  bool RecognizesHeader(std::string_view head) const override {
    return header_ != nullptr && header_(head);
  }
  bool AcceptsFormatName(std::string_view name) const override {
    for (const std::string_view accepted : names_)
      if (SameName(name, accepted)) return true;
    return Base::AcceptsFormatName(name);
  }
  auto Create(TQZRTFDataCollection* document) const -> decltype(Base::Create(document)) override {
    return std::make_unique<Object>(document);
  }

 private:
  static bool SameName(std::string_view a, std::string_view b);

  const char* className_;
  std::vector<std::string_view> names_;
  HeaderTest header_;
};

// Appends this folder's readers and writers to the environment's lists, in the order above.
void QZAddTextFormats(qz::doc::TScrivloBasicEnviroment& environment);
// Registers this folder's readers and writers with the environment, the first time only;
// nothing without an environment. Answers whether this call registered them.
bool QZRegisterTextFormats(qz::doc::TScrivloBasicEnviroment* environment);

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATS_FORMAT_REGISTRY_H
