// The viewer's contents tree: the pictures of its items and the order of siblings. The
// filling itself (whole tree, path tree around a context, children on demand) belongs to
// the viewer form and lives in contents_tree.cpp.
//
// Item data: text = _Title, data value = _ID, column 0 = _Sort as decimal text, column 1 =
// "Y" for a developer original else "N".
#ifndef MANUAL_CONTENTS_TREE_H
#define MANUAL_CONTENTS_TREE_H

#include <string>

namespace pw {
class TImageList;
class TTreeNode;
}

namespace wuz {

// Pictures of tvImages.
inline constexpr int kImageBookClosed = 0;
inline constexpr int kImageBookOpen = 1;
inline constexpr int kImageChapterClosed = 2;  // also an entry whose children load lazily
inline constexpr int kImageChapterOpen = 3;
inline constexpr int kImagePage = 4;
inline constexpr int kImagePartlyLoaded = 5;   // children exist, not (all) in the tree
inline constexpr int kImagePageWithChildren = 7;

// Fills an image list with the eight pictures, by index.
void MakeTreeImages(pw::TImageList& images);

// Column 0 of item1 minus that of item2, each 0 when not a number, as a sign.
int CompareSortColumns(const pw::TTreeNode& item1, const pw::TTreeNode& item2);

// The scope as a further condition: its first "WHERE" becomes " AND (" and a closing
// bracket follows.
std::string ScopeAsAndCondition(const std::string& scope_filter);

}  // namespace wuz

#endif  // MANUAL_CONTENTS_TREE_H
