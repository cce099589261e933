// TQZRTFBlobContents: a whole stored document kept as bytes by a component, with the format
// name it was saved in, until it is applied to the document of an engine.
#ifndef RICHTEXT_DOCUMENT_BLOB_CONTENTS_H
#define RICHTEXT_DOCUMENT_BLOB_CONTENTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/ansi_string.h"

namespace qz {
class TQZRTFEngineBasis;
}

namespace qz::doc {

class TQZRTFBlobContents {
 public:
  static constexpr const char* kApplyWithoutEngine = "Apply cannot be used for this RTFText object!";

  explicit TQZRTFBlobContents(qz::TQZRTFEngineBasis* engine = nullptr) : Engine(engine) {}

  bool IsEmpty() const { return bytes_.empty(); }
  void Clear(bool really) {
    if (really) bytes_.clear();
  }
  // Stored only when it holds bytes.
  bool IsStored() const { return !IsEmpty(); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  void SetBytes(std::vector<std::uint8_t> bytes) { bytes_ = std::move(bytes); }
  pw::AnsiString GetAsString() const { return pw::AnsiString(bytes_.begin(), bytes_.end()); }
  void SetAsString(const pw::AnsiString& text) { bytes_.assign(text.begin(), text.end()); }
  // The whole file; raises pw::Exception when it cannot be read or written.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  void Assign(const TQZRTFBlobContents& source);
  // Nothing when empty; without an engine the exception kApplyWithoutEngine.
  void Apply();

  qz::TQZRTFEngineBasis* Engine;  // not owned; may be none
  pw::AnsiString FormatName = "SCRIVLO";

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_BLOB_CONTENTS_H
