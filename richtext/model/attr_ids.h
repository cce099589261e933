// The attribute ids of the rich-text model and their table QZAttrCodeNames: ids 1-16 are
// character attributes (held in the attribute cache), 17-179 paragraph, numbering, border, box,
// table and cell attributes (held in text-style lists). The long and short names are the
// keywords of the attribute text forms and are stored in documents: they never change.
#ifndef RICHTEXT_MODEL_ATTR_IDS_H
#define RICHTEXT_MODEL_ATTR_IDS_H

#include <cstdint>

namespace qz {

// How the value of an attribute is read. Only colours and strings drive behaviour.
enum TQZAttrKind : std::uint8_t {
  qzakNumber = 0,        // plain number, flags or enumeration
  qzakTwips = 1,         // length in twips
  qzakBitSet = 2,
  qzakPercent = 3,
  qzakHundredthPt = 4,   // hundredths of a point
  qzakFont = 5,          // index into the font table of the property store
  qzakCharset = 6,
  qzakColor = 7,         // index into the colour palette of the property store
  qzakString = 8,        // index into the string table of the property store
};

struct TQZCodeNameRec {
  const char* LongName;     // compared without regard to case
  const char* ShortName;    // compared exactly
  TQZAttrKind Kind;
  const char* Description;  // for programmers only
};

constexpr int kQZAttrIdCount = 179;
constexpr int kQZCharAttrCount = 16;  // ids 1..16 are character attributes

// Row id - 1 holds the id's row; there is no row for id 0.
extern const TQZCodeNameRec QZAttrCodeNames[kQZAttrIdCount];

// The row of an id, null outside 1..179.
const TQZCodeNameRec* QZAttrCodeName(int id);

namespace attr {

// Attribute ids by their long names.
enum : int {
  CharFont = 1, CharCharset, CharFontSize, CharWidth, CharEffect, CharStyleMask, CharStyleON,
  CharColor, CharBGColor, CharSpacing, CharLevel, CharHighlight, UnderlineMode, UnderlineColor,
  TextLanguage, CharStyleSheet, IndentLeft, IndentRight, IndentFirst, SpaceBefore, SpaceAfter,
  LineHeight, SpaceBetween, PaddingLeft, PaddingRight, PaddingTop, PaddingBottom, WordSpacing,
  Alignment, VertAlignment, NumberStyle, NumberLevel, NumberMode, NumberTEXTB, NumberTEXTA,
  NumberTEXT, Number_STARTAT, Number_ALIGN, Number_SPACE, NumberFONT, NumberFONTSIZE,
  NumberFONTColor, NumberFONTSTYLES, NumberINDENT, NumberFLAGS, NumberPICTURE, Number_RES1,
  Number_RES2, Number_RES3, BGColor, FGColor, ShadingValue, ShadingType, BGBitMap, BGBitMapMode,
  AParRes1, AParRes2, AParRes3, AParRes4, BorderTypeL, BorderTypeT, BorderTypeR, BorderTypeB,
  BorderTypeDiaTLBR, BorderTypeDiaTRBL, BorderWidthL, BorderWidthT, BorderWidthR, BorderWidthB,
  BorderWidthDiaTLBR, BorderWidthDiaTRBL, BorderColorL, BorderColorT, BorderColorR, BorderColorB,
  BorderColorDiaTLBR, BorderColorDiaTRBL, BorderTypeH, BorderWidthH, BorderColorH, BorderTypeV,
  BorderWidthV, BorderColorV, BorderTypeBar, BorderWidthBar, BorderColorBar, BorderType,
  BorderWidth, BorderColor, BorderFlags, PaddingAll, ParProtected, ParKeep, ParKeepN, paresD,
  paresE, paresF, paresG, paresH, paresI, paresJ, Box_HPositionMode, Box_VPositionMode, BoxWidth,
  BoxHeight, BoxMinWidth, BoxMinHeight, BoxMaxWidth, BoxMaxHeight, BoxOverflow, Box_XPos,
  Box_YPos, Boy_ZIndex, Box_TextDistanceX, Box_TextDistanceY, Box_NoWrapMode, Box_TextFlow,
  Box_Align, BoxWidth_PC, BoxMarginLeft, BoxMarginRight, Display, Visibility, VisibilityOptions,
  NoWrap, ParID, ParFlags, HTMLSyntax, BANDFLAGS_1, BANDFLAGS_2, BANDPAR_1, BANDPAR_2,
  BANDPAR_STR, CounterReset, CounterID, CounterIncrement, ContentBefore, ContentAfter,
  ContentDefault, LINENUM_INC, LINENUM_X, LINENUM_START, LINENUM_FLAGS, COLUMNS, COLUMN_X,
  COLFLAGS, COLRES1, COLRES2, COLRES3, PAR_NAME, PAR_COMMAND, PAR_FORMAT, paresA, ParProtectStyle,
  ParOnlyNumbers, ParOneLine, paresB, paresC, NumberStart, ParIsOutline, ParOutlineBreak, paresK,
  paresL, paresM, paresN, paresO, paresP, USERPROPA, USERPROPB, CellSpaceL, CellSpaceR,
  CellSpaceT, CellSpaceB, CELLFlags, COLWIDTH_PC, COLWIDTH, COLRESERVED, CellRes1, CellRes2,
};

// Ids that exist only in text-style attribute lists, with no row in the table.
constexpr int NextStyleName = 181;
constexpr int UnresolvedBaseStyle = 182;

}  // namespace attr

// The styles that CharStyleMask and CharStyleON decide: bit k of both is ordinal k.
enum TOneWrtStyle : int {
  afsBold, afsItalic, afsUnderline, afsStrikeOut, afsSuper, afsSub, afsHidden, afsUppercaseStyle,
  afsSmallCaps, afsLowercaseStyle, afsNoProof, afsDoubleStrikeOut, afsButton, afsProtected,
  afsUserdefined,
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_ATTR_IDS_H
