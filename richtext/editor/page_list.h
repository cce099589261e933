// The items of a print page list ("1 3-5 9-7"): separated by commas or blanks, double quotes
// group (a doubled quote inside stands for one); empty items are left out.
#ifndef RICHTEXT_EDITOR_PAGE_LIST_H
#define RICHTEXT_EDITOR_PAGE_LIST_H

#include <string>
#include <vector>

namespace qz::editor {

std::vector<std::string> QZSplitPageList(const std::string& list);

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_PAGE_LIST_H
