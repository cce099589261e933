// TQZTextStyle: the attribute list of paragraphs, table rows, named and numbering styles. It
// holds 32-bit attribute words (id in bits 24-31, a signed 24-bit value below), 32-bit tab
// words (kind, fill, fill colour, position + 14400), a base style id and a name; and the
// operations that interpret the words: tab-stop searches, border queries, the transfer of
// character words into the attribute cache, the numbering look-up and paragraph change lists.
// Invariants: at most one word per id, new ids appended so the list keeps the order ids were
// first set, lookups scan from the end; at most one tab per position. Fonts, colours and
// strings are numbers of the property store. Writers record an undo snapshot first.
#ifndef RICHTEXT_MODEL_TEXT_STYLE_H
#define RICHTEXT_MODEL_TEXT_STYLE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/exception.h"

namespace qz {

using pw::AnsiString;
using pw::WideString;

class TQZRTFProps;
class TQZRTFDataBlock;
class TQZRTFStyleCollection;
class TQZRTFStyleElement;
class TQZObject;
struct TQZAttrRecord;

// Raised by the text style for a locked name and for string access to a non-string id.
class EQZTextStyleError : public pw::Exception {
 public:
  using pw::Exception::Exception;
};

// Kinds of a tab word.
enum TTabKind : int { tkLeft = 0, tkRight = 1, tkCenter = 2, tkDecimal = 3, tkBarTab = 4 };

constexpr int kQZTabBias = 14400;  // ten inches: positions left of the paragraph start fit

// Packs and unpacks attribute and tab words.
constexpr std::uint32_t QZAttrWord(int id, std::int32_t value) {
  return (static_cast<std::uint32_t>(id & 0xFF) << 24) | (static_cast<std::uint32_t>(value) & 0xFFFFFF);
}
constexpr int QZAttrWordId(std::uint32_t word) { return static_cast<int>(word >> 24); }
constexpr std::int32_t QZAttrWordValue(std::uint32_t word) {
  return static_cast<std::int32_t>((word & 0xFFFFFF) ^ 0x800000) - 0x800000;  // sign bit 23
}
constexpr std::uint32_t QZTabWord(int position, int kind, int fill, int colour) {
  return (static_cast<std::uint32_t>(kind) & 0x7F) | (static_cast<std::uint32_t>(fill) << 3) |
         ((static_cast<std::uint32_t>(colour) & 0xFF) << 6) |
         (static_cast<std::uint32_t>(position + kQZTabBias) << 14);
}
constexpr int QZTabPosition(std::uint32_t tab) { return static_cast<int>(tab >> 14) - kQZTabBias; }

// Border sides 0..8: left, top, right, bottom, inner vertical lines, inner horizontal lines,
// the two diagonals (top-left to bottom-right, top-right to bottom-left) and the bar.
constexpr int kQZBorderSides = 9;

// The borders of a style as GetBorders collects them.
struct TQZBorders {
  std::uint32_t Sides = 0;                 // bit k: side k on; bit 9: some border flag set
  std::int32_t Types[kQZBorderSides] = {};
  std::int32_t Colors[kQZBorderSides] = {};  // palette indexes
  std::int32_t Widths[kQZBorderSides] = {};
  bool AllSides = false;                   // all three all-sides ids are present
  std::int32_t AllType = 0;
  std::int32_t AllColor = 0;
  std::int32_t AllWidth = 0;
};
constexpr std::uint32_t kQZSomeBorder = 1u << 9;

// One command of a paragraph change list.
struct TQZChangeRecord {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Z = 0;
  std::uint8_t Kind = 0;
};

class TQZTextStyle {
 public:
  // Internal flags.
  static constexpr std::uint16_t kNameLocked = 1u << 1;
  static constexpr std::uint16_t kHashStale = 1u << 3;
  // Style flags.
  static constexpr std::uint16_t kSharedTabs = 1u << 0;  // ClearAll and Assign leave tabs alone
  static constexpr int kInheritDepth = 10;               // base styles a lookup walks at most

  // Consulted by GetAttr: may name another style to ask for the id (none ends the chain).
  using TStyleSource = std::function<void(TQZTextStyle* sender, std::uint8_t id, TQZTextStyle*& next)>;

  explicit TQZTextStyle(TQZRTFProps* props);
  virtual ~TQZTextStyle();
  TQZTextStyle(const TQZTextStyle&) = delete;
  TQZTextStyle& operator=(const TQZTextStyle&) = delete;

  TQZRTFProps* Props() const { return props_; }
  TQZRTFDataBlock* Owner() const { return owner_; }  // the data block of a paragraph
  const AnsiString& GetName() const { return name_; }
  void SetName(const AnsiString& name);  // raises EQZTextStyleError while the name is locked
  void SetNameLocked(bool locked);
  std::uint16_t Flags() const { return styleFlags_; }
  void SetFlags(std::uint16_t flags) { styleFlags_ = flags; }
  std::uint16_t InternalFlags() const { return internalFlags_; }
  TStyleSource OnStyleSource;

  const std::vector<std::uint32_t>& Attrs() const { return attrs_; }
  int AttrCount() const { return static_cast<int>(attrs_.size()); }

  // ---- lookup (never changes the style)
  std::int32_t GetAttrDef(int id, std::int32_t def) const;  // own list only
  bool HasAttr(int id) const { return Find(id) >= 0; }
  bool GetAttr(int id, std::int32_t& value) const;           // own list, then the source chain
  virtual bool GetAttrInherited(int id, std::int32_t& value);
  std::int32_t GetAttrInheritedDef(int id, std::int32_t def);
  virtual bool GetAttrOred(int id, std::int32_t& value);
  // 0 id absent, 1 some of the bits set, 2 none of them set.
  int HasBits(int id, std::int32_t bits) const;
  int HasBitsInherited(int id, std::int32_t bits);
  virtual bool GetKeep(bool withNext);
  bool Equals(const TQZTextStyle* other) const;  // the same words, in any order

  // ---- writers
  // The previous stored 24-bit value when a present word was overwritten, else 0.
  std::int32_t SetAttr(int id, std::int32_t value);
  virtual void SetAttrOrDel(int id, std::int32_t value);  // 0 deletes
  void OrAttr(int id, std::int32_t bits);
  void AndNotAttr(int id, std::int32_t bits);
  void ChangeBits(int id, std::int32_t bits, int mode);    // 0 nothing, 1 set, else clear
  void AddAttr(int id, std::int32_t delta, std::int32_t minimum);
  void DelAttr(int id);
  void DelAttrs(std::initializer_list<std::uint8_t> ids);
  void DelAttrs(const std::uint8_t* ids, int count);
  void DelAttrRange(int first, int last);
  virtual void ClearAttrs(bool wide);                      // ids 1..16, or 1..59 when wide
  void ClearAttrGroups(bool paragraph, bool character, bool border);
  virtual void ClearAll();                                 // words and unshared tabs; no undo
  void AssignAttrRange(const TQZTextStyle* other, int first, int last);
  void MergeAttrs(const TQZTextStyle* other, bool overwrite);
  void MergeAttrRange(const TQZTextStyle* other, bool overwrite, int last, int first);
  void RemoveAttrsOf(const TQZTextStyle* other);
  virtual void RemoveEqualAttrs(const TQZTextStyle* other);
  void KeepEqualAttrs(const TQZTextStyle* other);
  void AddMissingAsZero(const TQZTextStyle* other, int first, int last);
  // Copies words and (unless shared) tabs; between stores, translates font, colour and string
  // numbers and takes the name, the base style (by name) and the next style along.
  void Assign(const TQZTextStyle* other);
  virtual void Changed() {}
  // The style text of the words and tabs under long names, without name.
  AnsiString GetStyleString();

  // ---- character style bits (CharStyleMask 6 and CharStyleON 7)
  void IncludeCharStyles(std::int32_t bits);
  void ExcludeCharStyles(std::int32_t bits);
  void SetCharStylesMode(int mode, std::int32_t bits);    // 0 neutral, 1 include, 2 exclude
  void SetCharStyles(bool on, std::int32_t bits);
  bool AccumulateStyleBits(std::int32_t& onBits, std::int32_t& maskBits) const;

  // ---- typed accessors
  AnsiString GetFontName();
  void SetFontName(const AnsiString& name);
  void SetColorAttr(int id, std::uint32_t colour);
  std::uint32_t GetColorAttr(int id) const;
  void SetColorAttrText(int id, const AnsiString& text);
  int AddString(std::u16string_view text);
  WideString GetString(int index) const;
  void SetStringAttr(int id, std::u16string_view text);
  bool GetStringAttr(int id, WideString& text) const;

  // ---- base styles
  std::int32_t GetStyleID() const { return baseStyleId_; }
  void SetStyleID(std::int32_t id);
  TQZTextStyle* GetBaseStyle();
  TQZRTFStyleElement* GetBaseElement() const;
  AnsiString GetStyleName();
  void SetBaseStyle(const TQZTextStyle* style);
  void SetElementStyle(std::string_view name);
  virtual void SetStyleByID(std::int32_t id, bool removeParIds, bool removeCharIds);
  virtual void SetStyleElement(TQZRTFStyleElement* element, bool removeParIds, bool removeCharIds);
  virtual void SetStyleByName(std::string_view name, bool removeParIds, bool removeCharIds);

  // ---- border hash
  virtual void UpdateBorderHash();
  virtual void InvalidateBorderHash() { internalFlags_ |= kHashStale; }
  std::int32_t GetBorderHash();
  std::int32_t BorderHash() const { return borderHash_; }  // as last computed

  // ---- borders (own words only; a side whose mask is off: type and width -1, colour
  // kQZNoColor)
  std::int32_t GetBorderType(int side) const;
  std::int32_t GetBorderWidth(int side) const;  // 10 twips or less count as 0
  std::uint32_t GetBorderColor(int side) const;
  // Fills the record (a slot only when `overwrite` or still 0); true when a border flag is set.
  bool GetBorders(TQZBorders& borders, bool overwrite, bool clear) const;

  // ---- character words and the attribute cache
  // Transfers ids 1..16 into the record, the base styles' first when asked; without
  // `overwrite` ids already in the record stay. True when anything was transferred.
  bool FillCharAttr(TQZAttrRecord& record, bool withBase, bool overwrite);
  // The words of the whole base chain (and the default paragraph style), farthest first.
  bool FillCharAttrInherited(TQZAttrRecord& record, bool withChain, bool clear);
  std::uint32_t GetCharAttrIndex();  // the cache index of the own character words
  void SetCharAttrIndex(std::uint32_t index);

  // ---- numbering
  // The style that numbers this one: through the numbering collection (out `element`), or,
  // when the document lets styles control numbering, the nearest base style with a NumberMode.
  TQZTextStyle* GetNumberStyle(std::int32_t& level, bool& noNumber, TQZRTFStyleElement*& element);
  TQZTextStyle* GetNumberStyleSimple();

  // ---- paragraph commands
  // Runs the first `count` commands (all highIndex + 1 of them when count < 0).
  void ApplyChangeList(const TQZChangeRecord* commands, int highIndex, int count);
  // The width between the margins of the page of the store's first document.
  virtual std::int32_t GetAvailWidth();

  // ---- background picture (owned by the document's or the store's object list)
  TQZObject* BackgroundObject() const { return backgroundObject_; }
  void SetBackgroundObject(TQZObject* object);
  void LoadBackgroundImage(const std::uint8_t* source, std::size_t size, const AnsiString& name);

  // ---- tabs
  // The position of the first tab stop; 0 when there is none.
  int FirstTabStop();
  // The index of the nearest tab right of x and left of the limit (the base style's tabs when
  // there are none), a right tab at the limit, 10000 for a stop of the default grid, 0 when
  // that stop lies past the limit, else -1. Bar tabs never count.
  int NextTabStop(int x, int limit, int interval, int& kind, int& position);
  // The index of the nearest tab left of x, 10000 for a nearer stop of the default grid, else -1.
  int PrevTabStop(int x, int& position, int interval, int& kind) const;
  bool AddTab(int position, int kind, int fill, int colour);  // true when appended
  bool SetTabWord(int position, std::uint32_t flagBits);
  int FindTab(int position) const;
  void GetTab(int index, int& position, int& colour, int& fill, int& kind) const;
  bool DelTab(int position);
  void MoveTab(int from, int to);
  void ClearTabs() { tabs_.clear(); }
  int TabCount() const { return static_cast<int>(tabs_.size()); }
  const std::vector<std::uint32_t>& Tabs() const { return tabs_; }
  void AssignTabs(const TQZTextStyle* other);
  bool TabsEqual(const TQZTextStyle* other) const;
  int SortTabs();

 protected:
  // True for a paragraph inside a table cell; element style names then look for "td".
  virtual bool InTableCell() const { return false; }
  void SetOwner(TQZRTFDataBlock* owner) { owner_ = owner; }
  void SetProps(TQZRTFProps* props) { props_ = props; }
  void RecordUndo();

 private:
  int Find(int id) const;                       // index of the id's word, -1
  TQZRTFStyleCollection* Collection() const;    // of the store, none without one
  void CheckStringId(int id) const;
  void RemoveWhere(const std::function<bool(std::uint32_t)>& remove, bool markStale);
  bool PutTab(int position, std::uint32_t word);
  void AssignFromStore(const TQZTextStyle& other);
  bool FillCharAttr(TQZAttrRecord& record, bool withBase, bool overwrite, int depth);
  void ApplyChange(const TQZChangeRecord& command, std::int32_t step, bool numberAware);
  void ChangeIndent(bool outdent, std::int32_t step, bool numberAware);
  void HangingIndent(std::int32_t step, std::int32_t defaultStep, bool numberAware);
  bool CopyNumberIndents(const TQZTextStyle* from);
  void StoreIndentLeft(std::int64_t left);

  TQZRTFProps* props_;                  // not owned
  TQZRTFDataBlock* owner_ = nullptr;    // a paragraph's data block, not owned
  std::int32_t baseStyleId_ = 0;        // id in the store's named styles; 0 = none
  std::int32_t borderHash_ = 0;         // 0 unless an outer border is on
  std::uint16_t internalFlags_ = kHashStale;
  std::vector<std::uint32_t> attrs_;
  std::vector<std::uint32_t> tabs_;
  AnsiString name_;
  std::uint16_t styleFlags_ = 0;
  TQZObject* backgroundObject_ = nullptr;  // not owned
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_TEXT_STYLE_H
