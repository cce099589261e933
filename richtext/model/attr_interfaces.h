// The concrete character-attribute interfaces that stand for one place or one record: the
// character at a position of a paragraph (the caret by default), a free-standing record of a
// reader, writer or property store, a record owned by a document that reports its changes, and
// the caret questions of the editing toolbars. Update brackets nest; only the outermost
// EndUpdate writes (cursor) or reports (owned).
#ifndef RICHTEXT_MODEL_ATTR_INTERFACES_H
#define RICHTEXT_MODEL_ATTR_INTERFACES_H

#include <cstdint>
#include <functional>

#include "richtext/model/attr_cache.h"
#include "richtext/model/char_attr_interface.h"

namespace qz {

class TParagraph;
class TQZRTFDataCollection;
class TQZRTFDataCursor;

// The character at one position of one paragraph: the work paragraph and position when given,
// else the caret. Outside a bracket each change rewrites the character's attribute word at
// once (its flag bits carried over); inside one, changes collect in a pending record that the
// outermost EndUpdate writes as one whole word. Changes of the caret take undo snapshots when
// the engine keeps undo information.
class TQZCursorCharAttrInterface : public TQZAbstractCharParAttrInterface {
 public:
  explicit TQZCursorCharAttrInterface(TQZRTFDataCursor* cursor, TParagraph* workPar = nullptr,
                                      int workPos = 0);

  std::uint32_t GetCharAttrIndex() override;
  // Stores the word at the position; an empty paragraph takes it as its end-mark word.
  void SetCharAttrIndex(std::uint32_t word) override;
  bool GetCharAttr(int id, int& value) override;
  // Ids above 16 go to the paragraph's text style.
  void SetCharAttr(int id, int value) override;
  void DelCharAttr(int id) override;
  TQZRTFProps* GetRTFProps() override;
  void Clear() override;
  void BeginUpdate() override;
  bool EndUpdate() override;
  void SetStyleBits(int mask, int values) override;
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

  // The paragraph and position of the character operations.
  TParagraph* CharPar() const;
  int CharPos() const;
  // The paragraph of the paragraph operations: the character paragraph, or its table cell
  // when CellsOnly is set.
  TParagraph* ParPar() const;

 private:
  bool InText() const;            // the position names a character of the character paragraph
  void ReadPending();             // the pending record from the word, once per bracket
  void WritePending(TParagraph* par, int pos);
  void SaveUndo(TParagraph* par, int kind);
  // Undo snapshot and changed mark around a paragraph-attribute change; none without paragraph.
  TParagraph* ParForChange(int undoKind);
  TQZRTFDataCollection* Document() const;

  TQZRTFDataCursor* cursor_;       // not owned
  int lockCount_ = 0;
  TQZAttrRecord pending_;
  bool pendingRead_ = false;
  TParagraph* workPar_;            // none: follow the caret
  int workPos_;
};

// A free-standing record: what a reader or writer is about to use, or the property store's
// scratch record. It remembers its cache index, so a reader asks the cache only after a
// change. Ids in the ignored mask never change.
class TQZStoredCharAttrInterface : public TQZAbstractCharAttrInterface {
 public:
  // Uses the document's property store.
  explicit TQZStoredCharAttrInterface(TQZRTFDataCollection* document);
  // Uses the given property store.
  explicit TQZStoredCharAttrInterface(TQZRTFProps* props);
  static TQZStoredCharAttrInterface* CreateFromProps(TQZRTFProps* props) {
    return new TQZStoredCharAttrInterface(props);
  }

  std::uint32_t GetCharAttrIndex() override;
  void SetCharAttrIndex(std::uint32_t word) override;
  bool GetCharAttr(int id, int& value) override;
  // Nothing for ids outside 1..16, values above 65535 and ignored ids.
  void SetCharAttr(int id, int value) override { Change(id, value); }
  void DelCharAttr(int id) override { Change(id, -1); }
  TQZRTFProps* GetRTFProps() override;
  // Back to the default record when there is one; else only the ignored ids stay.
  void Clear() override;
  bool EndUpdate() override;
  void SetStyleBits(int mask, int values) override;

  void SetAttrRecord(const TQZAttrRecord& record);
  void GetAttrRecord(TQZAttrRecord& record) const { record = record_; }
  void SetCachedIndex(std::uint32_t index);
  // Bit k-1 set = id k may not change.
  std::uint32_t IgnoredIds() const { return ignoredIds_; }
  void SetIgnoredIds(std::uint32_t mask) { ignoredIds_ = mask & 0xFFFF; }
  void SetDefaultRecord(const TQZAttrRecord& record);
  void ClearDefaultRecord() { hasDefault_ = false; }

 private:
  void Change(int id, int value);

  TQZRTFDataCollection* document_;  // not owned; may be none
  TQZRTFProps* props_;              // not owned; none: the document's
  TQZAttrRecord record_;
  std::uint32_t cachedIndex_ = 0;
  bool cachedValid_ = false;
  std::uint32_t ignoredIds_ = 0;
  TQZAttrRecord default_;
  bool hasDefault_ = false;
};

// A record owned by a document (its writing attributes, its default attributes). Every value
// set is also noted as pending; the report step hands the pending values to the callback,
// once per outermost bracket. While LockChanging is above 0 every change is ignored.
class TQZOwnedCharAttrInterface : public TQZAbstractCharAttrInterface {
 public:
  using TApplyCallback =
      std::function<void(TQZOwnedCharAttrInterface* sender, const TQZAttrRecord& written)>;

  TQZOwnedCharAttrInterface(TQZRTFDataCollection* document, TApplyCallback onApply);

  // Set by the owner; changes are ignored while it is above 0.
  int LockChanging = 0;

  std::uint32_t GetCharAttrIndex() override;
  void SetCharAttrIndex(std::uint32_t word) override;
  bool GetCharAttr(int id, int& value) override;
  // Values of 65536 and more are stored as 65535; a removal is not reported.
  void SetCharAttr(int id, int value) override;
  void DelCharAttr(int id) override;
  TQZRTFProps* GetRTFProps() override;
  void Clear() override;
  void BeginUpdate() override { ++lockCount_; }
  bool EndUpdate() override;
  void SetStyleBits(int mask, int values) override;

  // Switches the styles off when the record has any of them on, else on; they become decided.
  void Toggle(WrtStyle styles);
  const TQZAttrRecord& Record() const { return record_; }

 private:
  void Report();

  TQZRTFDataCollection* document_;  // not owned
  TApplyCallback onApply_;
  int lockCount_ = 0;
  TQZAttrRecord record_;
  TQZAttrRecord pendingWrite_;      // the values set since the last report
};

// Answers the editing toolbars' questions about the caret.
class TQZTAttrEmulator {
 public:
  explicit TQZTAttrEmulator(TQZRTFDataCursor* cursor) : cursor_(cursor) {}

  void GetFontName(AnsiString& name);  // empty when the caret has no font
  int GetCharset();                    // 0 when the caret has none
  WrtStyle GetStyles();

 private:
  TQZCursorCharAttrInterface* Caret() const;

  TQZRTFDataCursor* cursor_;  // not owned
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_ATTR_INTERFACES_H
