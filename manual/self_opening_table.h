// TqexTable: a table dataset that opens itself on first use when allowed and tidies the
// string values it posts. Every string, memo or formatted memo field changed through its field
// object is marked; at post the marked fields lose trailing blanks and control characters
// (strings always when RTrimStrings, memos only when RTrimMemos) and, with NullEmptyStrings,
// an empty result becomes null. Read-only and null fields are left alone.
//
//   no marks --field change--> marks --Post fails--> marks (kept for the next attempt)
//      ^                          |
//      +---- Post done / Cancel --+
//
// The tidying stands on the platform's dataset hooks alone, so it is written over any table
// kind: TqexTableOf<Base>. TqexTable is the engine's table component with it.
#ifndef MANUAL_SELF_OPENING_TABLE_H
#define MANUAL_SELF_OPENING_TABLE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The table component needs the cursor complete where its handle is made.
#include "dbengine/foundation/cursor.h"
#include "dbengine/session/table_component.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace qex {

// The value without trailing blanks and control characters (every byte up to 32).
std::string TrimRightControls(const std::string& value);

// The field marks and tidying rules, apart from any dataset kind.
class TqexStringTidier {
 public:
  bool RTrimStrings = true;
  bool NullEmptyStrings = true;
  bool RTrimMemos = false;

  // Marks the field when it is a data or internally calculated string, memo or formatted memo.
  void FieldChanged(const pw::TField* field);
  bool Marked(const pw::TField* field) const;
  bool AnyMarked() const;
  // Tidies every marked field of the dataset that is neither read-only nor null.
  void Tidy(pw::TDataSet& dataset) const;
  void ClearMarks() { marks_.clear(); }

 private:
  std::vector<bool> marks_;  // by the field's position in the dataset's field list
};

template <class Base>
class TqexTableOf : public Base {
 public:
  template <class... Args>
  explicit TqexTableOf(Args&&... args) : Base(std::forward<Args>(args)...) {}
  ~TqexTableOf() override { this->Close(); }

  bool RTrimStrings() const { return tidier_.RTrimStrings; }
  void SetRTrimStrings(bool value) { tidier_.RTrimStrings = value; }
  bool NullEmptyStrings() const { return tidier_.NullEmptyStrings; }
  void SetNullEmptyStrings(bool value) { tidier_.NullEmptyStrings = value; }
  bool RTrimMemos() const { return tidier_.RTrimMemos; }
  void SetRTrimMemos(bool value) { tidier_.RTrimMemos = value; }
  // The table opens itself when a data access finds it closed.
  bool AllowAutoOpen = false;

  const TqexStringTidier& Tidier() const { return tidier_; }

  void CheckActive() override {
    if (AllowAutoOpen && !this->Active()) this->Open();
    Base::CheckActive();
  }

  void DataEvent(pw::TDataEvent event, std::intptr_t info) override {
    if (event == pw::TDataEvent::deFieldChange && info != 0)
      tidier_.FieldChanged(reinterpret_cast<const pw::TField*>(info));
    Base::DataEvent(event, info);
  }

 protected:
  void InternalPost() override {
    tidier_.Tidy(*this);
    Base::InternalPost();
  }
  void DoAfterPost() override {
    tidier_.ClearMarks();
    Base::DoAfterPost();
  }
  void DoAfterCancel() override {
    tidier_.ClearMarks();
    Base::DoAfterCancel();
  }

 private:
  TqexStringTidier tidier_;
};

// The engine's table component with the tidying.
using TqexTable = TqexTableOf<kvn::TKVNTable>;

}  // namespace qex

#endif  // MANUAL_SELF_OPENING_TABLE_H
