// Stored document bytes: files, copies and applying them to an engine.
#include "richtext/document/blob_contents.h"

#include <fstream>
#include <iterator>

#include "platform/core/exception.h"

namespace qz::doc {

void TQZRTFBlobContents::LoadFromFile(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) throw pw::Exception("Cannot open file \"" + fileName + "\"");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw pw::Exception("Cannot read file \"" + fileName + "\"");
  bytes_ = std::move(bytes);
}

void TQZRTFBlobContents::SaveToFile(const std::string& fileName) const {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  if (!file) throw pw::Exception("Cannot create file \"" + fileName + "\"");
  file.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  if (!file) throw pw::Exception("Cannot write file \"" + fileName + "\"");
}

void TQZRTFBlobContents::Assign(const TQZRTFBlobContents& source) {
  if (&source == this) return;
  FormatName = source.FormatName;
  bytes_ = source.bytes_;
}

void TQZRTFBlobContents::Apply() {
  if (IsEmpty()) return;
  if (Engine == nullptr) throw pw::Exception(kApplyWithoutEngine);
  // The bytes reach the engine's document through the engine's own load, which comes with
  // the engine; until an engine can load, an engine-bound Apply leaves its document as it is.
}

}  // namespace qz::doc
