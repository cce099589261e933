// The backup file: a header, then one part per table holding the table's files as sections of
// pieces. Every integer is little-endian; a string is an int32 length and that many bytes.
//
//   int32 header length | header: signature digest [16], description, database name, database
//   path, created i64, user, compression i32, catalog included u8, catalog length i32, catalog
//   bytes, table count i32, per table: name, structure checksum u32, offset i64, size i64
//
// A section is a run of pieces (int32 length L > 0, then L bytes: at most kBackupPieceSize bytes
// of the file, as they are or as one zlib stream at the header's compression), ended by an
// int32 0. The header is written before the parts with zero offsets and again after them with
// the real ones, at the same length, so a file cut anywhere lacks a section's end.
//
// An update file's header is the same without the catalog fields and the checksums:
//
//   signature [16], description, database name, database path, created i64, user,
//   compression i32, table count i32, per table: name, offset i64, size i64
//
// Nothing read from a backup or an update file is trusted: every length is held against the bytes that remain and
// a cap before it is used, and an inflated piece may not grow past the piece size.
#ifndef DBENGINE_STORAGE_BACKUP_FILE_H
#define DBENGINE_STORAGE_BACKUP_FILE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/digest_cipher.h"

namespace kvn {

class TKVNMemoryStream;
class TKVNStream;

// Largest header a reader accepts, whatever the file's size.
inline constexpr std::int32_t kBackupMaxHeaderSize = 256 * 1024 * 1024;
// Largest stored piece: a piece's bytes deflated, with zlib's worst-case growth.
inline constexpr std::int32_t kBackupMaxPackedPiece = 65536 + 65536 / 8 + 1024;

struct TKVNBackupTableEntry {
  std::string Name;
  std::uint32_t Checksum = 0;
  std::int64_t Offset = 0;
  std::int64_t Size = 0;
};

struct TKVNBackupHeader {
  // The header of an update file rather than of a backup.
  bool UpdateFile = false;
  TKVNDigest Signature;
  std::string Description;
  std::string DatabaseName;
  std::string DatabasePath;
  std::int64_t Created = 0;
  std::string User;
  std::int32_t Compression = 0;
  bool CatalogIncluded = false;
  std::vector<std::uint8_t> Catalog;
  std::vector<TKVNBackupTableEntry> Tables;

  // The header's bytes without the length in front.
  void WriteTo(TKVNMemoryStream& target) const;
  // The header at the stream's position, preceded by its length; the file holds file_size
  // bytes in all. False when the header is short or any length in it runs past its end, a
  // table's part past the file's end, or the compression is not a zlib level.
  // UpdateFile says which header is read.
  bool ReadFrom(TKVNStream& source, std::int64_t file_size);
};

// Called with the bytes of each piece as they come; false stops the copy.
using TKVNBackupPieceSink = std::function<bool(const std::uint8_t* bytes, std::int32_t count)>;

// The section at the source's position, each piece inflated when the level is above 0 and
// handed to the sink. Returns 1 when the section ended, 0 when the sink stopped it, and -1 when
// the section is cut short or a piece is malformed (nothing more is read then). After 1 the
// source stands behind the section's end; each piece is read with the length that follows it.
std::int32_t ReadBackupSection(TKVNStream& source, std::int32_t compression_level,
                               const TKVNBackupPieceSink& sink);

}  // namespace kvn

#endif  // DBENGINE_STORAGE_BACKUP_FILE_H
