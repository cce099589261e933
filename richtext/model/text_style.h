// TQZTextStyle: the attribute list of paragraphs, table rows, named and numbering styles. It
// holds 32-bit attribute words (id in bits 24-31, a signed 24-bit value below), 32-bit tab
// words (kind, fill, fill colour, position + 14400), a base style id and a name.
// Invariants: at most one word per id, new ids appended so the list keeps the order ids were
// first set, lookups scan from the end; at most one tab per position. Fonts, colours and
// strings are numbers of the property store. Writers record an undo snapshot first.
#ifndef RICHTEXT_MODEL_TEXT_STYLE_H
#define RICHTEXT_MODEL_TEXT_STYLE_H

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

  // ---- tabs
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
  void RecordUndo();

 private:
  int Find(int id) const;                       // index of the id's word, -1
  TQZRTFStyleCollection* Collection() const;    // of the store, none without one
  void CheckStringId(int id) const;
  void RemoveWhere(const std::function<bool(std::uint32_t)>& remove, bool markStale);
  bool PutTab(int position, std::uint32_t word);
  void AssignFromStore(const TQZTextStyle& other);

  TQZRTFProps* props_;                  // not owned
  TQZRTFDataBlock* owner_ = nullptr;    // a paragraph's data block, not owned
  std::int32_t baseStyleId_ = 0;        // id in the store's named styles; 0 = none
  std::int32_t borderHash_ = 0;         // 0 unless an outer border is on
  std::uint16_t internalFlags_ = kHashStale;
  std::vector<std::uint32_t> attrs_;
  std::vector<std::uint32_t> tabs_;
  AnsiString name_;
  std::uint16_t styleFlags_ = 0;
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_TEXT_STYLE_H
