// The character-attribute interfaces over more than one character: the selected text, the text
// found by the last search, and the writing mode (the attributes the next typed characters
// get). Reading collects the attributes common to the whole range lazily; changes queue as a
// change list that one pass of the cursor's applier lays over the range when the outermost
// update bracket closes, so a formatting command costs one walk over the text.
//
//   needs read --ReadAttrs--> read --any change, Clear or apply step--> needs read
#ifndef RICHTEXT_MODEL_SELECTION_ATTR_H
#define RICHTEXT_MODEL_SELECTION_ATTR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "richtext/model/attr_cache.h"
#include "richtext/model/char_attr_interface.h"
#include "richtext/model/document_services.h"
#include "richtext/model/text_style.h"

namespace qz {

class TParagraph;

// The kinds of a change record (TQZChangeRecord: X value, Y parameter, Z attribute).
enum TQZChangeKind : std::uint8_t {
  qzchClearParAttrs = 0,       // paragraph: all paragraph attributes
  qzchParStyleID = 1,          // paragraph: base style id X
  qzchSetParAttr = 2,          // paragraph: id Z = X
  qzchDelParAttr = 3,          // paragraph: remove id Z
  qzchOrParAttr = 4,           // paragraph: id Z |= Y
  qzchAndNotParAttr = 5,       // paragraph: id Z &= ~Y
  qzchIncParAttr = 6,          // paragraph: id Y += X, not below Z
  qzchClearCharAttrs = 7,      // characters: all character attributes
  qzchSetCharAttr = 8,         // characters: id Z = X
  qzchStylesOn = 9,            // characters: styles Y on (Z = CharStyleON)
  qzchStylesOff = 10,          // characters: styles Y off (Z = CharStyleON)
  qzchDelCharAttr = 11,        // characters: remove id Z
  qzchStyleBits = 12,          // characters: style bits, mask X, values Z
  qzchIncCharAttr = 13,        // characters: id Z += X, not below Y, at most 65535
  qzchClearTabs = 14,
  qzchAddTab = 15,             // position X, kind | fill << 3 | colour << 6 in Y
  qzchMoveTab = 16,            // from X to Z
  qzchDelTab = 17,             // at X
  qzchParStyle = 18,           // style X, removal flags Y (bit 0 paragraph ids, bit 1 character ids)
  qzchOrWordBits = 19,         // attribute words |= Y
  qzchClearWordBits = 20,      // attribute words &= ~Y
  qzchIndent = 21,             // X -1 or +1 tab step of left indent
  qzchHangingIndent = 22,      // hanging indent of width X (0 = the default tab stop)
  qzchClearParRange = 23,      // paragraph: ids 17..59
  qzchClearCharIndexes = 24,   // words and paragraph: character attributes
  qzchShowBaseStyle = 25,
  qzchRemoveBaseCharAttrs = 26,
};

class TQZSelectedTextAttrInterface : public TQZAbstractCharParAttrInterface {
 public:
  explicit TQZSelectedTextAttrInterface(TQZRTFDataCursor* cursor);
  ~TQZSelectedTextAttrInterface() override;

  bool GetCharAttr(int id, int& value) override;
  void SetCharAttr(int id, int value) override;
  void DelCharAttr(int id) override;
  TQZRTFProps* GetRTFProps() override;
  // Collects the attributes common to the range; false when there is no range.
  bool ReadAttrs(bool force) override;
  void Clear() override;
  void BeginUpdate() override { ++lockCount_; }
  bool EndUpdate() override;
  void SetStyleBits(int mask, int values) override;
  void IncludeStyle(TOneWrtStyle style) override;
  void ExcludeStyle(TOneWrtStyle style) override;
  void IncludeStyles(WrtStyle styles) override;
  void RemoveStyles(WrtStyle styles) override;
  void SetParAttr(int id, int value) override;
  bool GetParAttr(int id, int& value) override;

  bool GetParStyleID(int& id) override;
  void SetParStyleID(int id) override;
  void IncParAttr(int id, int delta, int minimum) override;
  void SetParColorAttr(int id, std::uint32_t colour) override;
  void OrParAttr(int id, int bits) override;
  void AndNotParAttr(int id, int bits) override;
  void SetParAttrOrDel(int id, int value) override;
  void DelParAttr(int id) override;
  int TabCount() override;
  void GetTab(int index, int& position, int& colour, int& kind, int& fill) override;
  bool AddTab(int position, int kind, int fill, int colour) override;
  bool DelTab(int position) override;
  void MoveTab(int position, int newPosition) override;
  void ClearTabs() override;
  void SetParStyle(int id, bool removeParIds, bool removeCharIds) override;
  int ParStyleID() override;

  // Hands the change list to the range's applier.
  virtual void ApplyChanges();
  // Switches the styles off when any of them is on in the common attributes, else on.
  virtual void ToggleStyles(WrtStyle styles);
  // The common paragraph value, else what the base style or the caret paragraph inherits.
  virtual bool GetAttrWithDefaults(int id, int& value);
  // Tab stops that only some paragraphs of the range have.
  virtual int SelTabCount();
  virtual void GetSelTab(int index, int& position, int& colour, int& kind, int& fill);

  // Paragraph attributes (ids 17..59) and/or character attributes off.
  void ClearAttributes(bool paragraph, bool characters);
  // Bits ORed into and cleared from every character's attribute word.
  void SetCharFlags(std::uint32_t orBits, std::uint32_t clearBits);
  void DecIndent() { QueueAndApply(qzchIndent, -1, 0, 0); }
  void IncIndent() { QueueAndApply(qzchIndent, 1, 0, 0); }
  void SetHangingIndent(int width) { QueueAndApply(qzchHangingIndent, width, 0, 0); }

  // The changes queued and not yet applied.
  const std::vector<TQZChangeRecord>& Changes() const { return changes_; }
  bool NeedsRead() const { return needsRead_; }
  void MarkForReread() { needsRead_ = true; }

 protected:
  // Found text walks the found range instead of the selection, without the paragraph step.
  virtual bool ForFoundText() const { return false; }
  // The range of the found text in document order; false when there is none.
  bool FoundRange(TQZTextRange& range) const;
  void Queue(std::uint8_t kind, int value, int parameter, int attribute);
  void QueueAndApply(std::uint8_t kind, int value, int parameter, int attribute);
  // Outside a bracket: the style switches join the list, the list is applied and emptied,
  // the next question reads again and the engines hear of the change.
  void ApplyStep();
  void ResetCommon();  // fresh common styles on the current property store, empty record
  void QueueUnderlineRemovals();
  TQZRTFDataCollection* Document() const;
  TQZRTFEngineBasis* Engine() const;

  TQZRTFDataCursor* cursor_;                     // not owned
  TQZAttrRecord common_;                         // attributes common to the range
  std::uint16_t differing_ = 0;                  // ids found to differ or already decided
  bool needsRead_ = true;
  bool firstChar_ = true;
  TParagraph* lastPar_ = nullptr;                // the last paragraph seen by a read
  std::unique_ptr<TQZTextStyle> commonStyle_;    // paragraph values common to the range
  std::unique_ptr<TQZTextStyle> notCommonTabs_;  // only its tab list: tabs not common
  bool baseDiffers_ = false;
  bool addAllDiffTabs_ = false;
  WrtStyle stylesOn_ = 0;
  WrtStyle stylesOff_ = 0;
  int lockCount_ = 0;
  std::vector<TQZChangeRecord> changes_;

 private:
  void ParagraphStep(TParagraph* par);
  void CharacterStep(std::uint32_t word, TParagraph* par);
  // Takes the paragraph's inherited values of the filled ids (only the ids neither present
  // nor decided when `onlyOpen`), then merges its style pair under the decided styles.
  void FillFromParagraph(TParagraph* par, bool onlyOpen);
};

// The same over the text found by the last search.
class TQZFoundTextAttrInterface : public TQZSelectedTextAttrInterface {
 public:
  using TQZSelectedTextAttrInterface::TQZSelectedTextAttrInterface;
  void ApplyChanges() override;

 protected:
  bool ForFoundText() const override { return true; }
};

// The attributes the next typed characters get: the document's writing attributes for the
// characters, the caret paragraph for the paragraph values.
class TQZCurrentWritingmodeAttrInterface : public TQZSelectedTextAttrInterface {
 public:
  using TQZSelectedTextAttrInterface::TQZSelectedTextAttrInterface;

  // Read by the paragraph split: above 0, a new paragraph carries the borders and other
  // paragraph attributes of the one it was split from. Nothing here changes it.
  std::int32_t BorderCarry = 0;

  std::uint32_t GetCharAttrIndex() override;
  void SetCharAttrIndex(std::uint32_t word) override;
  bool ReadAttrs(bool force) override;
  void Clear() override;
  void ApplyChanges() override;
  void ToggleStyles(WrtStyle styles) override;
  bool GetAttrWithDefaults(int id, int& value) override;
  int SelTabCount() override { return 0; }
  void GetSelTab(int index, int& position, int& colour, int& kind, int& fill) override {
    position = colour = kind = fill = 0;
  }

 private:
  TQZOwnedCharAttrInterface* WritingAttr() const;
  void ApplyToWritingAttr(const std::vector<TQZChangeRecord>& records);
};

// Lays the character kinds of a change list (7 to 13, and 24 as a clear) over one attribute
// holder, in order; other kinds are skipped. Kind 13 starts from `defaults` where the target
// lacks the id.
void QZApplyCharChanges(TQZAbstractCharAttrInterface& target, const TQZChangeRecord* records,
                        std::size_t count, TQZAbstractCharAttrInterface* defaults);

}  // namespace qz

#endif  // RICHTEXT_MODEL_SELECTION_ATTR_H
