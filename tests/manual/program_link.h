// One byte each way between a test and a second program it forked, and the edit both make.
#ifndef TESTS_MANUAL_PROGRAM_LINK_H
#define TESTS_MANUAL_PROGRAM_LINK_H

#include <unistd.h>

#include <cstdint>
#include <string>

#include "controls/buttons.h"
#include "manual/viewer_form.h"
#include "platform/ui/control.h"
#include "richtext/editor/rich_text.h"

namespace wuz::testing {

// One byte each way between the test and a second program; a read gives 0 when the other end
// is gone.
class ProgramLink {
 public:
  ProgramLink() {
    if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) to_child_[0] = -1;
  }
  ~ProgramLink() {
    for (int fd : {to_child_[0], to_child_[1], to_parent_[0], to_parent_[1]})
      if (fd >= 0) close(fd);
  }
  bool Ready() const { return to_child_[0] >= 0; }
  void ChildSide() { CloseBoth(to_child_[1], to_parent_[0]); }
  void ParentSide() { CloseBoth(to_child_[0], to_parent_[1]); }
  void TellChild(char c) { (void)!write(to_child_[1], &c, 1); }
  void TellParent(char c) { (void)!write(to_parent_[1], &c, 1); }
  char FromChild() { return ReadOne(to_parent_[0]); }
  char FromParent() { return ReadOne(to_child_[0]); }

 private:
  static char ReadOne(int fd) {
    char c = 0;
    return read(fd, &c, 1) == 1 ? c : '\0';
  }
  static void CloseBoth(int& a, int& b) {
    close(a);
    close(b);
    a = b = -1;
  }
  int to_child_[2] = {-1, -1};
  int to_parent_[2] = {-1, -1};
};

inline void TypeIntoPage(TqexWUZVForm& viewer, const std::string& text) {
  for (char c : text) {
    char key = c;
    viewer.ViewPage().KeyPress(key);
  }
}

// Edits the developer version of the shown page: edit mode, the text typed at the start, Post.
inline bool EditAndPost(TqexWUZVForm& viewer, const std::string& text) {
  viewer.showAppHelp().Click();
  std::uint16_t key = 'E';
  viewer.FormKeyDown(nullptr, key, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
  if (!viewer.EditMode()) return false;
  TypeIntoPage(viewer, text);
  viewer.PostEdits().Click();
  return !viewer.EditMode();
}

}  // namespace wuz::testing

#endif  // TESTS_MANUAL_PROGRAM_LINK_H
