// Named styles and numbering styles: entries that hold a text style under an id, in the two
// collections of a property store. Paragraphs name their base style by id and their numbering
// style by number. Invariants: style ids are never reused within a collection until ClearAll;
// every entry owns its text style, made on the collection's property store; the keep-styles
// lock mode stops every clearing and deleting.
#ifndef RICHTEXT_MODEL_STYLE_COLLECTION_H
#define RICHTEXT_MODEL_STYLE_COLLECTION_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"

namespace qz {

using pw::AnsiString;

class TQZRTFProps;
class TQZTextStyle;
class TQZRTFStyleCollection;

// The Locked set of an entry.
enum TQZRTFStyleElementLock : std::uint8_t {
  qzClearDoesNotDelete = 1,   // survives clearing
  qzLoadDoesNotOverride = 2,  // loading does not override it
  qzAlwaysSaveInQZT = 4,      // always written to the native format
};

constexpr std::uint32_t kQZAllUsers = 0xFFFFFFFF;  // a used-by mask that every user shares
constexpr std::uint32_t kQZKeepStyles = 2;         // lock mode: no clearing, no deleting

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
};

// An entry of the numbering collection.
class TQZRTFNumberingStyle : public TQZRTFStyleElement {
 public:
  explicit TQZRTFNumberingStyle(TQZRTFStyleCollection& collection);

  std::int32_t Number() const { return ID(); }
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
  bool KeepStyles() const { return (LockMode & kQZKeepStyles) != 0; }
  void Remember(TQZRTFStyleElement* found);
  void SelectElement(TQZRTFStyleElement* element) { selected_ = element; }
  std::int32_t NextCounter() { return ++counter_; }

 private:
  friend class TQZRTFStyleElement;

  TQZRTFProps* props_;
  std::vector<std::unique_ptr<TQZRTFStyleElement>> items_;
  std::int32_t counter_ = kFirstCounter;
  std::int32_t lastLookupId_ = 0;
  std::int32_t lastLookupGroup_ = 0;
  TQZRTFStyleElement* selected_ = nullptr;
  std::vector<AnsiString> notAvailable_;  // "name&element" of look-ups that failed
  bool rememberMisses_ = false;
  std::int32_t lastStyleById_ = 0;         // the StyleByID shortcut
  int lastStyleByIdPos_ = -1;
};

class TQZRTFNumberStyleCollection : public TQZRTFStyleCollection {
 public:
  explicit TQZRTFNumberStyleCollection(TQZRTFProps* props);

  // Unless styles are kept: every entry not locked against clearing is deleted.
  void DeleteUnlocked();
  // Deletes the unlocked entries; with `onlyWhenEmpty` stops when locked ones remain.
  void InitDefaultNumbering(bool onlyWhenEmpty);

 protected:
  std::unique_ptr<TQZRTFStyleElement> NewElement() override;
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_STYLE_COLLECTION_H
