// The character-attribute interfaces: one accessor for the character attributes (ids 1..16) of
// any piece of text: the caret, the selection, found text, the next typed characters, a reader's
// record, a document's default and writing attributes. The abstract class builds every operation
// on a few primitives that each concrete class supplies (read, write and remove one id, the
// property store, the style bits, the update bracket). Colours are palette indexes inside and
// colour values outside; fonts are font-table numbers inside and names outside.
#ifndef RICHTEXT_MODEL_CHAR_ATTR_INTERFACE_H
#define RICHTEXT_MODEL_CHAR_ATTR_INTERFACE_H

#include <cstdint>
#include <string_view>

#include "platform/core/ansi_string.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/string_builder.h"

namespace qz {

using pw::AnsiString;

class TQZRTFProps;
class TQZTextStyle;
struct TQZAttrRecord;

// A set of TOneWrtStyle: bit k is the style of ordinal k, as in CharStyleMask and CharStyleON.
using WrtStyle = std::uint16_t;
constexpr WrtStyle WrtBit(TOneWrtStyle style) { return static_cast<WrtStyle>(1u << style); }

// Character attributes in a form that does not depend on a property store: fonts travel by
// name and colours by colour value, every other id by its raw value.
struct TQZAbstractCharAttrStore {
  AnsiString FontName;                 // empty = none
  std::uint32_t Color = kQZNoColor;
  std::uint32_t BGColor = kQZNoColor;
  std::uint32_t Mask = 0;              // bit k-1 = id k present
  std::int32_t Values[kQZCharAttrCount] = {};
};

// The attribute id of a name of the attribute text: with `shortNames` the short names of ids
// 127 down to 1 exactly, then the long names of ids 127 down to 1 in any letter case; 0 when
// none matches.
int FindCharAttrNameID(std::string_view name, bool shortNames);

class TQZAbstractCharAttrInterface {
 public:
  TQZAbstractCharAttrInterface() = default;
  virtual ~TQZAbstractCharAttrInterface() = default;
  TQZAbstractCharAttrInterface(const TQZAbstractCharAttrInterface&) = delete;
  TQZAbstractCharAttrInterface& operator=(const TQZAbstractCharAttrInterface&) = delete;

  // ---- primitives and the operations a concrete class may replace
  // The cache index of the attributes it stands for.
  virtual std::uint32_t GetCharAttrIndex() { return 0; }
  // Loads the attributes of the cache index in the word's low 24 bits.
  virtual void SetCharAttrIndex(std::uint32_t word) {}
  virtual bool GetCharAttr(int id, int& value) = 0;
  virtual void SetCharAttr(int id, int value) = 0;  // value < 0 removes the id
  virtual void DelCharAttr(int id) = 0;
  virtual TQZRTFProps* GetRTFProps() = 0;
  // Makes sure the attributes are read; false when there is nothing to read.
  virtual bool ReadAttrs(bool force) { return true; }
  // Colour text (a colour word, "#RRGGBB", ...); empty text removes the id.
  virtual void SetColorAttrText(int id, const AnsiString& text);
  virtual void Clear() {}
  // Clear, then the name (unless empty), size (unless 0) and colour (unless 0, so black is
  // never set here); the result of the closing EndUpdate.
  virtual bool SetFont(const AnsiString& name, double size, std::uint32_t colour);
  virtual void BeginUpdate() {}
  // Exactly the ids 1..16 the style holds itself; the result of the closing EndUpdate.
  virtual bool AssignStyle(TQZTextStyle* style);
  // A copy of the other's attributes, correct across property stores; none only clears.
  virtual void AssignInterface(TQZAbstractCharAttrInterface* other);
  // True when the closing bracket applied changes.
  virtual bool EndUpdate() { return false; }
  // CharStyleMask gains `mask`; the masked bits of CharStyleON take `values`.
  virtual void SetStyleBits(int mask, int values) = 0;
  virtual void IncludeStyle(TOneWrtStyle style);   // decided and on
  virtual void ExcludeStyle(TOneWrtStyle style);   // decided and off
  virtual bool RemoveStyle(TOneWrtStyle style);    // no longer decided
  virtual void IncludeStyles(WrtStyle styles);
  virtual void RemoveStyles(WrtStyle styles);
  virtual void SetParAttr(int id, int value) { SetCharAttr(id, value); }
  virtual bool GetParAttr(int id, int& value) { return GetCharAttr(id, value); }

  // ---- operations built on the above
  void SetFontNr(int number) { SetCharAttr(attr::CharFont, number); }
  bool GetFontNr(int& number) { return GetCharAttr(attr::CharFont, number); }
  // A name the property store cannot use removes the font; a symbol character set becomes 1.
  void SetFontName(const AnsiString& name);
  bool GetFontName(AnsiString& name);
  bool GetCharset(int& charset) { return GetCharAttr(attr::CharCharset, charset); }
  // Writes only when the value differs from the one last set through here.
  void SetCharset(int charset);
  // 0 removes; negative spacing is stored as 32768 + its amount.
  void SetCharSpacing(int twips);
  void SetCharLevel(int level) { SetCharAttr(attr::CharLevel, level); }
  // Hundredths of a point, at most 65534; a size of 0 or less removes the id.
  void SetFontSize(double points);
  bool GetFontSize(double& points);
  void SetColorNr(int index) { SetCharAttr(attr::CharColor, index); }
  bool GetColorNr(int& index) { return GetCharAttr(attr::CharColor, index); }
  void SetBGColorNr(int index) { SetCharAttr(attr::CharBGColor, index); }
  bool GetBGColorNr(int& index) { return GetCharAttr(attr::CharBGColor, index); }
  void SetUnderlineColorNr(int index) { SetCharAttr(attr::UnderlineColor, index); }
  void SetColor(std::uint32_t colour) { SetColorAttr(attr::CharColor, colour); }
  void SetBGColor(std::uint32_t colour) { SetColorAttr(attr::CharBGColor, colour); }
  void SetUnderlineColor(std::uint32_t colour) { SetColorAttr(attr::UnderlineColor, colour); }
  void SetColorText(const AnsiString& text) { SetColorAttrText(attr::CharColor, text); }
  void SetBGColorText(const AnsiString& text) { SetColorAttrText(attr::CharBGColor, text); }
  bool GetColor(std::uint32_t& colour) { return GetColorAttr(attr::CharColor, colour); }
  bool GetBGColor(std::uint32_t& colour) { return GetColorAttr(attr::CharBGColor, colour); }
  void SetUnderlineMode(int mode) { SetCharAttr(attr::UnderlineMode, mode); }
  bool GetUnderlineMode(int& mode) { return GetCharAttr(attr::UnderlineMode, mode); }
  void SetCharStyleSheet(int id) { SetCharAttr(attr::CharStyleSheet, id); }
  // The id of the named style whose text style this is; nothing when none is.
  void SetCharStyleSheetOf(const TQZTextStyle* style);
  // kQZNoColor removes the id.
  void SetColorAttr(int id, std::uint32_t colour);
  bool GetColorAttr(int id, std::uint32_t& colour);
  bool HasCharAttr(int id);
  void RemoveCharAttr(int id) { DelCharAttr(id); }
  // The styles switched on, limited to the decided ones; false without CharStyleON.
  bool GetStyles(WrtStyle& styles);
  bool HasStyle(TOneWrtStyle style, bool& on);
  // Decided and on exactly; an empty set removes both style ids.
  void SetStyles(WrtStyle styles);
  // Merges the styles of several levels: a style decided by an earlier level keeps its value.
  bool CollectStyles(WrtStyle& on, WrtStyle& decided);
  // Every id present here is in the record with the same value (style ids: bits included).
  bool MatchesRecord(const TQZAttrRecord& record);
  // Gives `other` each paragraph-level value of ids 1..16 that it lacks and this one has.
  void CopyMissingTo(TQZAbstractCharAttrInterface* other);
  // Removes what the style itself defines: font, size, colours and its decided styles.
  bool RemoveStyleAttrs(TQZTextStyle* style);
  void SaveToStore(TQZAbstractCharAttrStore& store);
  bool LoadFromStore(const TQZAbstractCharAttrStore& store);  // true when anything was set

  // ---- the attribute text "name:value;..."
  // Ids 1..16 in id order: "P<id>:<raw value>;" when `numeric`, else short or long names
  // with the font quoted and colours as colour words.
  void GetAttrString(bool numeric, bool shortNames, AnsiString& text);
  // Long or short names of ids 1..15 (never CharStyleSheet).
  void GetAttrStringNoSheet(bool shortNames, AnsiString& text);
  // Reads an attribute text in one update bracket; unless merging, clears first. Unknown
  // names, malformed items and zero numbers are skipped.
  void SetAttrString(std::string_view text, bool merge, bool shortNames);

 protected:
  void ForgetCharset() { lastCharset_ = -1; }

 private:
  void WriteAttrString(bool numeric, bool shortNames, int lastId, AnsiString& text);
  void ReadAttrText(std::string_view text, bool merge, bool shortNames);  // SetAttrString's body
  int StyleValue(int id);  // 0 when absent

  int lastCharset_ = -1;  // the character set last written through SetCharset
};

// Adds the paragraph operations: base style, paragraph attributes and tab stops. Its own
// answers are neutral (false, 0, nothing); the cursor and selection interfaces replace them.
class TQZAbstractCharParAttrInterface : public TQZAbstractCharAttrInterface {
 public:
  // Set by the owner: paragraph operations then act on the enclosing table cell.
  bool CellsOnly = false;

  virtual bool GetParStyleID(int& id) {
    id = 0;
    return false;
  }
  virtual void SetParStyleID(int id) {}
  // Adds delta, not below the minimum.
  virtual void IncParAttr(int id, int delta, int minimum) {}
  virtual void SetParColorAttr(int id, std::uint32_t colour) {}
  virtual void OrParAttr(int id, int bits) {}
  virtual void AndNotParAttr(int id, int bits) {}
  virtual void SetParAttrOrDel(int id, int value) {}  // 0 removes
  virtual void DelParAttr(int id) {}
  virtual int TabCount() { return 0; }
  virtual void GetTab(int index, int& position, int& colour, int& kind, int& fill) {
    position = colour = kind = fill = 0;
  }
  virtual bool AddTab(int position, int kind, int fill, int colour) { return false; }
  virtual bool DelTab(int position) { return false; }
  virtual void MoveTab(int position, int newPosition) {}
  virtual void ClearTabs() {}
  // The base style with the two removal flags of TQZTextStyle::SetStyleByID.
  virtual void SetParStyle(int id, bool removeParIds, bool removeCharIds) {}
  virtual int ParStyleID() { return 0; }
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_CHAR_ATTR_INTERFACE_H
