// TQZLabelDef: the geometry of a sheet of labels on which a document can be laid out, and its
// text form: the name, "=", and the 40-byte geometry record as 80 upper-case hex digits. The
// record is kept as bytes (little-endian IEEE singles) because that is what the text carries.
// Lengths are in the record's unit: centimetres when the unit byte is 0, inches otherwise.
#ifndef RICHTEXT_DOCUMENT_LABEL_DEF_H
#define RICHTEXT_DOCUMENT_LABEL_DEF_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/ansi_string.h"

namespace qz::doc {

class TQZRTFDataCollection;

class TQZLabelDef {
 public:
  static constexpr std::size_t kRecordSize = 40;
  static constexpr const char* kDefaultName = "2x6 - Din A4";

  explicit TQZLabelDef(TQZRTFDataCollection* owner = nullptr);
  TQZLabelDef(const TQZLabelDef&) = delete;
  TQZLabelDef& operator=(const TQZLabelDef&) = delete;

  bool GetActive() const { return LabelMode != 0; }
  std::int32_t GetSkipCount() const { return SkipCount; }
  int GetColumns() const { return record_[0]; }
  int GetRows() const { return record_[1]; }
  bool GetInchUnit() const { return record_[2] != 0; }
  // Only the unit byte: the lengths keep their numbers.
  void SetInchUnit(bool inches) { record_[2] = inches ? 1 : 0; }
  float GetMarginLeft() const { return Float(4); }
  float GetMarginRight() const { return Float(8); }
  float GetMarginTop() const { return Float(12); }
  float GetMarginBottom() const { return Float(16); }
  float GetGapHorizontal() const { return Float(20); }
  float GetGapVertical() const { return Float(24); }
  float GetSheetWidth() const { return Float(28); }
  float GetSheetHeight() const { return Float(32); }
  float GetPadding() const { return Float(36); }
  const std::u16string& GetCaption() const { return Caption; }
  const std::u16string& GetName() const { return Name; }

  pw::AnsiString GetDefinition() const;
  // Reads a definition text; a text without "=" or without exactly 80 hex digits after it
  // changes at most the name. A record in the other unit is converted into this one's.
  void SetDefinition(std::string_view text);
  void Assign(const TQZLabelDef& source) { SetDefinition(source.GetDefinition()); }
  // Asks the owning document for a reformat while the label layout is on.
  void DefinitionChanged();

  std::uint16_t LabelMode = 0;  // not 0: the document is laid out as labels
  std::int32_t SkipCount = 0;   // label positions left empty at the start of the first sheet
  std::u16string Name;
  std::u16string Caption;       // when not empty, shown above each label row

 private:
  float Float(std::size_t offset) const;
  void SetFloat(std::size_t offset, float value);

  TQZRTFDataCollection* owner_;  // not owned
  std::array<std::uint8_t, kRecordSize> record_{};
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_LABEL_DEF_H
