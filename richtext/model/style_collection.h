// Named styles and numbering styles: entries that hold a text style under an id, in the two
// collections of a property store. Paragraphs name their base style by id and their numbering
// style by number. Invariants: style ids are never reused within a collection until ClearAll;
// the style counter is never below a number in use, so an unnamed entry never takes a number
// that another entry holds; every entry owns its text style, made on the collection's property
// store; the keep-styles lock mode stops every clearing and deleting.
#ifndef RICHTEXT_MODEL_STYLE_COLLECTION_H
#define RICHTEXT_MODEL_STYLE_COLLECTION_H

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/exception.h"

namespace qz {

using pw::AnsiString;
using pw::WideString;

class TQZRTFProps;
class TQZTextStyle;
class TQZRTFStyleCollection;
class TQZRTFStyleElement;

// The Locked set of an entry.
enum TQZRTFStyleElementLock : std::uint8_t {
  qzClearDoesNotDelete = 1,   // survives clearing
  qzLoadDoesNotOverride = 2,  // loading does not override it
  qzAlwaysSaveInQZT = 4,      // always written to the native format
};

constexpr std::uint32_t kQZAllUsers = 0xFFFFFFFF;  // a used-by mask that every user shares
constexpr std::uint32_t kQZKeepStyles = 2;         // lock mode: no clearing, no deleting

// Raised for a numbering style name that is neither "NumSty_<n>" nor "OutSty1_<n>".
class EQZNumberStyleError : public pw::Exception {
 public:
  using pw::Exception::Exception;
};

// The kinds of numbering. The ordinal is also the number of the default entry of each kind.
enum TQZNumberStyle : int {
  qz_none, qz_bullet, qz_circle, qz_1, qz_lg_i, qz_i, qz_lg_a, qz_a, qz_1st, qz_One, qz_First,
  qz_unicode, qz_char, qz_01,
};
// The NumberMode value stored for a kind (0 for qz_none, which is stored as no attribute), and
// the kind of a stored value (qz_none for values no kind stores).
int NumberModeOfStyle(TQZNumberStyle style);
TQZNumberStyle StyleOfNumberMode(int mode);

// Which items the style text of one text style carries.
enum TQZStyleTextItems : unsigned {
  qzstName = 1,         // the style's own name
  qzstBaseAndNext = 2,  // the names of the base style and of the next style
  qzstShortNames = 4,   // attribute keys by their short names
  qzstTabs = 8,
};
// The text form of a single text style: the style-text writer and reader (style_text.h)
// unless others are installed; the collections frame the per-style texts into their own text.
using TQZStyleTextWriter = AnsiString (*)(TQZTextStyle& style, unsigned items);
using TQZStyleTextReader = void (*)(TQZTextStyle& style, TQZRTFStyleElement* element,
                                    std::string_view text, bool shortNamesFirst, bool merge);
// Null restores the style-text writer or reader.
void SetStyleTextHandlers(TQZStyleTextWriter writer, TQZStyleTextReader reader);
AnsiString WriteStyleText(TQZTextStyle& style, unsigned items);
void ReadStyleText(TQZTextStyle& style, TQZRTFStyleElement* element, std::string_view text,
                   bool shortNamesFirst, bool merge);

class TQZRTFStyleElement {
 public:
  explicit TQZRTFStyleElement(TQZRTFStyleCollection& collection);
  virtual ~TQZRTFStyleElement();
  TQZRTFStyleElement(const TQZRTFStyleElement&) = delete;
  TQZRTFStyleElement& operator=(const TQZRTFStyleElement&) = delete;

  // Copies the attributes of the other entry's text style.
  virtual void Assign(const TQZRTFStyleElement& source);

  std::int32_t ID() const { return id_; }
  TQZRTFStyleCollection& Collection() const { return *collection_; }
  TQZTextStyle& TextStyle() const { return *textStyle_; }

  // The text style's name. Setting it also splits it into the lower-case name (the part
  // before the first blank, without a leading ".") and the upper-case class name (the rest).
  const AnsiString& Name() const;
  void SetName(const AnsiString& name);
  const AnsiString& LowerName() const { return lowerName_; }
  const AnsiString& ClassName() const { return className_; }
  AnsiString GetNameNoBlanks() const;

  // String attribute 181 of the text style; empty removes it.
  AnsiString NextStyleName() const;
  void SetNextStyleName(const AnsiString& name);

  bool IsDefault() const;
  void SetIsDefault(bool isDefault);
  // The name, "=" and the style text of the text style.
  AnsiString GetDisplayName() const;

  std::uint8_t Locked = 0;          // TQZRTFStyleElementLock bits
  bool IsNumbering = false;         // belongs to the numbering collection of its store
  std::int32_t Group = 0;           // numbering: 0 single style, 1.. outline group
  std::int32_t LevelInGroup = 0;    // numbering: outline level 1..9
  bool Used = false;                // set and read by the format writers
  std::uint32_t UsedBy = 0;         // bit set of users (document slots)
  std::int32_t WriterNumber = 0;    // kept for the format writers

 private:
  friend class TQZRTFStyleCollection;

  TQZRTFStyleCollection* collection_;
  std::int32_t id_ = 0;
  std::unique_ptr<TQZTextStyle> textStyle_;
  AnsiString lowerName_;
  AnsiString className_;
  AnsiString indexedName_;  // the lower-case name the collection's look-up indexes hold
  std::uint64_t order_ = 0;  // rises with each entry added: the collection's order
};

// An entry of the numbering collection. Its properties read and write attributes of its text
// style; a property set to 0 or to empty text removes the attribute.
class TQZRTFNumberingStyle : public TQZRTFStyleElement {
 public:
  explicit TQZRTFNumberingStyle(TQZRTFStyleCollection& collection);

  std::int32_t Number() const { return ID(); }

  TQZNumberStyle Style() const;
  void SetStyle(TQZNumberStyle style);
  // Text before and after the number: from NumberTEXT when the style has one (the parts before
  // the first and after the last level placeholder), else NumberTEXTB and NumberTEXTA. Setting
  // writes NumberTEXTB and NumberTEXTA.
  WideString TextB() const;
  WideString TextA() const;
  void SetTextB(std::u16string_view text);
  void SetTextA(std::u16string_view text);
  AnsiString Font() const;  // inherited through base styles
  void SetFont(const AnsiString& name);
  std::int32_t Size() const;  // points
  void SetSize(std::int32_t points);
  std::int32_t Indent() const;
  void SetIndent(std::int32_t twips);
  std::int32_t IndentFirst() const;
  void SetIndentFirst(std::int32_t twips);
  std::int32_t IndentLeft() const;
  void SetIndentLeft(std::int32_t twips);
  bool UsePrev() const;
  void SetUsePrev(bool usePrev);

  // TextB + the number in the style's numbering mode + TextA.
  WideString GetNumberString(std::int32_t number) const;

  WideString CachedText;  // emptied whenever the level table takes the entry's group

 private:
  WideString NumberingText(bool after) const;
  void SetOwnAttr(int id, std::int32_t value);  // 0 removes
};

class TQZRTFStyleCollection {
 public:
  static constexpr std::int32_t kFirstCounter = 100;  // the first new style gets 101

  explicit TQZRTFStyleCollection(TQZRTFProps* props);
  virtual ~TQZRTFStyleCollection();
  TQZRTFStyleCollection(const TQZRTFStyleCollection&) = delete;
  TQZRTFStyleCollection& operator=(const TQZRTFStyleCollection&) = delete;

  TQZRTFProps* Props() const { return props_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TQZRTFStyleElement* GetItem(int index) const { return items_[static_cast<std::size_t>(index)].get(); }
  TQZRTFStyleElement* GetItemOrNil(int index) const;

  // A new entry of the collection's kind, appended, with id 0.
  TQZRTFStyleElement* Add();
  // The entry of that name (trimmed), or a new one with the next style number; it becomes
  // the selected entry.
  virtual TQZRTFStyleElement* AddStyle(const AnsiString& name, std::uint32_t usedBy);
  TQZTextStyle* AddTextStyle(const AnsiString& name, std::uint32_t usedBy);
  void Delete(int index);

  // The entry of a name for an element ("p", "td", ... or empty), among those whose UsedBy
  // shares a bit with `usedBy`; none when there is none.
  TQZRTFStyleElement* FindStyleElement(std::string_view name, std::string_view element,
                                       std::uint32_t usedBy);
  TQZTextStyle* FindStyle(std::string_view name, std::string_view element, std::uint32_t usedBy);
  TQZRTFStyleElement* FindByID(std::int32_t id) const;
  TQZRTFStyleElement* FindByName(std::string_view name) const;  // any letter case
  TQZTextStyle* StyleByID(std::int32_t id);
  std::int32_t IDOfName(std::string_view name) const;
  AnsiString NameOfID(std::int32_t id) const;
  std::int32_t IDOfTextStyle(const TQZTextStyle* style) const;
  // 0 when `style` may take the id as its base style, 1 when no entry has the id, 2 when it
  // would make a loop.
  int CheckBaseStyle(const TQZTextStyle* style, std::int32_t id) const;
  // Another entry whose text style holds the same attributes; none when there is none.
  virtual TQZRTFStyleElement* FindEqual(const TQZRTFStyleElement* element) const;
  // The id here of an entry of any collection: its own id when it is one of ours, else the id
  // of the entry of the same name, else a new copy (base styles first).
  std::int32_t ImportStyle(const TQZRTFStyleElement* element);

  // The collection as lines "name=style text" (CR LF between lines).
  AnsiString GetStyleText();
  // Reads such lines. Without `updateOnly` the collection is emptied first and the paragraphs
  // of the store's documents keep their base styles by name.
  void LoadStyleList(const std::vector<AnsiString>& lines, bool updateOnly, std::uint32_t usedBy);
  void LoadStyleText(std::string_view text, bool updateOnly, std::uint32_t usedBy);
  // The names sorted without regard to case, after the three special entries when asked; the
  // index of the current name there, else 0 (a special entry asked without a current name) or -1.
  int GetStyleNames(std::vector<AnsiString>& names, bool withSpecial, std::string_view currentName) const;
  // Slot l takes the first entry whose own NumberLevel is l and whose Number_RES1 equals the
  // filter (any entry for filter 0); other slots are emptied. Always 0.
  int GetLevelElements(std::int32_t filter, std::span<TQZRTFStyleElement*> slots) const;

  void ClearAll();
  // Deletes every entry not locked against clearing whose UsedBy shares a bit with the mask.
  void ClearStyles(std::uint32_t mask);
  virtual void Assign(const TQZRTFStyleCollection& source);

  void SetRememberMisses(bool remember);
  std::int32_t DefaultId = 0;
  std::uint32_t LockMode = 0;
  std::int32_t Counter() const { return counter_; }
  std::int32_t LastLookupId() const { return lastLookupId_; }
  std::int32_t LastLookupGroup() const { return lastLookupGroup_; }
  TQZRTFStyleElement* Selected() const { return selected_; }

 protected:
  virtual std::unique_ptr<TQZRTFStyleElement> NewElement();
  // Drops every reference to an entry that is being destroyed.
  virtual void Forget(const TQZRTFStyleElement* element);
  bool KeepStyles() const { return (LockMode & kQZKeepStyles) != 0; }
  void Remember(TQZRTFStyleElement* found);
  void SelectElement(TQZRTFStyleElement* element) { selected_ = element; }
  void ForgetMisses() { notAvailable_.clear(); }
  std::int32_t NextCounter() { return ++counter_; }
  // Gives an entry a number of its choice; the counter moves up to it.
  void SetExplicitId(TQZRTFStyleElement& element, std::int32_t id);
  // The cap on the entries (a document could ask for any number) and their word in its error.
  int maxEntries_;
  const char* entriesWord_;

 private:
  friend class TQZRTFStyleElement;

  TQZRTFProps* props_;
  std::vector<std::unique_ptr<TQZRTFStyleElement>> items_;
  std::int32_t counter_ = kFirstCounter;
  std::int32_t lastLookupId_ = 0;
  std::int32_t lastLookupGroup_ = 0;
  TQZRTFStyleElement* selected_ = nullptr;
  std::int32_t ImportStyle(const TQZRTFStyleElement* element,
                           std::vector<const TQZRTFStyleElement*>& importing);

  std::vector<AnsiString> notAvailable_;  // "name&element" of look-ups that failed
  bool rememberMisses_ = false;

  // Look-up indexes, so that loading n styles costs n look-ups of near constant time. Each
  // bucket holds its entries in the collection's order; entries without a name (or id) are
  // left out of the name (id) buckets.
  using TBucket = std::vector<TQZRTFStyleElement*>;
  static constexpr unsigned kNameKeys = 1, kIdKey = 2;  // which indexes Index and Unindex touch
  void Index(TQZRTFStyleElement& element, unsigned keys);
  void Unindex(const TQZRTFStyleElement& element, unsigned keys);
  void ClearIndexes();
  void SetId(TQZRTFStyleElement& element, std::int32_t id);
  std::unordered_map<AnsiString, TBucket> byName_;       // lower-case whole name
  std::unordered_map<AnsiString, TBucket> byLowerName_;  // the lower-case name part
  std::unordered_map<AnsiString, TBucket> byClass_;      // name part and class name
  std::unordered_map<std::int32_t, TBucket> byId_;
  std::uint64_t nextOrder_ = 0;
};

class TQZRTFNumberStyleCollection : public TQZRTFStyleCollection {
 public:
  static constexpr int kLevels = 9;

  explicit TQZRTFNumberStyleCollection(TQZRTFProps* props);

  TQZRTFNumberingStyle* GetNumberItem(int index) const;

  // "NumSty_<n>" (group 0) and "OutSty1_<n>" (group 1) find or add number n; an empty name adds
  // an entry numbered from the counter; any other name raises EQZNumberStyleError.
  TQZRTFStyleElement* AddStyle(const AnsiString& name, std::uint32_t usedBy) override;
  // Another entry of the same group, level and name whose text style holds the same attributes.
  TQZRTFStyleElement* FindEqual(const TQZRTFStyleElement* element) const override;

  // The first entry numbered n (n > 0), else a new one; it becomes the selected entry.
  TQZRTFNumberingStyle* FindOrAddByNumber(std::int32_t number);
  // The number of the first entry with all these values (indent and size compared only when
  // above 0), else of a new entry made with them.
  std::int32_t FindOrAddNumberStyle(TQZNumberStyle style, std::u16string_view textB,
                                    std::u16string_view textA, const AnsiString& font,
                                    std::int32_t group, std::int32_t level, bool usePrev,
                                    std::int32_t indent, std::int32_t size);
  // The entry of an outline group's level (a level outside 1..9 counts as 9), added when
  // missing; none for a group below 1.
  TQZRTFNumberingStyle* FindOrAddOutlineStyle(std::int32_t group, std::int32_t level);
  // The entry that numbers a paragraph with NumberStyle n at a level: with a level, the entry of
  // that level in n's outline group; else the entry numbered n.
  TQZRTFNumberingStyle* FindNumberStyle(std::int32_t number, std::int32_t level) const;
  // The numbering entry of a paragraph style: the base style's NumberStyle wins over the own.
  TQZRTFNumberingStyle* GetParNumberStyle(TQZTextStyle* style, std::int32_t& level,
                                          bool& restart) const;
  // Fills the level table with the group's entries of levels 1..9; the number filled.
  int SelectGroup(std::int32_t group);
  TQZRTFNumberingStyle* GetLevelStyle(int level) const;  // none outside 1..9

  // Unless styles are kept: every entry not locked against clearing is deleted.
  void DeleteUnlocked();
  // Deletes the unlocked entries and makes the default ones: one per numbering kind, six
  // bullets and outline group 1. With `onlyWhenEmpty` nothing is made while locked ones remain.
  void InitDefaultNumbering(bool onlyWhenEmpty);

 protected:
  std::unique_ptr<TQZRTFStyleElement> NewElement() override;
  void Forget(const TQZRTFStyleElement* element) override;

 private:
  TQZRTFNumberingStyle* AddNumbered(std::int32_t number);  // number <= 0: from the counter

  TQZRTFNumberingStyle* levels_[kLevels] = {};  // the selected group's entries of levels 1..9
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_STYLE_COLLECTION_H
