// The text form of a text object: "Key:value;" items written and read with the string
// builder, and the comma text of its extra lines. The text comes from documents, undo data and
// the clipboard, so the reader trusts nothing in it: the builder's item reader never reads
// past the text, unknown keys are skipped and a type outside the table is ignored.
#include <string>

#include "platform/core/ansi_text.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/string_builder.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_style.h"

namespace qz::doc {

namespace {

// The limits here match the ones at which QZSetCommaText ends a bare item: comma and each byte up
// to 32. The unsigned cast keeps bytes from 128 up from counting as negative, and so as blanks,
// where char is signed. An empty item is quoted because a list of one empty item would otherwise
// give empty text, which reads back as no items.
bool NeedsQuotes(const AnsiString& item) {
  if (item.empty()) return true;
  for (char c : item)
    if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') return true;
  return false;
}

void AddBracketedItem(TQZStringBuilder& builder, std::string_view key, std::string_view value) {
  builder.Add(key);
  builder.Add(":[[");
  builder.AddBracketed(value);
  builder.Add("]];");
}

void AddQuotedItem(TQZStringBuilder& builder, std::string_view key, std::string_view value) {
  builder.Add(key);
  builder.Add(":\"");
  builder.AddNoDoubleQuotes(value);
  builder.Add("\";");
}

// Types whose size is never written: they take no room of their own.
bool HasNoSize(std::uint8_t type, const AnsiString& name) {
  return (type >= 1 && type <= 5) || (type == qzobjTextObject && name == "UNICODEC");
}

}  // namespace

// The items a, b c and say "x" become a,"b c","say ""x""": the first stays bare, the second is
// quoted for its blank, the third for its blank and quotes, with each inner quote doubled.
AnsiString QZCommaText(const std::vector<AnsiString>& items) {
  AnsiString text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    const AnsiString& item = items[i];
    if (!NeedsQuotes(item)) {
      text += item;
      continue;
    }
    text += '"';
    for (char c : item) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

// Replaces the list with the items of the text. Blanks separate items just as commas do, so "a
// b,c" gives three items; "a,,b" also gives three, the middle one empty. A quoted item without its
// closing quote runs to the end of the text.
void QZSetCommaText(std::vector<AnsiString>& items, std::string_view text) {
  items.clear();
  std::size_t p = 0;
  const auto skipBlanks = [&] {
    while (p < text.size() && static_cast<unsigned char>(text[p]) <= ' ') ++p;
  };
  skipBlanks();
  while (p < text.size()) {
    AnsiString item;
    if (text[p] == '"') {
      ++p;
      while (p < text.size()) {
        if (text[p] == '"') {
          // A doubled quote stands for one quote inside the item; a single one ends the item.
          if (p + 1 < text.size() && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      // Standing on a comma this yields an empty item; the comma is consumed below, so each round
      // still moves forward.
      while (p < text.size() && text[p] != ',' && static_cast<unsigned char>(text[p]) > ' ')
        item += text[p++];
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < text.size() && text[p] == ',') {
      ++p;
      skipBlanks();
      // A comma at the very end stands before one more, empty item.
      if (p >= text.size()) items.emplace_back();
    }
  }
}

// Items at their default are mostly left out, and SetDescription resets nothing, so an omitted
// item leaves the reading object's value as it is. A faithful copy therefore needs a fresh object
// on the reading side. Types without a size also lose their offsets and wrap mode here.
AnsiString TQZTextObj::GetDescription(bool omitStyle) const {
  TQZStringBuilder builder;
  builder.AddNameValue("Type", ObjType);
  if (const std::uint32_t stored = QZModeToStored(Mode); stored != 0)
    builder.AddNameValue("Mode", static_cast<int>(stored));
  if ((frame_ & 15) != 0) builder.AddNameValue("Frame", frame_ & 15);
  if (!Name.empty()) AddQuotedItem(builder, "Name", Name);
  if (!omitStyle && !StyleName.empty()) AddQuotedItem(builder, "Class", StyleName);
  if (!source_.empty()) AddBracketedItem(builder, "Source", source_);
  if (!omitStyle && OwnStyle != nullptr) AddBracketedItem(builder, "Style", OwnStyle->GetStyleString());
  // Comma text can hold double quotes of its own, so it goes into the bracketed form.
  if (extra_) AddBracketedItem(builder, "Extra", QZCommaText(*extra_));
  if (!params_.empty()) AddBracketedItem(builder, "Params", params_);
  if (IParam != 0) builder.AddNameValue("IParam", IParam);
  if (CParam != 0) builder.AddNameValue("CParam", CParam);
  if (!HasNoSize(ObjType, Name)) {
    builder.AddNameValue("Width", Width);
    builder.AddNameValue("Height", Height);
    if (relX_ != 0) builder.AddNameValue("RelX", relX_);
    if (VOffset != 0) builder.AddNameValue("RelY", VOffset);
    builder.AddNameValue("Wrap", WrapMode);
  }
  // The object's running number, never its address: readers ignore the value.
  if (objRef_ != nullptr) builder.AddNameValue("Object", static_cast<int>(runningNr_));
  return builder.GetAnsiString();
}

// Applies the items in the order of the text, the numbers straight to the fields and not through
// the setters. An exception on the way leaves the items before it applied.
void TQZTextObj::SetDescription(std::string_view text) {
  // The length is capped before it is narrowed to int, so that a very long text cannot give a
  // negative number.
  TQZStringBuilder builder(static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFF00)));
  builder.Add(text);
  if (!builder.StartItems()) return;
  for (TQZItemKind kind = builder.NextItem(); kind != qzItemNone; kind = builder.NextItem()) {
    const AnsiString key = pw::AnsiLowerCase(builder.ItemName());
    if (kind == qzItemText) {
      const AnsiString& value = builder.GetItemText();
      if (key == "name") {
        Name = value;
      } else if (key == "class") {
        StyleName = value;
      } else if (key == "source") {
        SetSource(value);
      } else if (key == "style") {
        // Makes OwnStyle, which the next line dereferences. It raises EQZTextObjError on an
        // unattached object, so attach the object before reading a description with a Style item.
        SetUseOwnStyle(true);
        SetStyleString(*OwnStyle, value, false, false);
      } else if (key == "extra") {
        SetUseExtra(true);
        QZSetCommaText(*extra_, value);
      } else if (key == "params") {
        SetParams(value);
      }
      continue;
    }
    if (kind != qzItemInteger) continue;
    const int value = builder.ItemInteger();
    if (key == "type") {
      // Types 0 to 13 are taken; 14 leaves the present type in place.
      if (value >= 0 && value < kQZTextObjTypeCount) ObjType = static_cast<std::uint8_t>(value);
    } else if (key == "mode") {
      // GetDescription writes the stored bits as a signed number, so a set top bit arrives as a
      // negative value; the cast gives back the same bits.
      Mode = QZStoredToMode(static_cast<std::uint32_t>(value));
    } else if (key == "frame") {
      frame_ = static_cast<std::uint8_t>(value & 15);
    } else if (key == "wrap") {
      WrapMode = value;
    } else if (key == "rely") {
      VOffset = value;
    } else if (key == "relx") {
      relX_ = value;
    } else if (key == "width") {
      Width = value;
    } else if (key == "height") {
      Height = value;
    } else if (key == "iparam") {
      IParam = value;
    } else if (key == "cparam") {
      CParam = value;
    }
  }
}

}  // namespace qz::doc
