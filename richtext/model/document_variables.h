// The document variables: named texts (title, author, ...) and named binary data that a
// document carries along and the formats save. Names are compared without regard to case; a
// text variable and a binary variable may share a name.
#ifndef RICHTEXT_MODEL_DOCUMENT_VARIABLES_H
#define RICHTEXT_MODEL_DOCUMENT_VARIABLES_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/enum_set.h"

namespace qz {

using pw::AnsiString;

class TQZRTFDataCollection;
class TQZRTFExtraDataCollection;

enum TQZRTFExtraSubType : std::uint8_t { qzxDefault, qzxString, qzxNumber, qzxBoolean, qzxDate };

enum class TQZRTFExtraDataOption : std::uint8_t {
  qzxSaveToRTF,
  qzxLoadFromRTF,
  qzxDoNotClear,
  qzxDoNotRemoveOnClear,
  qzxInvisible,
};
using TQZRTFExtraDataOptions = pw::TSet<TQZRTFExtraDataOption>;

enum TQZRTFExtraDataMode : std::uint8_t { qzxTextVariable = 0, qzxBinaryVariable = 1 };

class TQZRTFExtraDataItem {
 public:
  explicit TQZRTFExtraDataItem(TQZRTFExtraDataCollection* collection);
  virtual ~TQZRTFExtraDataItem();
  TQZRTFExtraDataItem(const TQZRTFExtraDataItem&) = delete;
  TQZRTFExtraDataItem& operator=(const TQZRTFExtraDataItem&) = delete;

  // Name, text, mode, options and sub type; the data of a binary variable is copied.
  virtual void Assign(const TQZRTFExtraDataItem& source);
  // "name= \"text\"", "name (n Bytes)" or "name <empty>".
  virtual AnsiString GetDisplayName() const;
  virtual void ClearData();  // empties text and data

  const AnsiString& GetText() const { return Text; }
  void SetText(const AnsiString& text) { Text = text; }
  std::vector<std::uint8_t>& GetData() { return data_; }
  const std::vector<std::uint8_t>& GetData() const { return data_; }
  // Whether the name is one the RTF writer treats as document information.
  bool IsInfoVariable() const;
  TQZRTFExtraDataCollection* Collection() const { return collection_; }

  AnsiString Name;
  AnsiString Text;
  TQZRTFExtraDataMode Mode = qzxTextVariable;
  TQZRTFExtraSubType SubType = qzxDefault;
  TQZRTFExtraDataOptions Options;

 private:
  TQZRTFExtraDataCollection* collection_;  // not owned
  std::vector<std::uint8_t> data_;
};

class TQZRTFExtraDataCollection {
 public:
  explicit TQZRTFExtraDataCollection(TQZRTFDataCollection* owner = nullptr);
  ~TQZRTFExtraDataCollection();
  TQZRTFExtraDataCollection(const TQZRTFExtraDataCollection&) = delete;
  TQZRTFExtraDataCollection& operator=(const TQZRTFExtraDataCollection&) = delete;

  TQZRTFDataCollection* GetOwner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TQZRTFExtraDataItem* GetItem(int index) const;  // none outside 0..Count()-1
  TQZRTFExtraDataItem* Add();
  void Delete(int index);
  void Clear();

  // The first variable of the mode and name; none when there is none.
  TQZRTFExtraDataItem* Find(std::string_view name, TQZRTFExtraDataMode mode) const;
  AnsiString GetText(std::string_view name) const;  // empty when there is no such variable
  // Sets the text variable; a missing one is added only for a text that is not empty.
  void SetText(std::string_view name, const AnsiString& text);
  // Adds the text variable (also for an empty text), or appends to or replaces its text.
  void SetOrAppendText(std::string_view name, const AnsiString& text, bool append);
  // The binary variable of the name, added when missing.
  TQZRTFExtraDataItem* GetDataItem(std::string_view name);

 private:
  TQZRTFExtraDataItem* AddVariable(std::string_view name, TQZRTFExtraDataMode mode);

  TQZRTFDataCollection* owner_;  // not owned
  std::vector<std::unique_ptr<TQZRTFExtraDataItem>> items_;
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_DOCUMENT_VARIABLES_H
