// Triggers of a table: when they fire (before, after or on error of an insert, update, delete,
// all of these, or the loading of updates), an optional OF column list, a WHEN condition and a
// body, both compiled with OldRow and NewRow bound to the row before and after the change.
// Invariants: the trigger list keeps twelve event lists (per action time: insert, update,
// delete, load) in the list's firing order, rebuilt after every change; the reference lists of
// a trigger exist always and are filled only while it is prepared; Enabled is never stored.
#ifndef DBENGINE_CATALOG_TRIGGERS_H
#define DBENGINE_CATALOG_TRIGGERS_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/catalog_objects.h"
#include "dbengine/catalog/column_references.h"

namespace kvn {

class TKVNColumn;
class TKVNSelectedColumns;
class TKVNTrigger;

inline constexpr std::int32_t kTriggerBefore = 1;
inline constexpr std::int32_t kTriggerAfter = 2;
inline constexpr std::int32_t kTriggerError = 3;

inline constexpr std::int32_t kTriggerInsert = 1;
inline constexpr std::int32_t kTriggerUpdate = 2;
inline constexpr std::int32_t kTriggerDelete = 3;
inline constexpr std::int32_t kTriggerAll = 4;
inline constexpr std::int32_t kTriggerLoadUpdate = 5;

// "Before", "After", "Error"; empty for other codes.
std::string TriggerActionTimeText(std::int32_t time);
// "Insert", "Update", "Delete", "All"; empty for other codes (LOAD UPDATE has none).
std::string TriggerEventText(std::int32_t event);
// The code of the trigger's routine node (139 .. 159) for an action time and event; 0 when
// either is out of range.
std::uint8_t TriggerCode(std::int32_t time, std::int32_t event);

// A column of an UPDATE OF list, by id among the owner table's columns.
class TKVNTriggerColumn : public TKVNColumnReference {
 public:
  using TKVNColumnReference::TKVNColumnReference;

  std::string GetKindName() const override { return "trigger column"; }

 protected:
  TKVNConfigObjects* ColumnSource() const override;
};

class TKVNTriggerColumns : public TKVNCatalogObjects {
 public:
  using TKVNCatalogObjects::TKVNCatalogObjects;

  std::string GetKindName() const override { return "trigger column"; }
  TKVNConfigObject* CreateObject() override;
  bool IsDuplicate(const TKVNConfigObject&, const TKVNConfigObject&) const override {
    return false;
  }
  std::string GetSystemTableName() const override { return "TriggerColumns"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNTriggerColumn* GetTriggerColumn(std::int32_t index) const {
    return static_cast<TKVNTriggerColumn*>(Item(index));
  }
  TKVNTriggerColumn* AddColumn(TKVNColumn* column) {
    return AddColumnReference<TKVNTriggerColumn>(*this, column);
  }
};

// The WHEN condition.
class TKVNTriggerExpr : public TKVNCatalogExpr {
 public:
  explicit TKVNTriggerExpr(TKVNTrigger* trigger);

  std::string GetDescription() const override { return "trigger condition"; }
  // The session's validator, without the clean-up of other catalog expressions.
  void Validate() override;
  void GetTableName(const TKVNExprToken* node, std::string& name) override;
  void ResolveRowReference(TKVNExprToken* node) override;
  void AddColumnReference(TKVNExprToken* node) override;
  // The condition adds to the lists the body filled: they are sorted again.
  void AfterPrepare() override;
  TKVNTableLink* GetOwnerTable() const override;

 private:
  TKVNTrigger* trigger_;  // the owner; not owned
};

// The body: "TRIGGER "<name>"" and the statements, parsed with the two row declarations.
class TKVNTriggerRoutine : public TKVNCatalogRoutine {
 public:
  explicit TKVNTriggerRoutine(TKVNTrigger* trigger);

  std::string GetDescription() const override { return "trigger"; }
  void GetTableName(const TKVNExprToken* node, std::string& name) override;
  void ResolveRowReference(TKVNExprToken* node) override;
  void AddColumnReference(TKVNExprToken* node) override;
  void AddFunctionReference(TKVNExprToken* node) override;
  void AddProcedureReference(TKVNExprToken* node) override;
  void AfterPrepare() override;
  void AfterUnprepare() override;
  TKVNTableLink* GetOwnerTable() const override;

 protected:
  // The trigger entry, under the options of the trigger's kind and syntax version; the
  // routine node takes the trigger's code.
  TKVNExprToken* ParseText(TKVNExprParser& parser) override;

 private:
  TKVNTrigger* trigger_;  // the owner; not owned
};

class TKVNTrigger : public TKVNCatalogObject {
 public:
  TKVNTrigger(TKVNConfig* root, TKVNCatalogLink* catalog);
  ~TKVNTrigger() override;

  // The base rule; a change also gives the trigger the catalog's version.
  void SetModified(bool flag) override;
  // Each also on the column list.
  void SetSystem(bool flag) override;
  void SetInternal(bool flag) override;
  void SetTemporary(bool flag) override;
  std::string GetKindName() const override { return "trigger"; }
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  // The texts follow a renamed row column, function or procedure.
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  void Reset() override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  // The name rule, the action time, the event, and an OF list only on an UPDATE trigger.
  void Validate() override;
  // The body, then the condition when there is one.
  void Prepare() override;
  void Unprepare() override;

  // Error 100 through RaiseMetadataError.
  virtual void RaiseInvalidActionTime() const;
  virtual void RaiseInvalidActionType() const;

  void SetActionTime(std::int32_t time);
  void SetEventType(std::int32_t event);
  void SetEnabled(bool flag) { enabled_ = flag; }

  // A column qualified by OldRow or NewRow is linked to the body's row declaration when the
  // event has that row.
  void ResolveRowReference(TKVNExprToken* node);
  // A row column's table column goes to the old-row or new-row columns.
  void AddColumnReference(TKVNExprToken* node);
  // Routines are not held by the schema yet: there is nothing to record.
  void AddFunctionReference(TKVNExprToken* node);
  void AddProcedureReference(TKVNExprToken* node);
  // Sorted by id without duplicates after a prepare; emptied after an unprepare.
  void FinishReferences();
  void ClearReferences();
  // The table whose trigger list holds the trigger.
  TKVNTableLink* OwnerTableLink() const;
  // The routine-node code of the trigger's action time and event.
  std::uint8_t Code() const { return TriggerCode(action_time_, event_); }

  bool Enabled() const { return enabled_; }
  std::int32_t ActionTime() const { return action_time_; }
  std::int32_t EventType() const { return event_; }
  TKVNTriggerColumns* Columns() const { return columns_.get(); }
  TKVNTriggerExpr* Condition() const { return condition_.get(); }
  TKVNTriggerRoutine* Body() const { return body_.get(); }
  TKVNSelectedColumns* OldRowColumns() const { return old_row_columns_.get(); }
  TKVNSelectedColumns* NewRowColumns() const { return new_row_columns_.get(); }
  TKVNSelectedConfigObjects* Functions() const { return functions_.get(); }
  TKVNSelectedConfigObjects* Procedures() const { return procedures_.get(); }
  // The engine version whose syntax the texts are written in.
  pw::Currency Version() const { return version_; }
  bool PositionGiven() const { return position_given_; }
  std::int32_t PreviousPosition() const { return previous_position_; }
  void SetPositionGiven(bool flag, std::int32_t previous) {
    position_given_ = flag;
    previous_position_ = previous;
  }

 private:
  bool enabled_ = true;  // never stored
  std::int32_t action_time_ = 0;
  std::int32_t event_ = 0;
  std::unique_ptr<TKVNTriggerColumns> columns_;
  std::unique_ptr<TKVNTriggerExpr> condition_;
  std::unique_ptr<TKVNTriggerRoutine> body_;
  std::unique_ptr<TKVNSelectedColumns> old_row_columns_;
  std::unique_ptr<TKVNSelectedColumns> new_row_columns_;
  std::unique_ptr<TKVNSelectedConfigObjects> functions_;
  std::unique_ptr<TKVNSelectedConfigObjects> procedures_;
  bool position_given_ = false;       // never stored
  std::int32_t previous_position_ = 0;  // never stored
  pw::Currency version_ = 0;
};

// Triggers of one action time and event, in the table's firing order; owns nothing.
class TKVNReferencedTriggers : public TKVNCatalogObjects {
 public:
  TKVNReferencedTriggers(TKVNConfig* root, TKVNCatalogLink* catalog)
      : TKVNCatalogObjects(root, catalog, false) {}

  std::string GetKindName() const override { return "trigger"; }
  void SetModified(bool) override {}
  void Changed() override {}

  TKVNTrigger* GetTrigger(std::int32_t index) const {
    return static_cast<TKVNTrigger*>(Item(index));
  }
};

// The index of an event list: before insert, after insert, error insert, before update, ...,
// error load.
inline constexpr std::int32_t TriggerListIndex(std::int32_t time, std::int32_t event_list) {
  return event_list * 3 + (time - 1);
}
// Event lists: 0 insert, 1 update, 2 delete, 3 load.
inline constexpr std::int32_t kInsertTriggers = 0;
inline constexpr std::int32_t kUpdateTriggers = 1;
inline constexpr std::int32_t kDeleteTriggers = 2;
inline constexpr std::int32_t kLoadTriggers = 3;

class TKVNTriggers : public TKVNCatalogObjects {
 public:
  TKVNTriggers(TKVNConfig* root, TKVNCatalogLink* catalog);
  ~TKVNTriggers() override;

  std::string GetKindName() const override { return "trigger"; }
  std::int64_t MemorySize() const override;
  TKVNConfigObject* CreateObject() override;
  // The event lists follow every change of the list.
  void Changed() override;
  std::string GetSystemTableName() const override { return "Triggers"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNTrigger* GetTrigger(std::int32_t index) const {
    return static_cast<TKVNTrigger*>(Item(index));
  }
  void BuildEventLists();
  // The triggers of an action time (1..3) and event list (kInsertTriggers ..).
  TKVNReferencedTriggers* EventList(std::int32_t time, std::int32_t event_list) const {
    return event_lists_[static_cast<std::size_t>(TriggerListIndex(time, event_list))].get();
  }

 private:
  std::array<std::unique_ptr<TKVNReferencedTriggers>, 12> event_lists_;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_TRIGGERS_H
