// What the RTF reader tests share: a read into the document tests' document and the questions
// asked of its result.
#ifndef TESTS_RICHTEXT_FORMATS_RTF_READ_H
#define TESTS_RICHTEXT_FORMATS_RTF_READ_H

#include <algorithm>
#include <string>

#include "platform/core/memory_stream.h"
#include "richtext/document/environment.h"
#include "richtext/formats/format_registry.h"
#include "richtext/formats/rtf_reader.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "tests/richtext/formatting/format_fixture.h"

namespace qz::fmt::testing {

class RtfReadTest : public FormatTest {
 protected:
  // Reads the bytes into a new loaded block, which becomes `block`.
  void Read(const std::string& rtf, const char* options = "RTF") {
    pw::TMemoryStream in;
    in.Write(rtf.data(), static_cast<std::int32_t>(rtf.size()));
    in.Seek(0, pw::TSeekOrigin::soBeginning);
    TQZRTFReader reader(&document);
    reader.SetOptions(options);
    block = reader.Parse(in);
  }
  // The top-level paragraph n of the block; none past the end.
  TParagraph* Par(int n) const {
    TParagraph* par = block != nullptr ? block->FirstPar : nullptr;
    for (; par != nullptr && n > 0; --n) par = par->NextSibling;
    return par;
  }
  // The texts of the top-level paragraphs joined by "|".
  std::u16string BodyText() const {
    std::u16string text;
    for (TParagraph* par = Par(0); par != nullptr; par = par->NextSibling) {
      if (par != Par(0)) text += u'|';
      text += Text(par);
    }
    return text;
  }
  // The paragraphs as a tree: a table "T[...]", its rows "R[...]", cells "C(...)" holding their
  // text or, for child paragraphs, "{...}" each; paragraphs side by side joined by "|". Text
  // objects show as "<name>" (opening "<+name>", closing "<-name>").
  static std::string Tree(const TParagraph* first) {
    std::string out;
    for (const TParagraph* par = first; par != nullptr; par = par->NextSibling) {
      if (par != first) out += '|';
      if (par->IsTable()) {
        out += "T[" + Tree(par->FirstChild) + "]";
      } else if (par->IsRow()) {
        out += "R[" + Tree(par->FirstChild) + "]";
      } else {
        std::string text;
        for (int i = 0; i < par->CharCount; ++i) {
          const char16_t c = par->CharAt(i);
          if (const qz::TQZTextObj* object = par->ObjectAt(i)) {
            text += '<';
            if ((object->Mode & qz::kQZObjModeOpening) != 0) text += '+';
            if ((object->Mode & qz::kQZObjModeClosing) != 0) text += '-';
            text += object->Name + '>';
          } else {
            text += c < 128 ? static_cast<char>(c) : '?';
          }
        }
        if (par->HasChildren()) text += "{" + Tree(par->FirstChild) + "}";
        out += par->IsCell() ? "C(" + text + ")" : text;
      }
    }
    return out;
  }
  std::string Tree() const { return Tree(block != nullptr ? block->FirstPar : nullptr); }
  // The value of a character attribute at a position, -1 when absent.
  int CharValue(TParagraph* par, int position, int id) {
    qz::TQZStoredCharAttrInterface attrs(&props);
    attrs.SetCharAttrIndex(par->AttrWordAt(position));
    int value = -1;
    return attrs.GetCharAttr(id, value) ? value : -1;
  }

  // The value a character shows: its own, else its paragraph style's, else the document's
  // default; -1 when none gives it.
  // Style bits (bold, italic, ...) a character does not set itself come from its style.
  int ShownCharValue(TParagraph* par, int position, int id) {
    const qz::TQZRTFStyleElement* style = props.Styles().FindByID(par->GetStyleID());
    std::int32_t value = -1;
    if (id == attr::CharStyleON) {
      const int own = std::max(CharValue(par, position, id), 0);
      const int mask = std::max(CharValue(par, position, attr::CharStyleMask), 0);
      const int inherited = style != nullptr && style->TextStyle().GetAttr(id, value) ? value : 0;
      return (own & mask) | (inherited & ~mask) | (mask == 0 ? own : 0);
    }
    if (const int own = CharValue(par, position, id); own >= 0) return own;
    if (style != nullptr && style->TextStyle().GetAttr(id, value)) return value;
    int shown = -1;
    if (document.DefaultAttr != nullptr && document.DefaultAttr->GetCharAttr(id, shown)) return shown;
    return -1;
  }

  qz::doc::TQZRTFDataBlock* block = nullptr;
};

// With this folder's readers, writers and picture classes registered for the document.
class RtfFormatsTest : public RtfReadTest {
 protected:
  RtfFormatsTest() : environment(nullptr) {
    QZAddTextFormats(environment);
    props.SetEnviroment(&environment);
  }
  ~RtfFormatsTest() override { props.SetEnviroment(nullptr); }

  qz::doc::TScrivloBasicEnviroment environment;
};

}  // namespace qz::fmt::testing

#endif  // TESTS_RICHTEXT_FORMATS_RTF_READ_H
