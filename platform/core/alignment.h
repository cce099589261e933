// Horizontal alignment of text in a cell, a label or an edit, as the class library names it.
#ifndef PLATFORM_CORE_ALIGNMENT_H
#define PLATFORM_CORE_ALIGNMENT_H

namespace pw {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

}  // namespace pw

#endif  // PLATFORM_CORE_ALIGNMENT_H
