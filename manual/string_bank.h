// TqexStringBank: a non-visual holder of text lines that a form keeps in its resource (the
// manual keeps its search statement template in one). Assigning a list copies its lines.
#ifndef MANUAL_STRING_BANK_H
#define MANUAL_STRING_BANK_H

#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace qex {

class TqexStringBank : public pw::TComponent {
 public:
  explicit TqexStringBank(pw::TComponent* owner) : pw::TComponent(owner) {}

  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(const std::vector<std::string>& lines) { items_ = lines; }
  int Count() const { return static_cast<int>(items_.size()); }
  // The lines, each followed by a carriage return and a line feed.
  std::string Text() const;
  // Splits a text at line breaks (CR LF, LF or CR) into the lines.
  void SetText(const std::string& text);

 private:
  std::vector<std::string> items_;
};

}  // namespace qex

#endif  // MANUAL_STRING_BANK_H
