// The attribute-id table. Names are quoted exactly as documents store them, blanks and repeats
// included (142 has a trailing blank in its long name; several short names repeat).
#include "richtext/model/attr_ids.h"

namespace qz {

// Maps each attribute id to its long name, its short name, the kind of its value and a
// description, through one constant table and one bounds-checked look-up. A row carries no id of
// its own: its position is the id, counted from 1, so the order of the rows is what ties names to
// ids. The check here stops the build when the last id constant and the declared count drift
// apart, for example after an id is added at the end without raising the count. It does not look
// at the rows, so their order and number need care by hand.
static_assert(attr::CellRes2 == kQZAttrIdCount);

// Rows must stay in id order without gaps, which is why reserved ids have rows too: leaving one
// out would shift the names of all ids after it. Surplus rows fail to compile, but missing ones do
// not; the language fills the tail with zeroed entries. The numbers at the row ends are plain
// comments and are not checked. A short name alone does not always identify an id: "ParKeepN"
// stands at 94 and 158, "resO" at 166 and 167. Rows 1 to 16 are the ids a TQZAttrRecord can hold;
// those from 17 on have no place in the attribute cache.
const TQZCodeNameRec QZAttrCodeNames[kQZAttrIdCount] = {
    {"CharFont", "cF", qzakFont, "font: index into the font table"},  // 1
    {"CharCharset", "cCS", qzakCharset, "character set of the font (1 default, 2 symbol)"},  // 2
    {"CharFontSize", "cS", qzakHundredthPt, "font size in hundredths of a point"},  // 3
    {"CharWidth", "cW", qzakNumber, "character scaling"},  // 4
    {"CharEffect", "cE", qzakBitSet, "special effect bits"},  // 5
    {"CharStyleMask", "cSM", qzakBitSet, "styles the attributes decide (TOneWrtStyle bits)"},  // 6
    {"CharStyleON", "cSO", qzakBitSet, "styles switched on (TOneWrtStyle bits)"},  // 7
    {"CharColor", "cC", qzakColor, "text colour (palette index)"},  // 8
    {"CharBGColor", "cBC", qzakColor, "text background colour (palette index)"},  // 9
    {"CharSpacing", "cSP", qzakTwips, "letter spacing in twips; above 32768 narrows"},  // 10
    {"CharLevel", "cLVL", qzakNumber, "vertical shift in half points"},  // 11
    {"CharHighlight", "cHigh", qzakNumber, "highlight"},  // 12
    {"UnderlineMode", "cUL", qzakNumber,  // 13
     "underline mode (0 off, 1 solid, 2 double, 3 dotted)"},
    {"UnderlineColor", "cUC", qzakColor, "underline colour (palette index)"},  // 14
    {"TextLanguage", "cB", qzakNumber, "language id"},  // 15
    {"CharStyleSheet", "cSTY", qzakNumber, "number of a character style"},  // 16
    {"IndentLeft", "IL", qzakTwips, "left indent in twips"},  // 17
    {"IndentRight", "IR", qzakTwips, "right indent in twips"},  // 18
    {"IndentFirst", "IF", qzakTwips, "first-line indent in twips"},  // 19
    {"SpaceBefore", "SB", qzakTwips, "space before in twips"},  // 20
    {"SpaceAfter", "SA", qzakTwips, "space after in twips"},  // 21
    {"LineHeight", "LH", qzakPercent, "line height in percent; wins over SpaceBetween"},  // 22
    {"SpaceBetween", "SL", qzakTwips,  // 23
     "line distance in twips: negative exact, positive minimum"},
    {"PaddingLeft", "PL", qzakTwips, "left padding in twips"},  // 24
    {"PaddingRight", "PR", qzakTwips, "right padding in twips"},  // 25
    {"PaddingTop", "PT", qzakTwips, "top padding in twips"},  // 26
    {"PaddingBottom", "PB", qzakTwips, "bottom padding in twips"},  // 27
    {"WordSpacing", "WS", qzakNumber, "word spacing"},  // 28
    {"Alignment", "AL", qzakNumber, "paragraph alignment"},  // 29
    {"VertAlignment", "VAL", qzakNumber, "vertical alignment in cells"},  // 30
    {"NumberStyle", "NSTY", qzakNumber, "number of a numbering style"},  // 31
    {"NumberLevel", "NLVL", qzakNumber, "numbering or outline level"},  // 32
    {"NumberMode", "NMOD", qzakNumber, "numbering mode"},  // 33
    {"NumberTEXTB", "NTB", qzakString, "text before the number (string index, older form)"},  // 34
    {"NumberTEXTA", "NTA", qzakString, "text after the number (string index, older form)"},  // 35
    {"NumberTEXT", "NT", qzakString,  // 36
     "numbering text (string index); codes 1-9 stand for level numbers"},
    {"Number_STARTAT", "NST", qzakNumber, "first number"},  // 37
    {"Number_ALIGN", "NA", qzakNumber, "alignment of the number"},  // 38
    {"Number_SPACE", "NSP", qzakNumber, "space after the number"},  // 39
    {"NumberFONT", "NF", qzakFont, "font of the number (font table index)"},  // 40
    {"NumberFONTSIZE", "NFS", qzakNumber, "font size of the number"},  // 41
    {"NumberFONTColor", "NFC", qzakHundredthPt, "colour of the number"},  // 42
    {"NumberFONTSTYLES", "NFSty", qzakNumber, "font styles of the number"},  // 43
    {"NumberINDENT", "NIND", qzakTwips, "indent of the numbering in twips"},  // 44
    {"NumberFLAGS", "NFLAGS", qzakNumber, "numbering flags (2 continue, 0x800 restart)"},  // 45
    {"NumberPICTURE", "NPIC", qzakNumber, "picture bullet"},  // 46
    {"Number_RES1", "NRes1", qzakNumber, "reserved"},  // 47
    {"Number_RES2", "NRes2", qzakNumber, "reserved"},  // 48
    {"Number_RES3", "NRes3", qzakNumber, "reserved"},  // 49
    {"BGColor", "bgBC", qzakColor, "background colour (palette index)"},  // 50
    {"FGColor", "bgFC", qzakColor, "foreground colour (palette index)"},  // 51
    {"ShadingValue", "shadV", qzakPercent, "shading in percent"},  // 52
    {"ShadingType", "shadT", qzakNumber, "shading pattern"},  // 53
    {"BGBitMap", "bgBit", qzakNumber, "background picture"},  // 54
    {"BGBitMapMode", "bgBitM", qzakNumber, "background picture mode"},  // 55
    {"AParRes1", "parres1", qzakNumber, "reserved"},  // 56
    {"AParRes2", "parres2", qzakNumber, "reserved"},  // 57
    {"AParRes3", "parres3", qzakNumber, "reserved"},  // 58
    {"AParRes4", "parres4", qzakNumber, "reserved"},  // 59
    {"BorderTypeL", "brTL", qzakNumber, "border type, left"},  // 60
    {"BorderTypeT", "brTT", qzakNumber, "border type, top"},  // 61
    {"BorderTypeR", "brTR", qzakNumber, "border type, right"},  // 62
    {"BorderTypeB", "brTB", qzakNumber, "border type, bottom"},  // 63
    {"BorderTypeDiaTLBR", "brTDa", qzakNumber,  // 64
     "border type, diagonal top-left to bottom-right"},
    {"BorderTypeDiaTRBL", "brTDb", qzakNumber,  // 65
     "border type, diagonal top-right to bottom-left"},
    {"BorderWidthL", "brWL", qzakNumber, "border width, left"},  // 66
    {"BorderWidthT", "brWT", qzakNumber, "border width, top"},  // 67
    {"BorderWidthR", "brWR", qzakNumber, "border width, right"},  // 68
    {"BorderWidthB", "brEB", qzakNumber, "border width, bottom"},  // 69
    {"BorderWidthDiaTLBR", "brWDa", qzakNumber,  // 70
     "border width, diagonal top-left to bottom-right"},
    {"BorderWidthDiaTRBL", "brWDb", qzakNumber,  // 71
     "border width, diagonal top-right to bottom-left"},
    {"BorderColorL", "brCL", qzakColor, "border colour (palette index), left"},  // 72
    {"BorderColorT", "brCT", qzakColor, "border colour (palette index), top"},  // 73
    {"BorderColorR", "brCR", qzakColor, "border colour (palette index), right"},  // 74
    {"BorderColorB", "brCB", qzakColor, "border colour (palette index), bottom"},  // 75
    {"BorderColorDiaTLBR", "brCDa", qzakColor,  // 76
     "border colour (palette index), diagonal top-left to bottom-right"},
    {"BorderColorDiaTRBL", "brCDb", qzakColor,  // 77
     "border colour (palette index), diagonal top-right to bottom-left"},
    {"BorderTypeH", "brTH", qzakNumber, "border type, inside horizontal"},  // 78
    {"BorderWidthH", "brWH", qzakNumber, "border width, inside horizontal"},  // 79
    {"BorderColorH", "brCH", qzakColor, "border colour (palette index), inside horizontal"},  // 80
    {"BorderTypeV", "brTV", qzakNumber, "border type, inside vertical"},  // 81
    {"BorderWidthV", "brWV", qzakNumber, "border width, inside vertical"},  // 82
    {"BorderColorV", "brCV", qzakColor, "border colour (palette index), inside vertical"},  // 83
    {"BorderTypeBar", "brTBa", qzakNumber, "border type, bar"},  // 84
    {"BorderWidthBar", "brWBa", qzakNumber, "border width, bar"},  // 85
    {"BorderColorBar", "brCBa", qzakColor, "border colour (palette index), bar"},  // 86
    {"BorderType", "brT", qzakNumber, "border type of all sides"},  // 87
    {"BorderWidth", "brW", qzakNumber, "border width of all sides"},  // 88
    {"BorderColor", "brC", qzakColor, "border colour of all sides (palette index)"},  // 89
    {"BorderFlags", "brFL", qzakNumber, "border flags; no border is drawn without them"},  // 90
    {"PaddingAll", "Pall", qzakNumber, "padding on all sides; 24-27 override it"},  // 91
    {"ParProtected", "ParProtect", qzakNumber, "paragraph protected"},  // 92
    {"ParKeep", "ParKeep", qzakNumber, "keep lines together"},  // 93
    {"ParKeepN", "ParKeepN", qzakNumber, "keep with next"},  // 94
    {"paresD", "resD", qzakNumber, "reserved"},  // 95
    {"paresE", "resE", qzakNumber, "reserved"},  // 96
    {"paresF", "resF", qzakNumber, "reserved"},  // 97
    {"paresG", "resG", qzakNumber, "reserved"},  // 98
    {"paresH", "resH", qzakNumber, "reserved"},  // 99
    {"paresI", "resI", qzakNumber, "reserved"},  // 100
    {"paresJ", "resJ", qzakNumber, "reserved"},  // 101
    {"Box_HPositionMode", "bxHM", qzakNumber, "horizontal box position mode"},  // 102
    {"Box_VPositionMode", "bxVM", qzakNumber, "vertical box position mode"},  // 103
    {"BoxWidth", "bxW", qzakNumber, "box width"},  // 104
    {"BoxHeight", "bxH", qzakNumber, "box height"},  // 105
    {"BoxMinWidth", "bxMW", qzakNumber, "box minimum width"},  // 106
    {"BoxMinHeight", "bxMH", qzakNumber, "box minimum height"},  // 107
    {"BoxMaxWidth", "bxMxW", qzakNumber, "box maximum width"},  // 108
    {"BoxMaxHeight", "bxMxH", qzakNumber, "box maximum height"},  // 109
    {"BoxOverflow", "bxOV", qzakNumber, "box overflow"},  // 110
    {"Box_XPos", "bxX", qzakNumber, "box x position (reserved)"},  // 111
    {"Box_YPos", "bxY", qzakNumber, "box y position (reserved)"},  // 112
    {"Boy_ZIndex", "bxZ", qzakNumber, "box z order"},  // 113
    {"Box_TextDistanceX", "bxDistX", qzakNumber,  // 114
     "horizontal distance of text from the box"},
    {"Box_TextDistanceY", "bxDistY", qzakNumber, "vertical distance of text from the box"},  // 115
    {"Box_NoWrapMode", "bxNWR", qzakNumber, "box no-wrap mode"},  // 116
    {"Box_TextFlow", "bxFlow", qzakNumber, "box text flow (reserved)"},  // 117
    {"Box_Align", "bxA", qzakNumber, "box alignment"},  // 118
    {"BoxWidth_PC", "bxWpc", qzakNumber, "box width in percent"},  // 119
    {"BoxMarginLeft", "bxMargL", qzakNumber, "box left margin"},  // 120
    {"BoxMarginRight", "bxMargR", qzakNumber, "box right margin"},  // 121
    {"Display", "dspl", qzakNumber, "display kind"},  // 122
    {"Visibility", "vis", qzakNumber, "visibility"},  // 123
    {"VisibilityOptions", "visO", qzakNumber, "visibility options (reserved)"},  // 124
    {"NoWrap", "nwrap", qzakNumber, "no line wrapping"},  // 125
    {"ParID", "ID", qzakNumber, "any value chosen by the application"},  // 126
    {"ParFlags", "FL", qzakNumber, "RTF paragraph flags"},  // 127
    {"HTMLSyntax", "HTMSTX", qzakNumber, "flags set by the HTML reader"},  // 128
    {"BANDFLAGS_1", "BANDFLAGS_1", qzakNumber,  // 129
     "report band flags or parameter; unused here"},
    {"BANDFLAGS_2", "BANDFLAGS_2", qzakNumber,  // 130
     "report band flags or parameter; unused here"},
    {"BANDPAR_1", "BANDPAR_1", qzakNumber, "report band flags or parameter; unused here"},  // 131
    {"BANDPAR_2", "BANDPAR_2", qzakNumber, "report band flags or parameter; unused here"},  // 132
    {"BANDPAR_STR", "BANDPAR_STR", qzakString,  // 133
     "report band flags or parameter; unused here"},
    {"CounterReset", "CounterReset", qzakNumber,  // 134
     "CSS counter reset: low word counter id, high word value"},
    {"CounterID", "CounterID", qzakNumber, "CSS counter id"},  // 135
    {"CounterIncrement", "CounterIncrement", qzakNumber, "CSS counter increment"},  // 136
    {"ContentBefore", "ContentBefore", qzakNumber, "CSS generated text before"},  // 137
    {"ContentAfter", "ContentAfter", qzakNumber, "CSS generated text after"},  // 138
    {"ContentDefault", "ContentDefault", qzakNumber,  // 139
     "CSS generated text for empty content"},
    {"LINENUM_INC", "LINENUM_INC", qzakNumber, "line number increment"},  // 140
    {"LINENUM_X", "LINENUM_X", qzakNumber,  // 141
     "distance of line numbers from the text (360 twips when absent)"},
    {"LINENUM_START ", "LINENUM_START", qzakNumber, "first line number"},  // 142
    {"LINENUM_FLAGS", "LINENUM_FLAGS", qzakNumber, "line number flags"},  // 143
    {"COLUMNS", "COLUMNS", qzakNumber, "number of columns"},  // 144
    {"COLUMN_X", "COLUMN_X", qzakNumber, "space between columns (720 twips when absent)"},  // 145
    {"COLFLAGS", "COLFLAGS", qzakNumber, "column flags"},  // 146
    {"COLRES1", "COLRES1", qzakNumber, "reserved"},  // 147
    {"COLRES2", "COLRES2", qzakNumber, "reserved"},  // 148
    {"COLRES3", "COLRES3", qzakNumber, "reserved"},  // 149
    {"PAR_NAME", "PAR_NAME", qzakString, "paragraph name (string index)"},  // 150
    {"PAR_COMMAND", "PAR_COMMAND", qzakString, "paragraph command (string index)"},  // 151
    {"PAR_FORMAT", "PAR_FORMAT", qzakNumber, "paragraph format"},  // 152
    {"paresA", "paresA", qzakNumber, "reserved"},  // 153
    {"ParProtectStyle", "ProtectStyle", qzakNumber, "style protected"},  // 154
    {"ParOnlyNumbers", "ParOnlyNum", qzakNumber, "only numbers"},  // 155
    {"ParOneLine", "ParOneLine", qzakNumber, "one line only"},  // 156
    {"paresB", "paresB", qzakNumber, "reserved"},  // 157
    {"paresC", "ParKeepN", qzakNumber, "reserved"},  // 158
    {"NumberStart", "NumberStart", qzakNumber, "start number"},  // 159
    {"ParIsOutline", "ParIsOutline", qzakNumber, "outline level"},  // 160
    {"ParOutlineBreak", "ParOutlineBreak", qzakNumber, "restart numbering"},  // 161
    {"paresK", "resK", qzakNumber, "reserved; default value read by the quick re-wrap"},  // 162
    {"paresL", "resL", qzakNumber, "reserved"},  // 163
    {"paresM", "resM", qzakNumber, "reserved"},  // 164
    {"paresN", "resN", qzakNumber, "reserved"},  // 165
    {"paresO", "resO", qzakNumber, "reserved"},  // 166
    {"paresP", "resO", qzakNumber, "reserved"},  // 167
    {"USERPROPA", "usrA", qzakNumber, "user property A"},  // 168
    {"USERPROPB", "usrB", qzakNumber, "user property B"},  // 169
    {"CellSpaceL", "clSL", qzakNumber, "cell spacing left"},  // 170
    {"CellSpaceR", "clSR", qzakNumber, "cell spacing right"},  // 171
    {"CellSpaceT", "clST", qzakNumber, "cell spacing top"},  // 172
    {"CellSpaceB", "clSB", qzakNumber, "cell spacing bottom"},  // 173
    {"CELLFlags", "clFL", qzakNumber, "cell flags"},  // 174
    {"COLWIDTH_PC", "clWpc", qzakPercent, "cell width in percent"},  // 175
    {"COLWIDTH", "clW", qzakNumber, "cell width in twips"},  // 176
    {"COLRESERVED", "clReserved", qzakNumber, "reserved"},  // 177
    {"CellRes1", "cResA", qzakNumber, "reserved"},  // 178
    {"CellRes2", "cResB", qzakNumber, "reserved"},  // 179
};

// Finds the row by position, without a search, so the cost is the same for every id. The result
// points into the constant table: it stays valid while the program runs, and the caller must not
// free it. Callers have to test for null before reading a name. The range is wider than that of
// TQZAttrCache::ChangeAttrWord, which leaves the word as it is for ids above the character
// attributes, while this function answers for paragraph, border and cell ids as well.
const TQZCodeNameRec* QZAttrCodeName(int id) {
  // Both ends are needed: id 0 would read the entry before the table and 180 the one after its
  // end. Ids 1 and 179 are the outermost that pass.
  if (id < 1 || id > kQZAttrIdCount) return nullptr;
  // Ids count from 1 and the array from 0, so id 6 gives entry 5, "CharStyleMask", and id 179
  // gives entry 178, "CellRes2".
  return &QZAttrCodeNames[id - 1];
}

}  // namespace qz
