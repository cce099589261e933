#include "dbengine/storage/backup_file.h"

#include <cstring>
#include <limits>
#include <vector>

#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/stream.h"
#include "dbengine/storage/table_file.h"
#include "platform/core/byte_order.h"

namespace kvn {
namespace {

// Reads fields from header bytes already in memory; once a read would pass the end every
// later read fails too, so a caller checks Good() once at the end.
class HeaderReader {
 public:
  HeaderReader(const std::uint8_t* bytes, std::int64_t size) : bytes_(bytes), size_(size) {}

  bool Good() const { return good_; }
  std::int64_t Remaining() const { return good_ ? size_ - at_ : 0; }

  bool Take(void* target, std::int64_t count) {
    if (!good_ || count < 0 || count > size_ - at_) {
      good_ = false;
      return false;
    }
    if (count > 0) std::memcpy(target, bytes_ + at_, static_cast<std::size_t>(count));
    at_ += count;
    return true;
  }
  template <typename T>
  T Number() {
    std::uint8_t raw[sizeof(T)] = {};
    Take(raw, sizeof(T));
    std::uint64_t value = 0;
    for (std::size_t i = sizeof(T); i > 0; --i) value = (value << 8) | raw[i - 1];
    return static_cast<T>(value);
  }
  std::string Text() {
    const auto length = Number<std::int32_t>();
    if (length < 0 || length > Remaining()) {
      good_ = false;
      return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    Take(text.data(), length);
    return text;
  }

 private:
  const std::uint8_t* bytes_;
  std::int64_t size_;
  std::int64_t at_ = 0;
  bool good_ = true;
};

// The smallest table entry: an empty name, the checksum (backups only), the offset and the size.
constexpr std::int64_t MinEntrySize(bool update_file) { return update_file ? 4 + 8 + 8 : 4 + 4 + 8 + 8; }

}  // namespace

void TKVNBackupHeader::WriteTo(TKVNMemoryStream& target) const {
  Signature.SaveToStream(target);
  target.WriteString(Description, 0, false);
  target.WriteString(DatabaseName, 0, false);
  target.WriteString(DatabasePath, 0, false);
  target.WriteInt64(Created);
  target.WriteString(User, 0, false);
  target.WriteInt32(Compression);
  if (!UpdateFile) {
    target.WriteBoolean(CatalogIncluded);
    target.WriteInt32(static_cast<std::int32_t>(Catalog.size()));
    if (!Catalog.empty())
      target.WriteBuffer(Catalog.data(), static_cast<std::int32_t>(Catalog.size()));
  }
  target.WriteInt32(static_cast<std::int32_t>(Tables.size()));
  for (const TKVNBackupTableEntry& entry : Tables) {
    target.WriteString(entry.Name, 0, false);
    if (!UpdateFile) target.WriteUInt32(entry.Checksum);
    target.WriteInt64(entry.Offset);
    target.WriteInt64(entry.Size);
  }
}

bool TKVNBackupHeader::ReadFrom(TKVNStream& source, std::int64_t file_size) {
  std::int32_t length = 0;
  if (source.ReadInteger(length) != 4) return false;
  const std::int64_t header_end = source.GetPosition() + static_cast<std::int64_t>(length);
  if (length < TKVNDigest::kDigestSize || length > kBackupMaxHeaderSize || header_end > file_size)
    return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (source.ReadBuffer(bytes.data(), length) != length) return false;
  HeaderReader in(bytes.data(), length);
  TKVNDigest::Bytes digest{};
  in.Take(digest.data(), TKVNDigest::kDigestSize);
  TKVNMemoryStream digest_stream;
  digest_stream.WriteBuffer(digest.data(), TKVNDigest::kDigestSize);
  digest_stream.SetPosition(0);
  Signature.LoadFromStream(digest_stream);
  Description = in.Text();
  DatabaseName = in.Text();
  DatabasePath = in.Text();
  Created = in.Number<std::int64_t>();
  User = in.Text();
  Compression = in.Number<std::int32_t>();
  CatalogIncluded = false;
  Catalog.clear();
  if (!UpdateFile) {
    std::uint8_t included = 0;
    in.Take(&included, 1);
    CatalogIncluded = included != 0;
    const auto catalog_length = in.Number<std::int32_t>();
    if (!in.Good() || catalog_length < 0 || catalog_length > in.Remaining()) return false;
    Catalog.assign(static_cast<std::size_t>(catalog_length), 0);
    in.Take(Catalog.data(), catalog_length);
  }
  const auto count = in.Number<std::int32_t>();
  if (!in.Good() || count < 0 || count > in.Remaining() / MinEntrySize(UpdateFile)) return false;
  Tables.assign(static_cast<std::size_t>(count), {});
  for (TKVNBackupTableEntry& entry : Tables) {
    entry.Name = in.Text();
    entry.Checksum = UpdateFile ? 0 : in.Number<std::uint32_t>();
    entry.Offset = in.Number<std::int64_t>();
    entry.Size = in.Number<std::int64_t>();
    // Every part lies behind the header and inside the file (a backup's holds at least its
    // sections' ends; an update file's parts are bounded by their size).
    if (!in.Good() || entry.Size < 0 || entry.Offset < header_end ||
        entry.Offset > file_size - (UpdateFile ? 0 : 4) ||
        (UpdateFile && entry.Size > file_size - entry.Offset))
      return false;
  }
  return in.Good() && in.Remaining() == 0 && Compression >= 0 && Compression <= 9;
}

std::int32_t ReadBackupSection(TKVNStream& source, std::int32_t compression_level,
                               const TKVNBackupPieceSink& sink) {
  TKVNCompressionManager compressor;
  TKVNMemoryStream piece;
  TKVNMemoryStream unpacked;
  const std::int32_t cap = compression_level > 0 ? kBackupMaxPackedPiece : kBackupPieceSize;
  // Each piece is read in one go together with the length behind it, which is the next
  // piece's or the section's end. The source does not change while it is read: its size is
  // asked once, not of the file system for every piece.
  const std::int64_t size = source.GetSize();
  std::int32_t length = 0;
  if (source.ReadInteger(length) != 4) return -1;
  for (;;) {
    if (length == 0) return 1;
    if (length < 0 || length > cap || length > size - source.GetPosition()) return -1;
    piece.SetSize(length + 4);
    const std::int32_t got = source.ReadBuffer(piece.GetMemory(), length + 4);
    if (got < length) return -1;
    const bool next_read = got == length + 4;
    std::int32_t next = 0;
    if (next_read) next = pw::LoadLE<std::int32_t>(piece.GetMemory() + length);
    piece.SetSize(length);
    TKVNMemoryStream* in = &piece;
    if (compression_level > 0) {
      unpacked.Clear();
      piece.SetPosition(0);
      try {
        compressor.Uncompress(piece, unpacked, kBackupPieceSize);
      } catch (const EKVNException&) {
        return -1;
      }
      if (unpacked.GetSize() == 0) return -1;
      in = &unpacked;
    }
    if (!sink(in->GetMemory(), static_cast<std::int32_t>(in->GetSize()))) return 0;
    if (!next_read) return -1;
    length = next;
  }
}

}  // namespace kvn
