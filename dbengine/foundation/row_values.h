// A row of a table, view or result as one memory stream with a fixed layout: a 17-byte header
// the storage owns, then per column a has-value byte and its data at the column's offset.
// Row values put one typed value per column over such a buffer; static columns are read and
// written in place, large objects keep only a block and a size there and load on demand,
// computed columns evaluate at most once between changes of the row. Also the row-lock set.
#ifndef DBENGINE_FOUNDATION_ROW_VALUES_H
#define DBENGINE_FOUNDATION_ROW_VALUES_H
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/sparse_bitmap.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/foundation/value.h"
#include "dbengine/foundation/value_lists.h"
namespace kvn {
class TKVNContainedRowExprValue;
class TKVNExpr;  // an expression of the engine's SQL layer; row values only hold and pass it on
class TKVNHandleObject;
class TKVNRowValues;

inline constexpr std::int32_t kRowHeaderSize = 17;

// What a row needs of a column definition; the catalog's column implements it.
class TKVNColumnLayout {
 public:
  virtual ~TKVNColumnLayout() = default;
  virtual std::int32_t ObjectID() const = 0;
  virtual bool Hidden() const = 0;
  virtual bool ReadOnly() const = 0;
  virtual const std::string& Name() const = 0;
  virtual const std::string& Description() const = 0;
  virtual std::int32_t Offset() const = 0;  // of the has-value byte in the row buffer
  virtual std::int32_t DataType() const = 0;
  virtual std::int32_t SubType() const = 0;
  virtual std::int32_t Length() const = 0;    // declared
  virtual std::int32_t DataSize() const = 0;  // of the data after the has-value byte
  virtual std::int32_t Scale() const = 0;
  virtual std::int32_t Collation() const = 0;
  virtual bool Computed() const = 0;
  // For a computed column: a new TKVNComputedRowValueExpr over the column's compiled tree, one
  // for each computed value. The SQL layer makes it, since only it knows expressions; nullptr
  // leaves the owner's EvaluateExpr to work without one.
  virtual std::shared_ptr<TKVNExpr> CreateComputedRowValueExpr() const = 0;
  // For a computed column that works its value out over a row by itself, without the row's
  // owner: that value into result, true. False leaves the value to the owner's EvaluateExpr.
  virtual bool EvaluateOver(TKVNRowValues&, TKVNContainedRowExprValue&) { return false; }
  // Positions of the columns whose computed values depend on this one.
  virtual const std::vector<std::int32_t>& Dependents() const = 0;
  virtual std::int32_t BlobCompressionLevel() const = 0;

  // Offset() and Length() as stored values read them on every access: straight from where
  // the layout keeps them, when it keeps each in one place for its whole life, else through
  // the virtual calls (a key slot's offset moves with its key).
  std::int32_t FieldOffset() const { return offset_at_ != nullptr ? *offset_at_ : Offset(); }
  std::int32_t FieldLength() const { return length_at_ != nullptr ? *length_at_ : Length(); }
  // Where the layout keeps them, nullptr when it answers through the virtual calls: a read
  // that finds both in place needs no call at all.
  const std::int32_t* OffsetPlace() const { return offset_at_; }
  const std::int32_t* LengthPlace() const { return length_at_; }

 protected:
  // The places Offset() and Length() answer from, for the layout's whole life. They are read
  // at each access, so a change made there later is seen at once.
  void AnswerFrom(const std::int32_t* offset, const std::int32_t* length) {
    offset_at_ = offset;
    length_at_ = length;
  }

 private:
  const std::int32_t* offset_at_ = nullptr;
  const std::int32_t* length_at_ = nullptr;
};

// The column list of a row: its columns in order, the row size, the large-object columns.
class TKVNRowLayout {
 public:
  virtual ~TKVNRowLayout() = default;
  virtual std::int32_t ColumnCount() const = 0;
  virtual TKVNColumnLayout* GetColumn(std::int32_t index) const = 0;
  virtual std::int32_t RowSize() const = 0;
  virtual const std::vector<std::int32_t>& BlobColumns() const = 0;
  // The position of the column with that object id, -1 when none.
  std::int32_t IndexOfID(std::int32_t object_id) const;
};

class TKVNRowValue : public TKVNValue {
 public:
  TKVNRowValue(TKVNRowValues* owner, TKVNColumnLayout* column);
  ~TKVNRowValue() override;
  TKVNRowValues* Owner() const { return owner_; }
  TKVNColumnLayout* Column() const { return column_; }
  bool Modified() const;
  bool PreviousModified() const;

  void RaiseTruncationError(const std::string& text, bool value_flag) override;
  void RaiseRangeError(const std::string& text, bool value_flag) override;
  void RaiseConversionError(const std::string& text, bool value_flag) override;

  virtual TKVNMemoryStream* GetRowBlobStream() { return nullptr; }
  virtual void SetModified(bool flag);
  virtual std::int32_t GetBlobBlock() { return 0; }
  virtual void SetBlobBlock(std::int32_t) {}
  virtual std::int32_t GetBlobSize() { return 0; }
  virtual void SetBlobSize(std::int32_t) {}
  virtual void ClearModified();
  virtual void LoadBlob() {}
  virtual void WriteBlob(bool) {}
  virtual void ReleaseBlob() {}

  // Typed stores: a present value of the column's own type written in place, as Assign writes
  // it from a value of that type. Each answers false and leaves the value as it was where it
  // can't: another type, a whole number outside the type's range, a computed column, a row
  // buffer too short for the column, or text that lies in the row buffer itself.
  virtual bool StoreWhole(std::int64_t) { return false; }
  virtual bool StoreFloat(double) { return false; }
  virtual bool StoreBoolean(bool) { return false; }
  virtual bool StoreText(std::string_view) { return false; }
  // Marks the value as SetModified(true) and then SetModifiedAgain() do, as a value is left
  // after a store of its own type. Inline: every value stored into a row passes here, and
  // only a busy value or one with dependents needs the full marking.
  void MarkStored();
  // This value's bit in its owner's masks of held marks; 0 for a value whose marks are never
  // held.
  std::uint64_t MarkBit() const { return mark_bit_; }

 protected:
  bool IsLargeObject() const;
  // Marks the value modified once more right after it was marked, as a second SetModified(true)
  // would; without dependents only the previous mark follows.
  void SetModifiedAgain();

 private:
  friend class TKVNRowValues;
  // The flag changed, counted in the owner's modified values.
  void MarkModified(bool flag);
  // MarkStored of a busy value or one with dependents.
  void MarkStoredInFull();
  // Whether the owner holds this value's marks in its masks (see TKVNRowValues::HoldMarks):
  // the two flags below then stand at false and say nothing.
  bool MarksHeld() const;

  TKVNRowValues* owner_;
  TKVNColumnLayout* column_;
  // This value's own bit in its owner's masks of held marks; 0 for a value whose marks are
  // never held. Given by the owner to the values it places in its block, one bit each.
  std::uint64_t mark_bit_ = 0;
  bool modified_ = false;
  bool previous_modified_ = false;
  bool busy_ = false;
  // Whether values are computed from this column: a layout's dependents never change, and
  // every mark asks.
  bool has_dependents_ = false;
};

class TKVNStaticRowValue;

// Up to fifteen characters as a string, what a string holds without taking memory: fifteen
// bytes from the characters in one copy of fixed width, then cut to length. The caller makes
// sure the fifteen bytes are there to read.
std::string ShortText(const std::uint8_t* chars, std::size_t length);
// A field's characters as a string read at the field's width, most bytes, then cut to length:
// every text of the field takes memory of one size, which the allocator hands straight back
// for the next one when the reader lets go of the last. The caller makes sure the most bytes
// are there to read.
std::string LongText(const std::uint8_t* chars, std::size_t length, std::size_t most);
// The widest field LongText reads whole; a wider one's text takes memory for its own length.
inline constexpr std::int32_t kWidestFieldReadWhole = 255;

// The loaded data of a character, byte or large-object column; writes through the stream
// mark the value changed and not null unless the value itself is loading it.
class TKVNStaticRowValueBlobMemoryStream : public TKVNMemoryStream {
 public:
  explicit TKVNStaticRowValueBlobMemoryStream(TKVNStaticRowValue* value) : value_(value) {}
  void SetSize(std::int64_t size) override;
  std::int32_t WriteBytes(const TKVNBytes& bytes, std::int32_t offset, std::int32_t n) override;
  std::int32_t WriteBuffer(const void* buffer, std::int32_t n) override;
  void Truncate(std::int64_t size);
  bool Loading = false;

 private:
  void Changed();
  TKVNStaticRowValue* value_;
};

class TKVNStaticRowValue final : public TKVNRowValue {
 public:
  TKVNStaticRowValue(TKVNRowValues* owner, TKVNColumnLayout* column);
  ~TKVNStaticRowValue() override;
  bool Loaded() const { return loaded_; }

  bool GetIsNull() override;
  void SetNullFlag(bool null) override;
  std::int32_t GetDataSize() override;
  void SetDataSize(std::int32_t) override {}
  std::int32_t GetLength() override;
  void SetLength(std::int32_t) override {}
  TKVNMemoryStream* GetBlobStream() override;
  void GetString(std::string& text) override;
  const char* GetStringBuffer(std::int32_t& length) override;
  void GetBytes(TKVNBytes& bytes) override;
  const std::uint8_t* GetBytesBuffer(std::int32_t& length) override;
  bool GetBoolean() override;
  std::int16_t GetSmallInt() override;
  std::int32_t GetInteger() override;
  std::int64_t GetLargeInt() override;
  pw::Currency GetDecimal() override;
  double GetFloat() override;
  void SetString(std::string_view text) override;
  void SetBytes(const TKVNBytes& bytes) override;
  void SetDataFromStream(TKVNStream* stream, std::int32_t count) override;
  void SetBoolean(bool value) override;
  void SetSmallInt(std::int16_t value) override;
  void SetInteger(std::int32_t value) override;
  void SetLargeInt(std::int64_t value) override;
  void SetDecimal(pw::Currency value) override;
  void SetFloat(double value) override;
  void Assign(TKVNValue& source) override;
  bool StoreWhole(std::int64_t value) override;
  bool StoreFloat(double value) override;
  bool StoreBoolean(bool value) override;
  bool StoreText(std::string_view text) override;
  // A character column's stored characters in place, nil when NULL: what IsNull and then
  // GetStringBuffer give, in one call.
  const char* StoredCharacters(std::int32_t& length);

  TKVNMemoryStream* GetRowBlobStream() override;
  std::int32_t GetBlobBlock() override;
  void SetBlobBlock(std::int32_t block) override;
  std::int32_t GetBlobSize() override;
  void SetBlobSize(std::int32_t size) override;
  void LoadBlob() override;
  void WriteBlob(bool flag) override;
  void ReleaseBlob() override;

 private:
  // Whole numbers, truth values and characters read as text straight from the row buffer
  // where the layout keeps the offset in place and the buffer holds the data, with the
  // conversions AsString uses for them; every other case is left to it.
  std::string ReadAsText() override;
  // The same texts, and the null test, written into the caller's string: where the layout
  // keeps the offset in place and the buffer holds the has-value byte, NULL takes no further
  // step and whole numbers, truth values and characters are written straight into the string
  // from the row buffer; every other case is left to IsNull and ReadAsText.
  bool ReadTextInto(std::string& text) override;
  // ReadTextInto's way for a present value of any type but whole numbers and characters, its
  // data starting at start in the row buffer's memory of size bytes.
  [[gnu::noinline]] bool FieldTextInto(const std::uint8_t* memory, std::int64_t start,
                                       std::int64_t size, std::string& text);
  TKVNMemoryStream& Buffer();
  // The buffer positioned at the column's data (after its has-value byte).
  TKVNMemoryStream& AtData(std::int32_t skip = 0);
  bool IsFixed() const;  // fixed character or bytes
  // Characters or bytes in place: where they start in the buffer and how many.
  const std::uint8_t* StoredData(std::int32_t& length);
  // Character or bytes data written in place, cut or padded for a fixed column.
  void StoreData(const void* data, std::int32_t count, std::uint8_t pad);
  // Text written as the column's characters; varying text too long for it is refused.
  void StoreCharacters(std::string_view text);
  void StoreLargeObject(const void* data, std::int32_t count);
  // A number of the column's type stored as its data, and the value marked.
  template <typename T>
  void WriteData(T value);
  // The column's data in the row buffer when the buffer holds that many bytes of it and the
  // layout keeps the offset in place; nullptr leaves the read to the stream.
  const std::uint8_t* DataInPlace(std::int32_t size);
  // The column's data to write in place when the buffer holds that many bytes of it; the
  // buffer's position stays.
  std::uint8_t* DataToWrite(std::int32_t size);
  // The loaded copy taken or given up, counted in the owner's loaded values.
  void SetLoaded(bool loaded);

  bool loaded_ = false;
  bool keeps_stream_;  // character, bytes and large objects load into blob_stream_
  std::unique_ptr<TKVNStaticRowValueBlobMemoryStream> blob_stream_;  // made on first load
};

// The copy of one static value's present value into another static value, planned once for
// a run of rows over the same two values. Where both hold the same type and the target's
// field takes whatever the source's holds without a cut or a truncation check, the field's
// bytes go straight from the source's row buffer into the target's, and the target is left as
// Assign leaves it; a NULL over a NULL only marks it. Copy answers false and changes nothing
// where it can't copy in place: a NULL over a present value, a buffer too short for the field,
// text whose target holds a loaded copy or lies in the target's buffer; the caller assigns then.
class TKVNFieldCopy {
 public:
  // False when the two values are not of such types.
  bool Plan(TKVNValue& source, TKVNValue& target);
  // Inline: a run copies several fields of every row, mostly numbers; text goes to CopyText.
  bool Copy() const;
  // Copy over the memory and size of the source's and the target's row buffers, found by a
  // caller that copies several fields between the same two rows once for all of them.
  bool CopyAt(const std::uint8_t* from, std::int64_t from_size, std::uint8_t* to,
              std::int64_t to_size) const;
  // The row values whose buffers the copy reads and writes.
  const TKVNRowValues* SourceRow() const { return source_->Owner(); }
  const TKVNRowValues* TargetRow() const { return target_->Owner(); }

  // The planned copy's field: its kind, and the data's bytes of a number or fixed text or the
  // most characters of varying text; the value the copy marks.
  enum class Kind { kNumber, kBoolean, kVarying, kFixed };
  Kind FieldKind() const { return kind_; }
  std::int32_t Size() const { return size_; }
  TKVNStaticRowValue* Target() const { return target_; }
  // How many bytes from its start a buffer holds when it holds the field whole: the source's
  // and the target's. Over buffers at least that long CopyAt refuses none of its own size
  // checks.
  std::int64_t SourceEnd() const { return from_ + 1 + (kind_ == Kind::kVarying ? 2 : 0) + size_; }
  std::int64_t TargetEnd() const { return to_ + 1 + (kind_ == Kind::kVarying ? 2 : 0) + size_; }
  // CopyAt over two buffers that hold the field whole (at least SourceEnd and TargetEnd bytes)
  // and share no byte, which a caller that copies several fields between the same two rows
  // makes sure of once for all of them; kKind and kBytes are the field's kind and size as
  // planned (1 for a truth value). Refuses, changing nothing, what CopyAt refuses over such
  // buffers: a NULL over a present value, and text into a value that holds a loaded copy.
  // Given held, a present field's target is not marked but its bit added to held, for a
  // caller that marks the values of a row at once where their row holds their marks (see
  // TKVNRowValues::MarkStoredHeld); a NULL marks its target as ever.
  template <Kind kKind, std::int32_t kBytes>
  bool CopyWithin(const std::uint8_t* from, std::uint8_t* to,
                  std::uint64_t* held = nullptr) const;

 private:
  // A NULL copied: the target only marked where it is NULL too (whether it is present given).
  bool CopyNull(bool target_present) const;
  // The present field's data written from the source's data (after its has-value byte) into
  // the target's field (at its has-value byte): a number or a truth value of kBytes bytes, or
  // text of count characters, whose length word a varying field is given.
  template <Kind kKind, std::int32_t kBytes>
  static void WriteData(const std::uint8_t* data, std::uint8_t* at, std::int64_t count = 0);
  // The target's field marked present after its data was written, and the target marked.
  void Stored(std::uint8_t* at) const;
  // The copy of present text, from and to these buffers.
  bool CopyText(const std::uint8_t* from, std::int64_t from_size, std::uint8_t* to,
                std::int64_t to_size) const;

  TKVNStaticRowValue* source_ = nullptr;
  TKVNStaticRowValue* target_ = nullptr;
  std::int64_t from_ = 0;  // the has-value byte's offset in each buffer
  std::int64_t to_ = 0;
  Kind kind_ = Kind::kNumber;
  // The data's bytes of a number or fixed text; the most characters of varying text.
  std::int32_t size_ = 0;
};

// A present whole number stored into one static value of a whole-number type, planned once for
// a run of rows into the same value: the value is left as its StoreWhole leaves it, without the
// virtual call and the choice of width made again for every row. Store answers false and
// changes nothing where StoreWhole would refuse (a number outside the type's range, a buffer
// too short for the field) and where the value's type is no longer the planned one; the caller
// then goes the general way, which leaves the value as Assign does.
class TKVNWholeStore {
 public:
  // False when the target is no static value of a whole-number type or its layout does not
  // keep the field's offset in place.
  bool Plan(TKVNValue& target);
  // Inline: every computed whole number of a row written this way passes here.
  bool Store(std::int64_t value) const;
  // Store into the memory and size of the target's row buffer, found by the caller. Inline
  // wherever it is called: a writer of rows calls it for every computed whole number.
  [[gnu::always_inline]] bool StoreAt(std::uint8_t* memory, std::int64_t size,
                                      std::int64_t value) const;
  // StoreAt of a value within the type's range into a buffer that holds the field whole at
  // offset, the field's offset as the layout's place holds it now (at least offset + 1 +
  // kBytes bytes), kBytes the data's bytes as planned: a caller that writes several fields of
  // a row makes sure of the range once for the run and of the buffer once for the row. Refuses,
  // changing nothing, where the value's type is no longer the planned one. Given held, the
  // target's bit is added to it instead of marking the target, as CopyWithin does.
  template <std::int32_t kBytes>
  [[gnu::always_inline]] bool StoreWithin(std::uint8_t* memory, std::int64_t offset,
                                          std::int64_t value,
                                          std::uint64_t* held = nullptr) const;
  // The row values whose buffer the store writes.
  const TKVNRowValues* TargetRow() const { return target_->Owner(); }

  // The planned store's parts, for a caller that writes the fields of a row itself as StoreAt
  // writes them: the value it marks, the layout's place of the field's offset, the type's
  // range, the type planned and the data's bytes.
  TKVNStaticRowValue* Target() const { return target_; }
  const std::int32_t* OffsetPlace() const { return offset_; }
  std::int64_t Low() const { return low_; }
  std::int64_t High() const { return high_; }
  std::int32_t Type() const { return type_; }
  std::int32_t Size() const { return size_; }

 private:
  template <typename T>
  bool Range() {
    low_ = std::numeric_limits<T>::min();
    high_ = std::numeric_limits<T>::max();
    size_ = sizeof(T);
    return true;
  }

  TKVNStaticRowValue* target_ = nullptr;
  const std::int32_t* offset_ = nullptr;  // the layout's place of the field's offset
  std::int64_t low_ = 0;                  // the type's range
  std::int64_t high_ = 0;
  std::int32_t type_ = 0;
  std::int32_t size_ = 0;  // the data's bytes: 2, 4 or 8
};

// The result of a computed column: its declared length limits what it holds, as a stored
// column's does. Final: the computed value's reads and the evaluation that writes it call its
// accessors straight.
class TKVNContainedRowExprValue final : public TKVNContainedValue {
 public:
  TKVNContainedRowExprValue() : TKVNContainedValue(true) {}
};

class TKVNComputedRowValue final : public TKVNRowValue {
 public:
  TKVNComputedRowValue(TKVNRowValues* owner, TKVNColumnLayout* column);
  ~TKVNComputedRowValue() override;
  bool GetIsNull() override;
  void SetNullFlag(bool) override {}
  std::int32_t GetDataSize() override;
  void SetDataSize(std::int32_t) override {}
  std::int32_t GetLength() override;
  void SetLength(std::int32_t) override {}
  TKVNMemoryStream* GetBlobStream() override;
  void GetString(std::string& text) override;
  const char* GetStringBuffer(std::int32_t& length) override;
  void GetBytes(TKVNBytes& bytes) override;
  const std::uint8_t* GetBytesBuffer(std::int32_t& length) override;
  bool GetBoolean() override;
  std::int16_t GetSmallInt() override;
  std::int32_t GetInteger() override;
  std::int64_t GetLargeInt() override;
  pw::Currency GetDecimal() override;
  double GetFloat() override;
  void SetString(std::string_view) override {}
  void SetBytes(const TKVNBytes&) override {}
  void SetDataFromStream(TKVNStream*, std::int32_t) override {}
  void SetBoolean(bool) override {}
  void SetSmallInt(std::int16_t) override {}
  void SetInteger(std::int32_t) override {}
  void SetLargeInt(std::int64_t) override {}
  void SetDecimal(pw::Currency) override {}
  void SetFloat(double) override {}
  void Assign(TKVNValue&) override {}
  void SaveToStream(TKVNMemoryStream&) override {}
  void LoadFromStream(TKVNMemoryStream&) override {}

  TKVNMemoryStream* GetRowBlobStream() override { return GetBlobStream(); }
  void SetModified(bool flag) override;
  void ClearModified() override;

 private:
  // The text of a whole number read from the result in one call; every other kind as the
  // base reads it, through the getters above.
  std::string ReadAsText() override;
  // The null test and the text in one call: the expression runs for the row as GetIsNull runs
  // it, then whole numbers, truth values and characters of the result are written straight
  // into the string; every other type is left to IsNull and ReadAsText.
  bool ReadTextInto(std::string& text) override;
  TKVNContainedRowExprValue& Result();
  // The expression run over the row into the result, which then counts as evaluated.
  void Run();
  void Evaluate();
  // The evaluated result given up, to be worked out again on the next read.
  void MarkStale();
  friend class TKVNRowValues;
  // MarkStale of an evaluated value, leaving the owner's count to the caller: whether it was
  // evaluated. A value not evaluated (stale, or busy running) stays as it is.
  bool GiveUpResult() {
    if (state_ != State::kEvaluated) return false;
    rewound_ = false;
    state_ = State::kStale;
    return true;
  }
  // Stale until the expression runs for the row; busy while it runs, so that a read of the
  // value from within its own expression finds the result as it is; evaluated after.
  enum class State : std::uint8_t { kStale, kBusy, kEvaluated };
  State state_ = State::kStale;
  bool rewound_ = false;
  // Owned; shared_ptr only because the type is the SQL layer's and unknown here.
  std::shared_ptr<TKVNExpr> expression_;
  std::unique_ptr<TKVNContainedRowExprValue> result_;
};

class TKVNRowValues : public TKVNValues {
 public:
  explicit TKVNRowValues(TKVNRowLayout* columns);
  ~TKVNRowValues() override;
  TKVNRowLayout* Columns() const { return columns_; }
  TKVNMemoryStream* RowBuffer() const { return row_buffer_; }
  bool CheckTruncation = true;
  bool Modified = false;

  // Reads the large object starting at the block into the stream.
  virtual void ReadBlob(std::int32_t block, TKVNMemoryStream& target, bool compressed) = 0;
  // Stores the stream's data; block and size come back as the ones to keep in the row.
  virtual void WriteBlob(bool flag, std::int32_t& block, std::int32_t& size,
                         std::int32_t compression_level, TKVNMemoryStream& source) = 0;
  // One value per column. An empty list places them side by side in one block of its own
  // (a row's values are made and freed together, per row and per statement); the thread keeps
  // the blocks of ended row values for the next ones of the same width.
  virtual void CreateValues();
  // Runs the expression's tree against this row and leaves the root's value in the result.
  virtual void EvaluateExpr(TKVNExpr* expression, TKVNValue& result) = 0;
  virtual int CompareColumns(const TKVNValues& key_values, std::int32_t partial_length,
                             const std::vector<std::int32_t>& columns, bool ignore_case);
  virtual void SaveRowToStream(TKVNMemoryStream& stream, bool with_modified);
  virtual void LoadRowFromStream(TKVNMemoryStream& stream, bool with_modified);
  virtual void LoadBlobs();
  virtual void WriteBlobs(bool flag);
  virtual void ReleaseBlobs();
  // Clears every value's modified flag, lets go of the large objects loaded and unchanged and
  // marks the computed values stale. Inline: each row a navigator reads clears its values,
  // which mostly hold nothing to clear.
  void ClearModified() {
    if (modified_values_ != 0 || loaded_values_ != 0 || evaluated_values_ != 0 ||
        held_modified_ != 0)
      ClearValueMarks();
    Modified = false;
  }
  // SetAllModified(false), the values' marks then held in the list's own masks where it can
  // hold them: while they are held, a mark stored or set takes a bit and a clearing of every
  // mark one step, with no pass over the values. A row that a bulk fill writes again and
  // again clears its marks after each insert. Every reader and every other change of a mark
  // finds the marks as the values themselves would hold them.
  // Whether the list holds its values' marks (see SetAllUnmodifiedHeld).
  bool HoldsMarks() const { return held_bits_ != 0; }
  // Whether it holds the marks of every value with one of these bits, of which there is one.
  bool HoldsMarksOf(std::uint64_t bits) const {
    return bits != 0 && (held_bits_ & bits) == bits;
  }
  // MarkStored of every held value with one of these bits, of which there is one: a writer
  // that stores several fields of a row gathers their values' bits and marks them at once.
  void MarkStoredHeld(std::uint64_t bits) {
    held_modified_ |= bits;
    held_previous_ |= bits;
    Modified = true;
  }
  void SetAllUnmodifiedHeld() {
    if (held_bits_ != 0) {
      ClearHeldMarks();
      return;
    }
    if (!marks_unholdable_) HoldMarks();
    SetAllModified(false);
  }

  TKVNValue* CreateValue(std::int32_t index) override;
  // The changes of the list itself give up held marks first: the masks stand for the values
  // the list holds when they were taken.
  void SetCount(std::int32_t count) override;
  void Add(TKVNValue* value) override;
  void Insert(std::int32_t index, TKVNValue* value) override;
  void Delete(std::int32_t index) override;
  void ClearReferences() override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  void SetAllNull() override;
  void Assign(const TKVNValues& other) override;
  // Assign from other row values, without the calls Assign makes to find them: the modified
  // flags cleared, then the column bytes after the row header copied, as many as both
  // buffers hold. Inline: a cursor reads every row it steps to through here.
  void AssignRow(const TKVNRowValues& other) {
    ClearModified();
    const std::int64_t n =
        std::min(row_buffer_->GetSize(), other.row_buffer_->GetSize()) - kRowHeaderSize;
    if (n > 0)
      std::memmove(row_buffer_->GetMemory() + kRowHeaderSize,
                   other.row_buffer_->GetMemory() + kRowHeaderSize, static_cast<std::size_t>(n));
  }
  const TKVNRowValues* AsRowValues() const override { return this; }
  int Compare(const TKVNValues& other, std::int32_t partial_length, bool ignore_case) override;

  void SetRowBuffer(TKVNMemoryStream* buffer);
  void SetAllModified(bool flag);
  void ShareBlobs(TKVNRowValues& other);
  void UnshareBlobs();
  TKVNRowValue* RowValue(std::int32_t index) const {
    return static_cast<TKVNRowValue*>(Value(index));
  }

 protected:
  void DisposeValue(TKVNValue* value) override;

 private:
  // Character and CLOB values compare under their collation, the partial length at the last.
  static int CompareRowValue(TKVNRowValue* value, TKVNValue* other, bool last,
                             std::int32_t partial_length, bool ignore_case);
  // Ends a value of the list: in its slot when it lies in the block, deleted otherwise.
  void EndValue(TKVNValue* value);
  // ClearModified's visit of the values that hold a mark, a loaded object or a result.
  void ClearValueMarks();
  // The marks of every value taken into the masks below, where each value is a stored one of
  // this list's block, with its own bit, no dependents and not busy, and no value is
  // computed: the values' flags then stand at false and their marks count no more in
  // modified_values_. Nothing held otherwise.
  void HoldMarks();
  // The held marks given back to the values' flags and counts, nothing held afterwards.
  void ReleaseMarks();
  // Before the list itself changes: any held marks given back, and holding them asked again.
  void ListChanging() {
    if (held_bits_ != 0) ReleaseMarks();
    marks_unholdable_ = false;
  }
  // SetAllModified(false) of held marks: each value's mark becomes its previous one.
  void ClearHeldMarks() {
    held_previous_ = held_modified_;
    held_modified_ = 0;
    Modified = false;
  }
  // SetModified(flag) of a held value with that bit.
  void SetHeldMark(std::uint64_t bit, bool flag) {
    held_previous_ = (held_previous_ & ~bit) | (held_modified_ & bit);
    held_modified_ = flag ? held_modified_ | bit : held_modified_ & ~bit;
    if (flag) Modified = true;
  }
  friend class TKVNRowValue;
  friend class TKVNStaticRowValue;
  friend class TKVNComputedRowValue;

  TKVNMemoryStream* row_buffer_ = nullptr;
  TKVNRowLayout* columns_;
  // How many of the values are marked modified, hold a loaded copy of their data, or hold an
  // evaluated result: while none does, clearing the row's marks and releasing its large
  // objects find nothing to do in any value.
  std::int32_t modified_values_ = 0;
  std::int32_t loaded_values_ = 0;
  std::int32_t evaluated_values_ = 0;
  // Held marks (see HoldMarks): the bits of the values held, and of those among them that
  // are marked modified and marked previously modified. All 0 while nothing is held.
  std::uint64_t held_bits_ = 0;
  std::uint64_t held_modified_ = 0;
  std::uint64_t held_previous_ = 0;
  // HoldMarks found a value it cannot hold; asked again once the list changed.
  bool marks_unholdable_ = false;
  // Where CreateValues placed the computed values, the only ones that hold an evaluated result.
  std::vector<std::int32_t> computed_positions_;
  // The values CreateValues placed, one slot each; the block comes from std::malloc.
  struct FreeValueBlock {
    void operator()(std::byte* block) const { std::free(block); }
  };
  std::unique_ptr<std::byte, FreeValueBlock> value_block_;
  std::size_t value_block_size_ = 0;
};

inline void TKVNRowValue::MarkModified(bool flag) {
  if (flag != modified_) owner_->modified_values_ += flag ? 1 : -1;
  modified_ = flag;
}

inline bool TKVNRowValue::MarksHeld() const { return (mark_bit_ & owner_->held_bits_) != 0; }

inline bool TKVNRowValue::Modified() const {
  return MarksHeld() ? (owner_->held_modified_ & mark_bit_) != 0 : modified_;
}

inline bool TKVNRowValue::PreviousModified() const {
  return MarksHeld() ? (owner_->held_previous_ & mark_bit_) != 0 : previous_modified_;
}

inline void TKVNRowValue::MarkStored() {
  // A held value is neither busy nor has dependents: its mark and previous mark are set.
  if (MarksHeld()) {
    owner_->held_modified_ |= mark_bit_;
    owner_->held_previous_ |= mark_bit_;
    owner_->Modified = true;
    return;
  }
  if (busy_ || has_dependents_) {
    MarkStoredInFull();
    return;
  }
  MarkModified(true);
  previous_modified_ = true;
  owner_->Modified = true;
}

// Inline: a client reads every value of every row it shows as text, and most of them are
// numbers and characters of stored columns. A character field's place is worked out here,
// without the call to StoredData, where the layout keeps its offset and length in place; its
// text is then read as ShortText or LongText where the buffer holds the bytes they read.
inline std::string TKVNStaticRowValue::ReadAsText() {
  if (const std::int32_t* offset = Column()->OffsetPlace()) {
    const TKVNMemoryStream& buffer = *Owner()->RowBuffer();
    const std::int64_t start = std::int64_t{*offset} + 1;
    // The bytes of the data the buffer holds from its start, none before the buffer.
    const std::int64_t held = start < 0 ? 0 : buffer.GetSize() - start;
    switch (DataType()) {
      case kTypeInteger:
        if (held >= 4) return IntToText(pw::LoadLE<std::int32_t>(buffer.GetMemory() + start));
        break;
      case kTypeSmallInt:
        if (held >= 2) return IntToText(pw::LoadLE<std::int16_t>(buffer.GetMemory() + start));
        break;
      case kTypeBigInt:
        if (held >= 8) return Int64ToText(pw::LoadLE<std::int64_t>(buffer.GetMemory() + start));
        break;
      case kTypeBoolean:
        if (held >= 1) return BoolToText(buffer.GetMemory()[start] != 0);
        break;
      case kTypeCharacter: {
        // The field in place, as StoredData finds it where the layout keeps its offset and
        // length: a fixed field holds the declared length, a varying one starts with its
        // length word, and a short buffer gives only what it holds. A varying field whose
        // length word lies outside the buffer is left to StoredData's reading through the
        // stream.
        const std::int32_t* declared = Column()->LengthPlace();
        if (declared == nullptr || start < 0) {
          std::int32_t length = 0;
          const std::uint8_t* data = StoredData(length);
          return std::string(reinterpret_cast<const char*>(data),
                             static_cast<std::size_t>(length));
        }
        std::int64_t from = start;
        std::int64_t count = *declared;
        if (SubType() == kSubTypeVarying) {
          if (held < 2) break;
          count = std::min<std::int64_t>(pw::LoadLE<std::uint16_t>(buffer.GetMemory() + from),
                                         count);
          from += 2;
        }
        const std::int64_t room = held - (from - start);
        const std::int64_t length = std::max<std::int64_t>(0, std::min(count, room));
        if (length <= 15 && room >= 15)
          return ShortText(buffer.GetMemory() + from, static_cast<std::size_t>(length));
        if (*declared <= kWidestFieldReadWhole && room >= *declared)
          return LongText(buffer.GetMemory() + from, static_cast<std::size_t>(length),
                          static_cast<std::size_t>(*declared));
        return std::string(reinterpret_cast<const char*>(buffer.GetMemory() + from),
                           static_cast<std::size_t>(length));
      }
      default:
        break;
    }
  }
  return TKVNValue::ReadAsText();
}

inline bool TKVNFieldCopy::Copy() const {
  const TKVNMemoryStream& from = *source_->Owner()->RowBuffer();
  TKVNMemoryStream& to = *target_->Owner()->RowBuffer();
  return CopyAt(from.GetMemory(), from.GetSize(), to.GetMemory(), to.GetSize());
}

inline bool TKVNFieldCopy::CopyNull(bool target_present) const {
  // A NULL over a NULL changes no byte: Assign would only mark the target.
  if (target_present) return false;
  target_->SetModified(true);
  return true;
}

template <TKVNFieldCopy::Kind kKind, std::int32_t kBytes>
[[gnu::always_inline]] inline void TKVNFieldCopy::WriteData(const std::uint8_t* data,
                                                            std::uint8_t* at,
                                                            std::int64_t count) {
  if constexpr (kKind == Kind::kNumber) {
    // A number's bytes are those its getter reads and its setter writes, little-endian.
    std::memcpy(at + 1, data, kBytes);
  } else if constexpr (kKind == Kind::kBoolean) {
    at[1] = *data != 0 ? 1 : 0;
  } else if constexpr (kKind == Kind::kVarying) {
    pw::StoreLE(at + 1, static_cast<std::uint16_t>(count));
    CopyShortBytes(at + 3, data, static_cast<std::size_t>(count));
  } else {
    CopyShortBytes(at + 1, data, static_cast<std::size_t>(count));
  }
}

inline void TKVNFieldCopy::Stored(std::uint8_t* at) const {
  at[0] = 1;
  target_->MarkStored();
}

template <TKVNFieldCopy::Kind kKind, std::int32_t kBytes>
[[gnu::always_inline]] inline bool TKVNFieldCopy::CopyWithin(const std::uint8_t* from,
                                                             std::uint8_t* to,
                                                             std::uint64_t* held) const {
  const std::uint8_t* field = from + from_;
  std::uint8_t* at = to + to_;
  if (field[0] == 0) return CopyNull(at[0] != 0);
  if constexpr (kKind == Kind::kVarying) {
    if (target_->Loaded()) return false;
    const std::int64_t count = std::min<std::int64_t>(pw::LoadLE<std::uint16_t>(field + 1), size_);
    WriteData<kKind, kBytes>(field + 3, at, count);
  } else if constexpr (kKind == Kind::kFixed) {
    if (target_->Loaded()) return false;
    WriteData<kKind, kBytes>(field + 1, at, size_);
  } else {
    WriteData<kKind, kBytes>(field + 1, at);
  }
  if (held != nullptr) {
    at[0] = 1;
    *held |= target_->MarkBit();
    return true;
  }
  Stored(at);
  return true;
}

inline bool TKVNFieldCopy::CopyAt(const std::uint8_t* from, std::int64_t from_size,
                                  std::uint8_t* to, std::int64_t to_size) const {
  // The source's has-value byte, where NULL also reads from a buffer too short to hold it.
  if (from_ >= from_size || from[from_] == 0) return CopyNull(to_ < to_size && to[to_] != 0);
  if (kind_ == Kind::kVarying || kind_ == Kind::kFixed)
    return CopyText(from, from_size, to, to_size);
  if (from_ + 1 + size_ > from_size || to_ + 1 + size_ > to_size) return false;
  const std::uint8_t* data = from + from_ + 1;
  std::uint8_t* at = to + to_;
  switch (size_) {
    case 8: WriteData<Kind::kNumber, 8>(data, at); break;
    case 4: WriteData<Kind::kNumber, 4>(data, at); break;
    case 2: WriteData<Kind::kNumber, 2>(data, at); break;
    default: WriteData<Kind::kBoolean, 1>(data, at); break;
  }
  Stored(at);
  return true;
}

inline bool TKVNWholeStore::Store(std::int64_t value) const {
  TKVNMemoryStream& buffer = *target_->Owner()->RowBuffer();
  return StoreAt(buffer.GetMemory(), buffer.GetSize(), value);
}

inline bool TKVNWholeStore::StoreAt(std::uint8_t* memory, std::int64_t size,
                                    std::int64_t value) const {
  if (value < low_ || value > high_) return false;
  const std::int64_t offset = *offset_;
  if (offset < 0 || offset + 1 + size_ > size) return false;
  switch (size_) {
    case 2: return StoreWithin<2>(memory, offset, value);
    case 4: return StoreWithin<4>(memory, offset, value);
    default: return StoreWithin<8>(memory, offset, value);
  }
}

template <std::int32_t kBytes>
[[gnu::always_inline]] inline bool TKVNWholeStore::StoreWithin(std::uint8_t* memory,
                                                               std::int64_t offset,
                                                               std::int64_t value,
                                                               std::uint64_t* held) const {
  if (target_->DataType() != type_) return false;
  std::uint8_t* at = memory + offset;
  at[0] = 1;
  // The number's low bytes, little-endian, as the setter of the type writes them.
  if constexpr (kBytes == 2) {
    const auto narrow = static_cast<std::int16_t>(value);
    std::memcpy(at + 1, &narrow, 2);
  } else if constexpr (kBytes == 4) {
    const auto narrow = static_cast<std::int32_t>(value);
    std::memcpy(at + 1, &narrow, 4);
  } else {
    std::memcpy(at + 1, &value, 8);
  }
  if (held != nullptr)
    *held |= target_->MarkBit();
  else
    target_->MarkStored();
  return true;
}

class TKVNRowLock : public TKVNSparseBitmapObject {
 public:
  TKVNRowLock(TKVNHandleObject* owner, std::int32_t lock_value)
      : Owner(owner), LockValue(lock_value) {}
  TKVNHandleObject* Owner;
  std::int32_t LockValue;
};

class TKVNRowLocks {
 public:
  TKVNRowLocks();
  void AddRowLock(TKVNHandleObject* owner, std::int32_t row_id, std::int32_t lock_value);
  void AttachRowLock(std::int32_t row_id, TKVNRowLock* lock);
  bool IsRowLocked(std::int32_t row_id) const { return rows_.IsSet(row_id); }
  bool FindRowLock(std::int32_t row_id, TKVNRowLock*& lock) const;
  bool NextLockedRow(std::int32_t& row_id) const { return rows_.FindNext(row_id); }
  bool NextRowLock(std::int32_t& row_id, TKVNRowLock*& lock) const;
  // Takes the row out and hands its lock object to the caller.
  TKVNRowLock* DetachRowLock(std::int32_t row_id);
  void RemoveRowLock(std::int32_t row_id) { rows_.Exclude(row_id, true); }
  void Clear();
  std::int32_t Count() const { return rows_.Count(); }

 private:
  TKVNSparseBitmap rows_;
};

}  // namespace kvn
#endif  // DBENGINE_FOUNDATION_ROW_VALUES_H
