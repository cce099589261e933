// The document's font object and the character-attribute stack. TQZFont, bound to a document,
// reads and writes the attributes at the caret or over the selection through the document's
// character-attribute interface; unbound, it only keeps its values (never a style set). The
// stack keeps the attributes in force while text is painted, measured or split: an opening
// hyperlink, bookmark, SPAN or code object pushes a level with its style and own attributes,
// its closing object (same pairing number) pops it again.
#ifndef RICHTEXT_MODEL_FONT_STACK_H
#define RICHTEXT_MODEL_FONT_STACK_H

#include <cstdint>
#include <vector>

#include "platform/core/ansi_string.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/char_attr_interface.h"

namespace pw {
class TFont;
}

namespace qz {

using pw::AnsiString;

class TQZRTFDataCollection;
class TQZTextObj;

class TQZFont {
 public:
  TQZFont() = default;
  virtual ~TQZFont() = default;
  TQZFont(const TQZFont&) = delete;
  TQZFont& operator=(const TQZFont&) = delete;

  // None unbinds; the document is not owned.
  TQZRTFDataCollection* Document() const { return document_; }
  void SetDocument(TQZRTFDataCollection* document) { document_ = document; }

  bool Active = false;      // stored only
  bool UseBKColor = false;  // AssignTo an interface passes the background colour only then

  // Getters ask the bound interface first; an attribute it lacks reads as the stored value
  // (styles as the empty set).
  std::uint32_t GetColor();
  void SetColor(std::uint32_t colour);
  std::uint32_t GetBKColor();
  void SetBKColor(std::uint32_t colour);
  AnsiString GetName();
  void SetName(const AnsiString& name);
  float GetSize();
  void SetSize(float points);
  WrtStyle GetStyle();
  void SetStyle(WrtStyle styles);  // only ever written to the bound interface
  int Charset() const { return charset_; }

  // "Arial", 11 points, no colours, character set -1.
  void SetDefaults();
  // From another font (its AssignTo) or from a platform font.
  virtual void Assign(TQZFont& source);
  void Assign(const pw::TFont& source);
  // The interface is cleared first and gets only what is set here.
  void AssignTo(TQZAbstractCharAttrInterface& destination);
  void AssignTo(TQZFont& destination);
  void AssignTo(pw::TFont& destination);

 private:
  TQZAbstractCharAttrInterface* Bound() const;

  std::uint32_t color_ = kQZNoColor;
  std::uint32_t bkColor_ = kQZNoColor;
  float size_ = 0;
  AnsiString name_;
  TQZRTFDataCollection* document_ = nullptr;  // not owned
  int charset_ = 0;
};

class TQZCharAttrStack {
 public:
  static constexpr int kGrowth = 10;

  explicit TQZCharAttrStack(TQZRTFDataCollection* document) : document_(document) {}
  TQZCharAttrStack(const TQZCharAttrStack&) = delete;
  TQZCharAttrStack& operator=(const TQZCharAttrStack&) = delete;

  TQZAttrRecord Current;  // the attributes in force
  bool Used = false;      // set by whoever merges paragraph styles into Current

  // Saves Current as a new level.
  void Push();
  // Back to the attributes saved by the last Push; false (nothing changed) when empty.
  bool Pop();
  void Reset();
  bool IsActive() const { return Used || count_ > 0; }
  // Opens or closes the object's level; true when Current may have changed.
  bool ApplyObject(const TQZTextObj* object);
  int Count() const { return count_; }

 private:
  std::vector<TQZAttrRecord> stack_;   // saved records, grown in steps of kGrowth
  std::vector<std::int32_t> ids_;      // pairing number of the object that opened each level
  int count_ = 0;                      // levels in use
  TQZRTFDataCollection* document_;     // whose styles and options apply; not owned
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_FONT_STACK_H
