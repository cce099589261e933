// A cursor over rows held in memory, for tests of what reads through the cursor interface (the
// evaluator's IN and EXISTS, filters, result readers). Rows are texts per column (nullopt for
// NULL) converted into the column's type as they are read. It moves as the engine's navigators
// do: a move off either end leaves the edge row current and sets BOF or EOF. It locates rows
// and counts them; it never changes rows, ranges, filters or streams.
#ifndef TESTS_SUPPORT_MEMORY_CURSOR_DOUBLE_H
#define TESTS_SUPPORT_MEMORY_CURSOR_DOUBLE_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "tests/support/row_layout_double.h"

namespace kvn::testing {

class MemoryCursorDouble : public TKVNCursor {
 public:
  using Row = std::vector<std::optional<std::string>>;

  MemoryCursorDouble(const std::string& name, std::unique_ptr<RowLayoutDouble> layout,
                     std::vector<Row> rows);

  const std::vector<Row>& Rows() const { return rows_; }
  std::int32_t Position() const { return position_; }
  std::int32_t LocateCalls = 0;

  bool GetBOF() override { return bof_; }
  bool GetEOF() override { return eof_; }
  bool GetRanged() override { return false; }
  TKVNKeyValues* GetRangeStartValues() override { return nullptr; }
  TKVNKeyValues* GetRangeEndValues() override { return nullptr; }
  bool GetFiltered() override { return static_cast<bool>(RowFilter); }
  double GetFilterTime() override { return 0; }
  std::int32_t GetRowID() override { return position_ + 1; }
  bool SetToRowID(std::int32_t row_id) override;
  std::int32_t GetRowCount() override { return static_cast<std::int32_t>(rows_.size()); }
  std::int32_t GetTotalRowCount() override { return GetRowCount(); }
  void GetRow(TKVNCursorRow& row) override;
  void NextRow() override;
  void PriorRow() override;
  void ReadBlob(std::int32_t, std::int32_t, bool, TKVNMemoryStream&) override {}
  void WriteBlob(bool, std::int32_t&, std::int32_t&, std::int32_t, TKVNMemoryStream&) override {}
  void EvaluateRowExpr(TKVNExpr*, TKVNRowValues&, TKVNValue&) override {}
  bool FirstRow() override;
  bool LastRow() override;
  bool Refresh() override { return false; }
  void GetCurrentRow(TKVNCursorRow& row, bool) override { GetRow(row); }
  // The first row, from the top, whose mapped columns equal the key values.
  bool LocateRow(const TKVNMappedCursorColumns& columns, const TKVNValues& key_values,
                 bool ignore_case, std::int32_t partial_length) override;

  // Not reached by the tests this double serves: they change or answer nothing.
  bool InsertRow(TKVNCursorRow&) override { return false; }
  bool UpdateRow(TKVNCursorRow&) override { return false; }
  bool DeleteRow(TKVNCursorRow&) override { return false; }
  void CancelRow(TKVNCursorRow&) override {}
  void Flush() override {}
  bool SetToBookmark(TKVNKeyValues&) override { return false; }
  bool SetToSequence(std::int32_t) override { return false; }
  bool SetToRowValues(TKVNRowValues&) override { return false; }
  bool FindKey(TKVNKeyValues&, bool, bool) override { return false; }
  void SetRange(TKVNKeyValues&, TKVNKeyValues&) override {}
  void CancelRange() override {}
  void SetSequenceRange(std::int32_t, std::int32_t) override {}
  void CancelSequenceRange() override {}
  std::int32_t CreateFilter(const std::string&, bool, bool, bool) override { return 0; }
  void DropFilter(std::int32_t) override {}
  void ActivateFilter(std::int32_t) override {}
  void DeactivateFilter(std::int32_t) override {}
  void LoadFromStream(TKVNStream&, std::int32_t) override {}
  void SaveToStream(TKVNStream&, bool) override {}
  void Empty(bool) override {}
  TKVNCursor* StartCachedUpdates() override { return nullptr; }
  void ApplyCachedUpdates(bool) override {}
  void CancelCachedUpdates() override {}

 private:
  // Stands on the row at that position; an empty cursor is at both ends.
  void Goto(std::int32_t position);
  std::int32_t Last() const { return static_cast<std::int32_t>(rows_.size()) - 1; }

  std::vector<Row> rows_;
  std::int32_t position_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  std::unique_ptr<TKVNCursorRow> own_row_;
};

}  // namespace kvn::testing

#endif  // TESTS_SUPPORT_MEMORY_CURSOR_DOUBLE_H
