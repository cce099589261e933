// Row values over a row buffer. Every accessor positions the buffer itself, so no value
// relies on where another left it; short buffers read as zeros (the memory stream's rule).
// A large object's data lives in the value's own stream from LoadBlob until it is released
// unmodified or written back.
#include "dbengine/foundation/row_values.h"
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#if defined(PAGEWELL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/kept_blocks.h"
#include "dbengine/foundation/text_conversions.h"
#include "platform/core/byte_order.h"
namespace kvn {
namespace {
constexpr std::int32_t kBlobSizeOffset = 4;  // after the first block, within the data
constexpr std::int32_t kRowLockUpperBound = 2147483647;

// A slot of a row's value block holds either kind of row value.
constexpr std::size_t kValueSlotAlign = alignof(std::max_align_t);
constexpr std::size_t kValueSlotSize =
    (std::max(sizeof(TKVNStaticRowValue), sizeof(TKVNComputedRowValue)) + kValueSlotAlign - 1) /
    kValueSlotAlign * kValueSlotAlign;
static_assert(alignof(TKVNStaticRowValue) <= kValueSlotAlign &&
              alignof(TKVNComputedRowValue) <= kValueSlotAlign);

// A value ended in its slot stays out of bounds for the address checker until the block goes,
// so a reader still holding it is caught as it would be after a free.
#if defined(PAGEWELL_ADDRESS_SANITIZER)
void PoisonValueSlot(std::byte* at, std::size_t size) { __asan_poison_memory_region(at, size); }
#else
void PoisonValueSlot(std::byte*, std::size_t) {}
#endif

// Value blocks a row's values let go of (up to 64 KB each, 256 KB in all), kept per thread for
// the next row values of the same column count: every statement makes and ends several (its
// cursors' rows, the keys of its navigators).
constexpr std::size_t kKeptBlockMaxSize = 64 * 1024;
struct ValueBlocksTag;
using KeptValueBlocks = TKVNKeptBlocks<ValueBlocksTag, 16, 256 * 1024>;

// A kept block of exactly that size, or a new one.
std::byte* TakeValueBlock(std::size_t size) {
  void* memory = KeptValueBlocks::Take(size);
  if (memory == nullptr) memory = std::malloc(size);
  if (memory == nullptr) throw std::bad_alloc();
  return static_cast<std::byte*>(memory);
}

// Keeps the block, whose values have all ended, for later row values, or frees it.
void GiveBackValueBlock(std::byte* memory, std::size_t size) {
  if (size <= kKeptBlockMaxSize)
    KeptValueBlocks::GiveBack(memory, size);
  else
    KeptValueBlocks::Free(memory, size);
}

bool IsCharacterOrClob(TKVNValue* value) {
  return value->DataType() == kTypeCharacter ||
         (value->DataType() == kTypeLargeObject && value->SubType() == kSubTypeClob);
}

std::string HexText(const TKVNBytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// A column's has-value byte, written in place where the buffer holds it, else through the
// stream, which grows it.
void WriteHasValue(TKVNMemoryStream& buffer, std::int64_t offset, bool has_value) {
  if (offset >= 0 && offset < buffer.GetSize()) {
    buffer.GetMemory()[offset] = has_value ? 1 : 0;
  } else {
    buffer.SetPosition(offset);
    buffer.WriteByte(has_value ? 1 : 0);
  }
}

// A static value's has-value byte read through the layout's virtual calls; a buffer too short
// to hold it reads as null.
[[gnu::noinline]] bool NullMarkIn(TKVNMemoryStream& buffer, const TKVNColumnLayout& column) {
  const std::int64_t offset = column.FieldOffset();
  if (offset >= 0) return offset >= buffer.GetSize() || buffer.GetMemory()[offset] == 0;
  buffer.SetPosition(offset);
  return buffer.ReadByte() == 0;
}

// A static value's characters or bytes in place, and how many, for a field at offset of the
// declared length; nullptr when the buffer does not hold a varying field's length word, which
// is then read through the stream. A short buffer holds only what it holds.
[[gnu::always_inline]] inline const std::uint8_t* StoredDataAt(TKVNMemoryStream& buffer,
                                                              std::int32_t offset,
                                                              std::int32_t declared, bool fixed,
                                                              std::int32_t& length) {
  const std::int64_t size = buffer.GetSize();
  std::int64_t start = std::int64_t{offset} + 1;
  std::int64_t count = declared;
  if (!fixed) {
    if (start < 0 || start + 2 > size) return nullptr;
    count = std::min<std::int64_t>(pw::LoadLE<std::uint16_t>(buffer.GetMemory() + start), count);
    start += 2;
  }
  length = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min(count, size - start)));
  return buffer.GetMemory() + start;
}

// The same read through the layout's virtual calls and, where the buffer does not hold the
// length word, the stream.
[[gnu::noinline]] const std::uint8_t* StoredDataIn(TKVNMemoryStream& buffer,
                                                   const TKVNColumnLayout& column, bool fixed,
                                                   std::int32_t& length) {
  const std::int32_t offset = column.FieldOffset();
  const std::int32_t declared = column.FieldLength();
  if (const std::uint8_t* data = StoredDataAt(buffer, offset, declared, fixed, length)) return data;
  const std::int32_t start = offset + 1;
  buffer.SetPosition(start);
  const std::int32_t stored = std::min<std::int32_t>(buffer.ReadWord(), declared);
  length = std::max<std::int32_t>(
      0, std::min<std::int32_t>(stored, static_cast<std::int32_t>(buffer.GetSize()) - (start + 2)));
  return buffer.GetMemory() + start + 2;
}
}  // namespace

// Flattened: the string's making is written out here, so the copy keeps its fixed width.
[[gnu::flatten]] std::string ShortText(const std::uint8_t* chars, std::size_t length) {
  std::string text(reinterpret_cast<const char*>(chars), 15);
  text.resize(length);
  return text;
}

std::string LongText(const std::uint8_t* chars, std::size_t length, std::size_t most) {
  std::string text(reinterpret_cast<const char*>(chars), most);
  text.resize(length);
  return text;
}

std::int32_t TKVNRowLayout::IndexOfID(std::int32_t object_id) const {
  const std::int32_t count = ColumnCount();
  for (std::int32_t i = 0; i < count; ++i)
    if (GetColumn(i)->ObjectID() == object_id) return i;
  return -1;
}

TKVNRowValue::TKVNRowValue(TKVNRowValues* owner, TKVNColumnLayout* column)
    : owner_(owner), column_(column), has_dependents_(!column->Dependents().empty()) {
  SetDataType(column->DataType());
  SetSubType(column->SubType());
  SetScale(column->Scale());
  SetCollation(column->Collation());
}

// A value ended while marked leaves its owner's count (the owner ends its values itself).
TKVNRowValue::~TKVNRowValue() {
  // A held value's own flags stand at false: its mark counts nowhere.
  if (modified_) --owner_->modified_values_;
}

void TKVNRowValue::RaiseTruncationError(const std::string& text, bool value_flag) {
  if (value_flag) TKVNValue::RaiseTruncationError(text, value_flag);
  RaiseValueError("column", column_->Name(), kTruncationReason);
}

void TKVNRowValue::RaiseRangeError(const std::string& text, bool value_flag) {
  if (value_flag) TKVNValue::RaiseRangeError(text, value_flag);
  RaiseValueError("column", column_->Name(), RangeReason(DataType(), SubType()));
}

void TKVNRowValue::RaiseConversionError(const std::string& text, bool value_flag) {
  if (value_flag) TKVNValue::RaiseConversionError(text, value_flag);
  RaiseValueError("column", column_->Name(), kConversionReason);
}

void TKVNRowValue::SetModified(bool flag) {
  // A held value has no dependents and is never busy.
  if (MarksHeld()) {
    owner_->SetHeldMark(mark_bit_, flag);
    return;
  }
  if (busy_) return;
  busy_ = true;
  previous_modified_ = modified_;
  MarkModified(flag);
  if (flag) {
    if (has_dependents_) {
      for (std::int32_t dependent : column_->Dependents()) {
        TKVNRowValue* value = owner_->RowValue(dependent);
        if (value != nullptr) value->SetModified(true);
      }
    }
    owner_->Modified = true;
  }
  busy_ = false;
}

void TKVNRowValue::SetModifiedAgain() {
  if (MarksHeld()) {
    TKVNRowValues& owner = *owner_;
    owner.held_previous_ =
        (owner.held_previous_ & ~mark_bit_) | (owner.held_modified_ & mark_bit_);
    return;
  }
  if (busy_) return;
  if (has_dependents_) {
    SetModified(true);
    return;
  }
  previous_modified_ = modified_;
}

void TKVNRowValue::MarkStoredInFull() {
  SetModified(true);
  SetModifiedAgain();
}

void TKVNRowValue::ClearModified() {
  if (MarksHeld())
    owner_->held_modified_ &= ~mark_bit_;
  else
    MarkModified(false);
  ReleaseBlob();
}

bool TKVNRowValue::IsLargeObject() const { return DataType() == kTypeLargeObject; }

void TKVNStaticRowValueBlobMemoryStream::Changed() {
  if (Loading) return;
  value_->SetModified(true);
  value_->SetIsNull(false);
}

void TKVNStaticRowValueBlobMemoryStream::SetSize(std::int64_t size) {
  TKVNMemoryStream::SetSize(size);
  Changed();
}

std::int32_t TKVNStaticRowValueBlobMemoryStream::WriteBytes(const TKVNBytes& bytes,
                                                           std::int32_t offset, std::int32_t n) {
  std::int32_t written = TKVNMemoryStream::WriteBytes(bytes, offset, n);
  Changed();
  return written;
}

std::int32_t TKVNStaticRowValueBlobMemoryStream::WriteBuffer(const void* buffer, std::int32_t n) {
  std::int32_t written = TKVNMemoryStream::WriteBuffer(buffer, n);
  Changed();
  return written;
}

void TKVNStaticRowValueBlobMemoryStream::Truncate(std::int64_t size) {
  // Emptied, a buffer of a size rows commonly load is kept, cleared, for the next load, which
  // then reads into it without allocating; a larger one is given back.
  constexpr std::int32_t kKeptLoadCapacity = 65536;
  if (size == 0 && owns_memory_ && capacity_ <= kKeptLoadCapacity) {
    if (capacity_ > 0) std::memset(buffer_, 0, static_cast<std::size_t>(capacity_));
    size_ = 0;
    position_ = 0;
    return;
  }
  TKVNMemoryStream::SetSize(size);
}

TKVNStaticRowValue::TKVNStaticRowValue(TKVNRowValues* owner, TKVNColumnLayout* column)
    : TKVNRowValue(owner, column),
      keeps_stream_(DataType() == kTypeCharacter || DataType() == kTypeBytes || IsLargeObject()) {}

TKVNStaticRowValue::~TKVNStaticRowValue() { SetLoaded(false); }

void TKVNStaticRowValue::SetLoaded(bool loaded) {
  if (loaded != loaded_) Owner()->loaded_values_ += loaded ? 1 : -1;
  loaded_ = loaded;
}

TKVNMemoryStream& TKVNStaticRowValue::Buffer() { return *Owner()->RowBuffer(); }

TKVNMemoryStream& TKVNStaticRowValue::AtData(std::int32_t skip) {
  TKVNMemoryStream& buffer = Buffer();
  buffer.SetPosition(Column()->FieldOffset() + 1 + skip);
  return buffer;
}

bool TKVNStaticRowValue::IsFixed() const { return SubType() != kSubTypeVarying; }

bool TKVNStaticRowValue::GetIsNull() {
  TKVNMemoryStream& buffer = Buffer();
  // Every read of a value asks first: where the layout keeps the offset in place and the
  // buffer holds the byte, the answer takes no call. One unsigned comparison tells both, a
  // negative offset reading as too large; the rest go the general way.
  if (const std::int32_t* place = Column()->OffsetPlace()) {
    const auto at = static_cast<std::uint64_t>(std::int64_t{*place});
    if (at < static_cast<std::uint64_t>(buffer.GetSize())) return buffer.GetMemory()[at] == 0;
  }
  return NullMarkIn(buffer, *Column());
}

bool TKVNStaticRowValue::ReadTextInto(std::string& text) {
  const std::int32_t* place = Column()->OffsetPlace();
  const TKVNMemoryStream& buffer = *Owner()->RowBuffer();
  const std::int64_t size = buffer.GetSize();
  // The has-value byte as GetIsNull reads it in place: one unsigned comparison, a negative
  // offset reading as too large, leaves the rest to the general way.
  if (place == nullptr || static_cast<std::uint64_t>(std::int64_t{*place}) >=
                              static_cast<std::uint64_t>(size))
    return TKVNValue::ReadTextInto(text);
  const std::uint8_t* memory = buffer.GetMemory();
  if (memory[*place] == 0) return false;
  const std::int64_t start = std::int64_t{*place} + 1;
  // Whole numbers and characters are most of what clients read: they take one comparison
  // each here, where the other types go through a table. As ReadAsText, a number the buffer
  // does not hold whole is left to the accessors.
  if (DataType() == kTypeInteger) {
    if (size - start < 4) return TKVNValue::ReadTextInto(text);
    return text_into::Whole(pw::LoadLE<std::int32_t>(memory + start), text);
  }
  if (DataType() != kTypeCharacter) return FieldTextInto(memory, start, size, text);
  // The field as ReadAsText finds it: a fixed one holds the declared length, a varying one
  // starts with its length word, and a short buffer gives only what it holds.
  const std::int32_t* declared = Column()->LengthPlace();
  if (declared == nullptr) return TKVNValue::ReadTextInto(text);
  std::int64_t from = start;
  std::int64_t count = *declared;
  if (SubType() == kSubTypeVarying) {
    if (size - start < 2) return TKVNValue::ReadTextInto(text);
    count = std::min<std::int64_t>(pw::LoadLE<std::uint16_t>(memory + from), count);
    from += 2;
  }
  const std::int64_t length = std::max<std::int64_t>(0, std::min(count, size - from));
  return text_into::Characters(reinterpret_cast<const char*>(memory + from),
                               static_cast<std::size_t>(length), text);
}

bool TKVNStaticRowValue::FieldTextInto(const std::uint8_t* memory, std::int64_t start,
                                       std::int64_t size, std::string& text) {
  // The bytes of the data the buffer holds.
  const std::int64_t held = size - start;
  switch (DataType()) {
    case kTypeSmallInt:
      if (held < 2) break;
      return text_into::Whole(pw::LoadLE<std::int16_t>(memory + start), text);
    case kTypeBigInt:
      if (held < 8) break;
      return text_into::LargeWholeInto(pw::LoadLE<std::int64_t>(memory + start), text);
    case kTypeBoolean:
      if (held < 1) break;
      return text_into::Truth(memory[start] != 0, text);
    default:
      break;
  }
  // The other types, and data the buffer does not hold whole, the general way: its null test
  // answers as the one above.
  return TKVNValue::ReadTextInto(text);
}

void TKVNStaticRowValue::SetNullFlag(bool null) {
  WriteHasValue(Buffer(), Column()->FieldOffset(), !null);
  SetModified(true);
}

std::int32_t TKVNStaticRowValue::GetDataSize() {
  if (IsLargeObject()) return loaded_ ? static_cast<std::int32_t>(blob_stream_->GetSize()) : GetBlobSize();
  return Column()->DataSize();
}

std::int32_t TKVNStaticRowValue::GetLength() {
  if (DataType() == kTypeCharacter || DataType() == kTypeBytes) {
    if (IsFixed()) return Column()->FieldLength();
    return AtData().ReadWord();
  }
  if (IsLargeObject()) return GetDataSize();
  return 0;
}

const std::uint8_t* TKVNStaticRowValue::StoredData(std::int32_t& length) {
  TKVNMemoryStream& buffer = Buffer();
  const TKVNColumnLayout& column = *Column();
  const std::int32_t* offset = column.OffsetPlace();
  const std::int32_t* declared = column.LengthPlace();
  // Text is read for every row and every comparison: where the layout keeps the field's place
  // and the buffer holds it, the answer takes no call.
  if (offset != nullptr && declared != nullptr) {
    if (const std::uint8_t* data = StoredDataAt(buffer, *offset, *declared, IsFixed(), length))
      return data;
  }
  return StoredDataIn(buffer, column, IsFixed(), length);
}

TKVNMemoryStream* TKVNStaticRowValue::GetBlobStream() {
  LoadBlob();
  return blob_stream_.get();
}

TKVNMemoryStream* TKVNStaticRowValue::GetRowBlobStream() { return GetBlobStream(); }

void TKVNStaticRowValue::GetString(std::string& text) {
  if (DataType() == kTypeCharacter) {
    std::int32_t length;
    const std::uint8_t* data = StoredData(length);
    text.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  } else if (IsLargeObject()) {
    LoadBlob();
    text.assign(reinterpret_cast<const char*>(blob_stream_->GetMemory()),
                static_cast<std::size_t>(blob_stream_->GetSize()));
  }
}

const char* TKVNStaticRowValue::StoredCharacters(std::int32_t& length) {
  length = 0;
  if (TKVNStaticRowValue::GetIsNull()) return nullptr;
  return reinterpret_cast<const char*>(StoredData(length));
}

const char* TKVNStaticRowValue::GetStringBuffer(std::int32_t& length) {
  const std::uint8_t* data = GetBytesBuffer(length);
  return reinterpret_cast<const char*>(data);
}

void TKVNStaticRowValue::GetBytes(TKVNBytes& bytes) {
  std::int32_t length;
  const std::uint8_t* data = GetBytesBuffer(length);
  if (data == nullptr) return;
  bytes.assign(data, data + length);
}

const std::uint8_t* TKVNStaticRowValue::GetBytesBuffer(std::int32_t& length) {
  if (DataType() == kTypeCharacter || DataType() == kTypeBytes) return StoredData(length);
  if (IsLargeObject()) {
    LoadBlob();
    // An empty object has no bytes to point at, whatever buffer its stream keeps.
    length = static_cast<std::int32_t>(blob_stream_->GetSize());
    return length > 0 ? blob_stream_->GetMemory() : nullptr;
  }
  length = 0;
  return nullptr;
}

// Numbers are written in place where the buffer holds them, else through the stream, which
// grows it; either way little-endian.
template <typename T>
void TKVNStaticRowValue::WriteData(T value) {
  if (std::uint8_t* at = DataToWrite(static_cast<std::int32_t>(sizeof(T)))) {
    pw::StoreLE(at, value);
  } else {
    std::uint8_t bytes[sizeof(T)];
    pw::StoreLE(bytes, value);
    AtData().WriteBuffer(bytes, static_cast<std::int32_t>(sizeof(T)));
  }
  SetModified(true);
}

const std::uint8_t* TKVNStaticRowValue::DataInPlace(std::int32_t size) {
  // Only where the layout keeps the offset in place: the read then takes no call.
  const std::int32_t* offset = Column()->OffsetPlace();
  if (offset == nullptr) return nullptr;
  const TKVNMemoryStream& buffer = Buffer();
  const std::int64_t start = std::int64_t{*offset} + 1;
  if (start < 0 || start + size > buffer.GetSize()) return nullptr;
  return buffer.GetMemory() + start;
}

std::uint8_t* TKVNStaticRowValue::DataToWrite(std::int32_t size) {
  TKVNMemoryStream& buffer = Buffer();
  const std::int64_t start = static_cast<std::int64_t>(Column()->FieldOffset()) + 1;
  if (start < 0 || start + size > buffer.GetSize()) return nullptr;
  return buffer.GetMemory() + start;
}

// Numbers are read in place where the buffer holds them, else as the stream reads them.
bool TKVNStaticRowValue::GetBoolean() {
  if (const std::uint8_t* at = DataInPlace(1)) return *at != 0;
  return AtData().ReadByte() != 0;
}
std::int16_t TKVNStaticRowValue::GetSmallInt() {
  if (const std::uint8_t* at = DataInPlace(2)) return pw::LoadLE<std::int16_t>(at);
  return AtData().ReadSmallInt();
}
std::int32_t TKVNStaticRowValue::GetInteger() {
  if (const std::uint8_t* at = DataInPlace(4)) return pw::LoadLE<std::int32_t>(at);
  return AtData().ReadInt32();
}
std::int64_t TKVNStaticRowValue::GetLargeInt() {
  if (const std::uint8_t* at = DataInPlace(8)) return pw::LoadLE<std::int64_t>(at);
  return AtData().ReadInt64();
}
pw::Currency TKVNStaticRowValue::GetDecimal() {
  if (const std::uint8_t* at = DataInPlace(8)) return pw::LoadLE<pw::Currency>(at);
  return AtData().ReadCurrency();
}
double TKVNStaticRowValue::GetFloat() {
  if (const std::uint8_t* at = DataInPlace(8)) return pw::LoadLE<double>(at);
  return AtData().ReadDouble();
}

void TKVNStaticRowValue::SetBoolean(bool value) { WriteData<std::uint8_t>(value ? 1 : 0); }
void TKVNStaticRowValue::SetSmallInt(std::int16_t value) { WriteData(value); }
void TKVNStaticRowValue::SetInteger(std::int32_t value) { WriteData(value); }
void TKVNStaticRowValue::SetLargeInt(std::int64_t value) { WriteData(value); }
void TKVNStaticRowValue::SetDecimal(pw::Currency value) { WriteData(value); }
void TKVNStaticRowValue::SetFloat(double value) { WriteData(value); }

void TKVNStaticRowValue::StoreData(const void* data, std::int32_t count, std::uint8_t pad) {
  std::int32_t declared = Column()->FieldLength();
  count = std::min(count, declared);
  const bool fixed = IsFixed();
  // Where the buffer holds the whole field, the bytes go straight into it.
  std::uint8_t* at = count >= 0 ? DataToWrite(fixed ? declared : 2 + count) : nullptr;
  if (at != nullptr) {
    if (!fixed) {
      pw::StoreLE(at, static_cast<std::uint16_t>(count));
      at += 2;
    }
    if (count > 0) std::memmove(at, data, static_cast<std::size_t>(count));
    if (fixed && declared > count)
      std::memset(at + count, pad, static_cast<std::size_t>(declared - count));
  } else if (fixed) {
    TKVNMemoryStream& buffer = AtData();
    buffer.WriteBuffer(data, count);
    std::uint8_t padding[64];
    std::memset(padding, pad, sizeof(padding));
    for (std::int32_t left = declared - count; left > 0;) {
      const std::int32_t n = std::min<std::int32_t>(left, sizeof(padding));
      buffer.WriteBuffer(padding, n);
      left -= n;
    }
  } else {
    TKVNMemoryStream& buffer = AtData();
    buffer.WriteWord(static_cast<std::uint16_t>(count));
    buffer.WriteBuffer(data, count);
  }
  // The in-place data changed: a loaded copy is stale.
  if (loaded_) {
    SetLoaded(false);
    blob_stream_->Truncate(0);
  }
}

void TKVNStaticRowValue::StoreLargeObject(const void* data, std::int32_t count) {
  LoadBlob();
  std::int64_t position = blob_stream_->GetPosition();
  blob_stream_->SetSize(count);
  blob_stream_->SetPosition(0);
  blob_stream_->WriteBuffer(data, count);
  blob_stream_->SetPosition(position);
  SetBlobSize(count);
}

void TKVNStaticRowValue::StoreCharacters(std::string_view text) {
  if (!IsFixed() && Owner()->CheckTruncation && TrimmedLength(text) > Column()->FieldLength())
    RefuseTruncation(std::string(text), true);
  StoreData(text.data(), static_cast<std::int32_t>(text.size()), ' ');
}

void TKVNStaticRowValue::SetString(std::string_view text) {
  if (DataType() == kTypeCharacter) {
    StoreCharacters(text);
  } else if (IsLargeObject()) {
    StoreLargeObject(text.data(), static_cast<std::int32_t>(text.size()));
  } else {
    return;
  }
  SetModified(true);
}

void TKVNStaticRowValue::SetBytes(const TKVNBytes& bytes) {
  if (DataType() == kTypeBytes) {
    if (!IsFixed() && Owner()->CheckTruncation &&
        static_cast<std::int32_t>(bytes.size()) > Column()->FieldLength())
      RefuseTruncation(HexText(bytes), true);
    StoreData(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0);
  } else if (IsLargeObject()) {
    StoreLargeObject(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  } else {
    return;
  }
  SetModified(true);
}

void TKVNStaticRowValue::SetDataFromStream(TKVNStream* stream, std::int32_t count) {
  TKVNBytes bytes(static_cast<std::size_t>(std::max(count, 0)), 0);
  if (stream != nullptr && count > 0) {
    std::int32_t n = stream->ReadBuffer(bytes.data(), count);
    bytes.resize(static_cast<std::size_t>(std::max(n, 0)));
  }
  if (DataType() == kTypeCharacter)
    SetString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  else
    SetBytes(bytes);
}

namespace {

// A present value of the column's own type needs no conversion: the has-value byte is set and
// the data written straight into the row, without the general path's reads of the old null
// state, its clearing and its copy of the text.
template <typename T>
inline bool StoreNumberInPlace(TKVNStaticRowValue& target, TKVNMemoryStream& buffer, T value) {
  const std::int64_t offset = target.Column()->FieldOffset();
  if (offset < 0 || offset + 1 + static_cast<std::int64_t>(sizeof(T)) > buffer.GetSize())
    return false;
  std::uint8_t* at = buffer.GetMemory() + offset;
  at[0] = 1;
  pw::StoreLE(at + 1, value);
  target.MarkStored();
  return true;
}

bool AssignInPlace(TKVNStaticRowValue& target, TKVNValue& source) {
  const std::int32_t type = target.DataType();
  if (source.DataType() != type) return false;
  switch (type) {
    case kTypeCharacter:
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeBigInt:
    case kTypeTimestamp:
    case kTypeFloat:
      break;
    default:
      return false;
  }
  if (source.IsNull()) return false;
  TKVNMemoryStream& buffer = *target.Owner()->RowBuffer();
  switch (type) {
    case kTypeCharacter: {
      std::int32_t length = 0;
      const char* chars = source.GetStringBuffer(length);
      return length >= 0 &&
             target.TKVNStaticRowValue::StoreText(
                 std::string_view(chars, static_cast<std::size_t>(length)));
    }
    case kTypeBoolean:
      return StoreNumberInPlace<std::uint8_t>(target, buffer, source.GetBoolean() ? 1 : 0);
    case kTypeSmallInt:
      return StoreNumberInPlace(target, buffer, source.GetSmallInt());
    case kTypeBigInt:
    case kTypeTimestamp:
      return StoreNumberInPlace(target, buffer, source.GetLargeInt());
    case kTypeFloat:
      return StoreNumberInPlace(target, buffer, source.GetFloat());
    default:
      return StoreNumberInPlace(target, buffer, source.GetInteger());
  }
}

}  // namespace

// The value ends marked as by the general path's two marks: its setter's, then its own (a
// value stored in place is marked so at once).
void TKVNStaticRowValue::Assign(TKVNValue& source) {
  if (AssignInPlace(*this, source)) return;
  TKVNRowValue::Assign(source);
  SetModified(true);
}

// The typed stores leave the marks as Assign does.
bool TKVNStaticRowValue::StoreWhole(std::int64_t value) {
  TKVNMemoryStream& buffer = Buffer();
  bool stored = false;
  switch (DataType()) {
    case kTypeSmallInt:
      stored = std::in_range<std::int16_t>(value) &&
               StoreNumberInPlace(*this, buffer, static_cast<std::int16_t>(value));
      break;
    case kTypeInteger:
      stored = std::in_range<std::int32_t>(value) &&
               StoreNumberInPlace(*this, buffer, static_cast<std::int32_t>(value));
      break;
    case kTypeBigInt: stored = StoreNumberInPlace(*this, buffer, value); break;
    default: break;
  }
  return stored;
}

bool TKVNStaticRowValue::StoreFloat(double value) {
  return DataType() == kTypeFloat && StoreNumberInPlace(*this, Buffer(), value);
}

bool TKVNStaticRowValue::StoreBoolean(bool value) {
  return DataType() == kTypeBoolean &&
         StoreNumberInPlace<std::uint8_t>(*this, Buffer(), value ? 1 : 0);
}

// Text that lies in the row buffer itself goes the general way, which copies it first.
bool TKVNStaticRowValue::StoreText(std::string_view text) {
  if (DataType() != kTypeCharacter || text.data() == nullptr) return false;
  TKVNMemoryStream& buffer = Buffer();
  const auto* at = reinterpret_cast<const std::uint8_t*>(text.data());
  if (at >= buffer.GetMemory() && at < buffer.GetMemory() + buffer.GetSize()) return false;
  WriteHasValue(buffer, Column()->FieldOffset(), true);
  StoreCharacters(text);
  MarkStored();
  return true;
}

std::int32_t TKVNStaticRowValue::GetBlobBlock() {
  if (!IsLargeObject()) return 0;
  return AtData().ReadInt32();
}

void TKVNStaticRowValue::SetBlobBlock(std::int32_t block) {
  if (IsLargeObject()) AtData().WriteInt32(block);
}

std::int32_t TKVNStaticRowValue::GetBlobSize() {
  if (!IsLargeObject()) return 0;
  return AtData(kBlobSizeOffset).ReadInt32();
}

void TKVNStaticRowValue::SetBlobSize(std::int32_t size) {
  if (IsLargeObject()) AtData(kBlobSizeOffset).WriteInt32(size);
}

void TKVNStaticRowValue::LoadBlob() {
  if (loaded_ || !keeps_stream_) return;
  // Most values are read in place and never ask for their stream: it is made on first load.
  if (!blob_stream_) blob_stream_ = std::make_unique<TKVNStaticRowValueBlobMemoryStream>(this);
  blob_stream_->Loading = true;
  try {
    bool present = !GetIsNull();
    if (IsLargeObject()) {
      std::int32_t block = GetBlobBlock();
      std::int32_t size = GetBlobSize();
      if (present && block > 0 && size > 0) {
        // The reader sizes the stream from the chain it checked; the size stored in the row
        // may be damaged and is no measure of what to allocate.
        blob_stream_->SetSize(0);
        blob_stream_->SetPosition(0);
        Owner()->ReadBlob(block, *blob_stream_, Column()->BlobCompressionLevel() > 0);
      } else {
        blob_stream_->SetSize(0);
      }
    } else if (present) {
      std::int32_t length;
      const std::uint8_t* data = StoredData(length);
      blob_stream_->SetSize(length);
      std::memcpy(blob_stream_->GetMemory(), data, static_cast<std::size_t>(length));
    } else {
      blob_stream_->SetSize(0);
    }
  } catch (...) {
    blob_stream_->Loading = false;
    throw;
  }
  blob_stream_->Loading = false;
  SetLoaded(true);
  blob_stream_->SetPosition(0);
}

void TKVNStaticRowValue::WriteBlob(bool flag) {
  if (!IsLargeObject() || !loaded_ || !Modified()) return;
  std::int32_t block = GetBlobBlock();
  std::int32_t size = 0;
  Owner()->WriteBlob(flag, block, size, Column()->BlobCompressionLevel(), *blob_stream_);
  SetBlobBlock(block);
  SetBlobSize(size);
}

void TKVNStaticRowValue::ReleaseBlob() {
  if (!blob_stream_ || !loaded_ || Modified() || Column()->ObjectID() <= 0) return;
  SetLoaded(false);
  blob_stream_->Truncate(0);
}

TKVNComputedRowValue::TKVNComputedRowValue(TKVNRowValues* owner, TKVNColumnLayout* column)
    : TKVNRowValue(owner, column),
      expression_(column->CreateComputedRowValueExpr()),
      result_(std::make_unique<TKVNContainedRowExprValue>()) {
  result_->SetDataType(column->DataType());
  result_->SetSubType(column->SubType());
  result_->SetLength(column->Length());
  result_->SetScale(column->Scale());
  result_->SetCollation(Collation());
}

TKVNComputedRowValue::~TKVNComputedRowValue() {
  if (state_ == State::kEvaluated) --Owner()->evaluated_values_;
}

// Inline in GetIsNull, the first read a client makes of a value of a row, and in Run for
// every other read.
[[gnu::always_inline]] inline void TKVNComputedRowValue::Evaluate() {
  TKVNRowValues* owner = Owner();
  state_ = State::kBusy;
  try {
    if (!Column()->EvaluateOver(*owner, *result_))
      owner->EvaluateExpr(expression_.get(), *result_);
  } catch (...) {
    state_ = State::kStale;
    throw;
  }
  state_ = State::kEvaluated;
  rewound_ = false;
  ++owner->evaluated_values_;
}

void TKVNComputedRowValue::Run() { Evaluate(); }

void TKVNComputedRowValue::MarkStale() {
  rewound_ = false;
  state_ = State::kStale;
  --Owner()->evaluated_values_;
}

TKVNContainedRowExprValue& TKVNComputedRowValue::Result() {
  // Every read of the value comes here; once the expression ran for the row (or while it
  // runs), the result is handed out without the call.
  if (state_ == State::kStale) Run();
  return *result_;
}

bool TKVNComputedRowValue::GetIsNull() {
  if (state_ == State::kStale) Evaluate();
  return result_->GetIsNull();
}
std::int32_t TKVNComputedRowValue::GetDataSize() { return Result().GetDataSize(); }
std::int32_t TKVNComputedRowValue::GetLength() { return Result().GetLength(); }
TKVNMemoryStream* TKVNComputedRowValue::GetBlobStream() {
  TKVNMemoryStream* stream = Result().GetBlobStream();
  if (!rewound_ && stream != nullptr) {
    stream->SetPosition(0);
    rewound_ = true;
  }
  return stream;
}
void TKVNComputedRowValue::GetString(std::string& text) { Result().GetString(text); }
const char* TKVNComputedRowValue::GetStringBuffer(std::int32_t& length) {
  return Result().GetStringBuffer(length);
}
void TKVNComputedRowValue::GetBytes(TKVNBytes& bytes) { Result().GetBytes(bytes); }
const std::uint8_t* TKVNComputedRowValue::GetBytesBuffer(std::int32_t& length) {
  return Result().GetBytesBuffer(length);
}
bool TKVNComputedRowValue::GetBoolean() { return Result().GetBoolean(); }
std::int16_t TKVNComputedRowValue::GetSmallInt() { return Result().GetSmallInt(); }
std::int32_t TKVNComputedRowValue::GetInteger() { return Result().GetInteger(); }
std::int64_t TKVNComputedRowValue::GetLargeInt() { return Result().GetLargeInt(); }
pw::Currency TKVNComputedRowValue::GetDecimal() { return Result().GetDecimal(); }
double TKVNComputedRowValue::GetFloat() { return Result().GetFloat(); }

// The kind is the value's own type, as the base chooses it, and the number is read as the
// getter of that kind reads it: the same text, without the getter's call. The result is
// asked for only where the base's getter asks for it.
std::string TKVNComputedRowValue::ReadAsText() {
  switch (DataType()) {
    case kTypeSmallInt: return IntToText(Result().GetSmallInt());
    case kTypeInteger: return IntToText(Result().GetInteger());
    case kTypeBigInt: return Int64ToText(Result().GetLargeInt());
    default: return TKVNValue::ReadAsText();
  }
}

bool TKVNComputedRowValue::ReadTextInto(std::string& text) {
  if (state_ == State::kStale) Evaluate();
  TKVNContainedRowExprValue& result = *result_;
  if (result.GetIsNull()) return false;
  // The kind is the value's own type, as ReadAsText chooses it, and the result is read as the
  // getters read it.
  switch (DataType()) {
    case kTypeSmallInt:
      return text_into::Whole(result.GetSmallInt(), text);
    case kTypeInteger:
      return text_into::Whole(result.GetInteger(), text);
    case kTypeBigInt:
      return text_into::LargeWholeInto(result.GetLargeInt(), text);
    case kTypeBoolean:
      return text_into::Truth(result.GetBoolean(), text);
    case kTypeCharacter: {
      std::int32_t length = 0;
      const char* chars = result.GetStringBuffer(length);
      return text_into::Characters(chars, static_cast<std::size_t>(length), text);
    }
    default:
      return TKVNValue::ReadTextInto(text);
  }
}

// An evaluated value is never busy: its evaluation has ended.
void TKVNComputedRowValue::SetModified(bool flag) {
  if (state_ == State::kEvaluated) MarkStale();
  TKVNRowValue::SetModified(flag);
}

void TKVNComputedRowValue::ClearModified() {
  if (state_ == State::kEvaluated) MarkStale();
  TKVNRowValue::ClearModified();
}

TKVNRowValues::TKVNRowValues(TKVNRowLayout* columns) : TKVNValues(true), columns_(columns) {}

// The values end here, while the block is still there, from the last to the first as
// FreeValues would end them and each the way DisposeValue ends it, without a virtual call per
// value; the list's own end then finds every entry empty.
TKVNRowValues::~TKVNRowValues() {
  if (held_bits_ != 0) ReleaseMarks();
  for (std::int32_t i = Capacity(); i > 0; --i)
    if (TKVNValue* value = TakeEntry(i - 1)) EndValue(value);
  GiveBackValueBlock(value_block_.release(), value_block_size_);
}

void TKVNRowValues::CreateValues() {
  const std::int32_t count = columns_->ColumnCount();
  SetCapacity(count);
  if (Count() > 0 || value_block_ != nullptr || count <= 0) {
    for (std::int32_t i = 0; i < count; ++i) {
      Add(CreateValue(i));
      if (columns_->GetColumn(i)->Computed()) computed_positions_.push_back(Count() - 1);
    }
    return;
  }
  value_block_size_ = static_cast<std::size_t>(count) * kValueSlotSize;
  value_block_.reset(TakeValueBlock(value_block_size_));
  // The list is empty and its capacity holds every column.
  for (std::int32_t i = 0; i < count; ++i) {
    std::byte* slot = value_block_.get() + static_cast<std::size_t>(i) * kValueSlotSize;
    TKVNColumnLayout* column = columns_->GetColumn(i);
    if (column->Computed()) {
      AppendWithinCapacity(new (slot) TKVNComputedRowValue(this, column));
      computed_positions_.push_back(i);
    } else {
      auto* value = new (slot) TKVNStaticRowValue(this, column);
      // The block is made once per list: each of its first 64 values has a bit no other
      // value of the list has.
      if (i < 64) value->mark_bit_ = std::uint64_t{1} << i;
      AppendWithinCapacity(value);
    }
  }
}

void TKVNRowValues::HoldMarks() {
  const std::int32_t count = Count();
  marks_unholdable_ = true;
  if (held_bits_ != 0 || count > 64 || !computed_positions_.empty() || evaluated_values_ != 0)
    return;
  std::uint64_t bits = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const auto* value = static_cast<const TKVNRowValue*>(Value(i));
    // Each value once: a value listed twice would be cleared twice over.
    if (value == nullptr || value->owner_ != this || value->mark_bit_ == 0 ||
        (bits & value->mark_bit_) != 0 || value->has_dependents_ || value->busy_)
      return;
    bits |= value->mark_bit_;
  }
  marks_unholdable_ = false;
  std::uint64_t modified = 0;
  std::uint64_t previous = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    TKVNRowValue& value = *RowValue(i);
    if (value.modified_) {
      modified |= value.mark_bit_;
      --modified_values_;
    }
    if (value.previous_modified_) previous |= value.mark_bit_;
    value.modified_ = false;
    value.previous_modified_ = false;
  }
  held_bits_ = bits;
  held_modified_ = modified;
  held_previous_ = previous;
}

void TKVNRowValues::ReleaseMarks() {
  const std::uint64_t bits = held_bits_;
  held_bits_ = 0;
  for (std::int32_t i = 0; i < Count(); ++i) {
    auto* value = static_cast<TKVNRowValue*>(Value(i));
    if (value == nullptr || value->owner_ != this || (value->mark_bit_ & bits) == 0) continue;
    value->modified_ = (held_modified_ & value->mark_bit_) != 0;
    value->previous_modified_ = (held_previous_ & value->mark_bit_) != 0;
    if (value->modified_) ++modified_values_;
  }
  held_modified_ = 0;
  held_previous_ = 0;
}

void TKVNRowValues::SetCount(std::int32_t count) {
  ListChanging();
  TKVNValues::SetCount(count);
}

void TKVNRowValues::Add(TKVNValue* value) {
  ListChanging();
  TKVNValues::Add(value);
}

void TKVNRowValues::Insert(std::int32_t index, TKVNValue* value) {
  ListChanging();
  TKVNValues::Insert(index, value);
}

void TKVNRowValues::Delete(std::int32_t index) {
  ListChanging();
  TKVNValues::Delete(index);
}

void TKVNRowValues::ClearReferences() {
  ListChanging();
  TKVNValues::ClearReferences();
}

void TKVNRowValues::LoadFromStream(TKVNMemoryStream& stream) {
  ListChanging();
  TKVNValues::LoadFromStream(stream);
}

void TKVNRowValues::DisposeValue(TKVNValue* value) { EndValue(value); }

void TKVNRowValues::EndValue(TKVNValue* value) {
  // The value has left the list already, and its own flags stand at false while it is held.
  ListChanging();
  auto* at = reinterpret_cast<std::byte*>(value);
  std::byte* block = value_block_.get();
  if (block != nullptr && at >= block && at < block + value_block_size_) {
    value->~TKVNValue();
    PoisonValueSlot(at, kValueSlotSize);
    return;
  }
  delete value;
}

TKVNValue* TKVNRowValues::CreateValue(std::int32_t index) {
  TKVNColumnLayout* column = columns_->GetColumn(index);
  if (column->Computed()) return new TKVNComputedRowValue(this, column);
  return new TKVNStaticRowValue(this, column);
}

void TKVNRowValues::SetRowBuffer(TKVNMemoryStream* buffer) {
  if (buffer == row_buffer_) return;
  row_buffer_ = buffer;
  ClearModified();
}

bool TKVNFieldCopy::Plan(TKVNValue& source, TKVNValue& target) {
  source_ = dynamic_cast<TKVNStaticRowValue*>(&source);
  target_ = dynamic_cast<TKVNStaticRowValue*>(&target);
  if (source_ == nullptr || target_ == nullptr || source_ == target_ ||
      source.DataType() != target.DataType())
    return false;
  from_ = source_->Column()->FieldOffset();
  to_ = target_->Column()->FieldOffset();
  if (from_ < 0 || to_ < 0) return false;
  switch (target.DataType()) {
    case kTypeCharacter: {
      // Text is neither cut nor refused when the target's field holds every length the
      // source's may hold.
      const std::int32_t length = source_->Column()->FieldLength();
      const std::int32_t declared = target_->Column()->FieldLength();
      if (source.SubType() != target.SubType() || length < 0) return false;
      kind_ = target.SubType() == kSubTypeVarying ? Kind::kVarying : Kind::kFixed;
      if (kind_ == Kind::kVarying ? declared < length : declared != length) return false;
      size_ = length;
      return true;
    }
    case kTypeBoolean: kind_ = Kind::kBoolean; size_ = 1; return true;
    case kTypeSmallInt: kind_ = Kind::kNumber; size_ = 2; return true;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime: kind_ = Kind::kNumber; size_ = 4; return true;
    case kTypeBigInt:
    case kTypeTimestamp:
    case kTypeFloat: kind_ = Kind::kNumber; size_ = 8; return true;
    default: return false;
  }
}

bool TKVNWholeStore::Plan(TKVNValue& target) {
  target_ = dynamic_cast<TKVNStaticRowValue*>(&target);
  if (target_ == nullptr || target_->Column()->OffsetPlace() == nullptr) return false;
  offset_ = target_->Column()->OffsetPlace();
  type_ = target.DataType();
  switch (type_) {
    case kTypeSmallInt: return Range<std::int16_t>();
    case kTypeInteger: return Range<std::int32_t>();
    case kTypeBigInt: return Range<std::int64_t>();
    default: return false;
  }
}

bool TKVNFieldCopy::CopyText(const std::uint8_t* from, std::int64_t from_size, std::uint8_t* to,
                             std::int64_t to_size) const {
  const std::uint8_t* data = from + from_ + 1;
  std::int64_t count = size_;
  if (kind_ == Kind::kVarying) {
    if (from_ + 3 > from_size) return false;
    count = std::min<std::int64_t>(pw::LoadLE<std::uint16_t>(data), size_);
    data += 2;
  }
  if (data + count > from + from_size) return false;
  if (target_->Loaded() || (data >= to && data < to + to_size)) return false;
  std::uint8_t* at = to + to_;
  if (kind_ == Kind::kVarying) {
    if (to_ + 3 + count > to_size) return false;
    pw::StoreLE(at + 1, static_cast<std::uint16_t>(count));
    std::memmove(at + 3, data, static_cast<std::size_t>(count));
  } else {
    if (to_ + 1 + count > to_size) return false;
    std::memmove(at + 1, data, static_cast<std::size_t>(count));
  }
  at[0] = 1;
  target_->MarkStored();
  return true;
}

void TKVNRowValues::SetAllModified(bool flag) {
  // Every value of the list is held, none busy and none computed: each mark becomes the
  // previous one, and flag the mark.
  if (held_bits_ != 0) {
    if (!flag) {
      ClearHeldMarks();
      return;
    }
    held_previous_ = held_modified_;
    held_modified_ = held_bits_;
    Modified = true;
    return;
  }
  // Without an evaluated computed value to mark stale, every value clears its mark alike.
  if (!flag && evaluated_values_ == 0) {
    // The marks cleared are counted off once for the row, not value by value.
    std::int32_t cleared = 0;
    const std::int32_t count = Count();
    for (std::int32_t i = 0; i < count; ++i) {
      TKVNRowValue& value = *RowValue(i);
      if (value.busy_) continue;
      value.previous_modified_ = value.modified_;
      cleared += value.modified_ ? 1 : 0;
      value.modified_ = false;
    }
    modified_values_ -= cleared;
  } else {
    for (std::int32_t i = 0; i < Count(); ++i) RowValue(i)->SetModified(flag);
  }
  Modified = flag;
}

void TKVNRowValues::SetAllNull() {
  std::int32_t size = static_cast<std::int32_t>(row_buffer_->GetSize());
  std::memset(row_buffer_->GetMemory(), 0, static_cast<std::size_t>(size));
  ClearModified();
}

void TKVNRowValues::Assign(const TKVNValues& other) {
  const TKVNRowValues* rows = other.AsRowValues();
  if (rows == nullptr) {
    TKVNValues::Assign(other);
    return;
  }
  AssignRow(*rows);
}

int TKVNRowValues::CompareRowValue(TKVNRowValue* value, TKVNValue* other, bool last,
                                   std::int32_t partial_length, bool ignore_case) {
  if (IsCharacterOrClob(value))
    return value->Compare(*other, last ? partial_length : 0, value->Collation(), ignore_case);
  return value->Compare(*other, 0, 0, false);
}

int TKVNRowValues::Compare(const TKVNValues& other, std::int32_t partial_length,
                           bool ignore_case) {
  std::int32_t n = std::min(Count(), other.Count());
  for (std::int32_t i = 0; i < n; ++i) {
    TKVNRowValue* value = RowValue(i);
    if (value->Column()->Hidden()) continue;
    int result = CompareRowValue(value, other.Value(i), i == other.Count() - 1, partial_length,
                                 ignore_case);
    if (result != 0) return result;
  }
  return 0;
}

int TKVNRowValues::CompareColumns(const TKVNValues& key_values, std::int32_t partial_length,
                                  const std::vector<std::int32_t>& columns, bool ignore_case) {
  std::int32_t n = std::min(static_cast<std::int32_t>(columns.size()), key_values.Count());
  for (std::int32_t i = 0; i < n; ++i) {
    int result = CompareRowValue(RowValue(columns[static_cast<std::size_t>(i)]),
                                 key_values.Value(i),
                                 i == static_cast<std::int32_t>(columns.size()) - 1,
                                 partial_length, ignore_case);
    if (result != 0) return result;
  }
  return 0;
}

void TKVNRowValues::SaveRowToStream(TKVNMemoryStream& stream, bool with_modified) {
  std::int32_t n = static_cast<std::int32_t>(row_buffer_->GetSize()) - kRowHeaderSize;
  if (n > 0) stream.WriteBuffer(row_buffer_->GetMemory() + kRowHeaderSize, n);
  if (!with_modified) return;
  for (std::int32_t i = 0; i < Count(); ++i) stream.WriteByte(RowValue(i)->Modified() ? 1 : 0);
}

void TKVNRowValues::LoadRowFromStream(TKVNMemoryStream& stream, bool with_modified) {
  ClearModified();
  std::int32_t n = std::min<std::int32_t>(
      static_cast<std::int32_t>(row_buffer_->GetSize()) - kRowHeaderSize, stream.GetRemaining());
  if (n > 0) stream.ReadBuffer(row_buffer_->GetMemory() + kRowHeaderSize, n);
  if (!with_modified) return;
  for (std::int32_t i = 0; i < Count(); ++i) RowValue(i)->SetModified(stream.ReadByte() != 0);
}

void TKVNRowValues::LoadBlobs() {
  for (std::int32_t i : columns_->BlobColumns()) RowValue(i)->LoadBlob();
}

void TKVNRowValues::WriteBlobs(bool flag) {
  for (std::int32_t i : columns_->BlobColumns()) RowValue(i)->WriteBlob(flag);
}

void TKVNRowValues::ReleaseBlobs() {
  if (loaded_values_ == 0) return;
  for (std::int32_t i = 0; i < Count(); ++i) RowValue(i)->ReleaseBlob();
}

void TKVNRowValues::ClearValueMarks() {
  if (held_bits_ != 0) {
    // With only held marks to clear (and no object loaded), the values' ClearModified would
    // each only clear its mark.
    if (modified_values_ == 0 && loaded_values_ == 0 && evaluated_values_ == 0) {
      held_modified_ = 0;
      return;
    }
    ReleaseMarks();
  }
  if (modified_values_ != 0 || loaded_values_ != 0) {
    for (std::int32_t i = 0; i < Count(); ++i) RowValue(i)->ClearModified();
  } else if (evaluated_values_ != 0) {
    // Only computed values hold an evaluated result: the others have nothing to clear. The
    // positions are CreateValues' computed values. With no value marked modified and no large
    // object loaded, a computed value's ClearModified only gives up its result: that alone is
    // done here, inline, and the row's count of results taken down once.
    std::int32_t stale = 0;
    for (std::int32_t i : computed_positions_)
      stale += static_cast<TKVNComputedRowValue*>(RowValue(i))->GiveUpResult() ? 1 : 0;
    evaluated_values_ -= stale;
  }
}

void TKVNRowValues::ShareBlobs(TKVNRowValues& other) {
  for (std::int32_t i : columns_->BlobColumns())
    RowValue(i)->SetBlobBlock(other.RowValue(i)->GetBlobBlock());
}

void TKVNRowValues::UnshareBlobs() {
  for (std::int32_t i : columns_->BlobColumns()) RowValue(i)->SetBlobBlock(0);
}

TKVNRowLocks::TKVNRowLocks() : rows_(true, true) { rows_.SetUpperBound(kRowLockUpperBound); }

void TKVNRowLocks::AddRowLock(TKVNHandleObject* owner, std::int32_t row_id,
                              std::int32_t lock_value) {
  if (rows_.IsSet(row_id)) return;
  rows_.IncludeWithObject(row_id, new TKVNRowLock(owner, lock_value), true);
}

void TKVNRowLocks::AttachRowLock(std::int32_t row_id, TKVNRowLock* lock) {
  rows_.IncludeWithObject(row_id, lock, true);
}

bool TKVNRowLocks::FindRowLock(std::int32_t row_id, TKVNRowLock*& lock) const {
  TKVNSparseBitmapObject* object = nullptr;
  bool found = rows_.GetObject(row_id, object);
  lock = static_cast<TKVNRowLock*>(object);
  return found;
}

bool TKVNRowLocks::NextRowLock(std::int32_t& row_id, TKVNRowLock*& lock) const {
  TKVNSparseBitmapObject* object = nullptr;
  bool found = rows_.FindNextWithObject(row_id, object);
  lock = static_cast<TKVNRowLock*>(object);
  return found;
}

TKVNRowLock* TKVNRowLocks::DetachRowLock(std::int32_t row_id) {
  TKVNRowLock* lock = nullptr;
  FindRowLock(row_id, lock);
  rows_.Exclude(row_id, false);
  return lock;
}

void TKVNRowLocks::Clear() { rows_.Clear(); }

}  // namespace kvn
