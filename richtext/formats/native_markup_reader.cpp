/*
 * Turns tagged text back into a document. Parse takes the input byte by byte and gathers text in
 * run_; a tag first flushes that text and then changes the attributes, the current paragraph or
 * the block being filled. Character sets, styles, sections and number styles carry the file's own
 * numbers, which are translated through tables filled by earlier tags, so a definition has to
 * stand before its first use. The flag outside_ marks the gap between top-level paragraphs, where
 * text is dropped and Cur() gives null. Other modes divert the loop: skipping an element, spelling
 * out an entity, and collecting the data of an object.
 */
#include "richtext/formats/native_markup_reader.h"

#include <algorithm>
#include <limits>

#include "platform/core/exception.h"
#include "platform/core/stream.h"
#include "richtext/document/base64.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_style.h"
#include "richtext/model/text_routines.h"
#include "richtext/formats/native_markup_writer.h"

namespace qz::fmt {

namespace {

// Both tables start with this many empty slots. A number inside this range that no tag has defined
// reads as character set 0 or as no style.
constexpr std::size_t kInitialMapSize = 1000;
// Spare slots added beyond the number that did not fit, so ascending numbers do not resize the
// table each time: set 1000 takes it from 1000 to 1512 slots.
constexpr std::size_t kMapStep = 512;
constexpr std::size_t kStyleMapStep = 100;
// This and the other single-bit constants here are tested against LoadRestrictions().
constexpr std::uint32_t kNoPageFormats = 1u << 1;
constexpr std::uint32_t kNoVariables = 1u << 3;
// Stops new styles only; a style the document already has under that name is still refilled from
// the file.
constexpr std::uint32_t kNoStyleCreation = 1u << 12;
// No file holds more sections or numbering styles than this; more are ignored.
constexpr std::size_t kMaxSections = 10000;
constexpr std::size_t kMaxNumberStyles = 10000;
// The longest embedded object a file may carry raw or in Base64.
constexpr std::int64_t kMaxObjectBytes = std::int64_t{64} << 20;
// Stops both creating and refilling styles, while kStylesUnchanged protects just the existing ones
// and still lets missing ones be added.
constexpr std::uint32_t kKeepStyles = 1u << 11;
constexpr std::uint32_t kStylesUnchanged = 1u << 13;

// Reads attribute text into a style; a malformed item (a colour that names nothing) stops the
// reading and keeps what came before it, like any other malformed value of the file.
void ReadStyleText(qz::TQZTextStyle& style, std::string_view text, bool merge, bool shortNames) {
  try {
    qz::SetStyleString(style, text, merge, shortNames);
  } catch (const pw::Exception&) {
  }
}

struct Entity {
  std::string_view name;
  char16_t code;
};
// The names the format and its older writers use; anything else stays text.
constexpr Entity kEntities[] = {
    {"amp", u'&'},    {"lt", u'<'},      {"gt", u'>'},    {"quot", u'"'},  {"apos", u'\''},
    {"nbsp", 0xA0},   {"pound", 0xA3},   {"copy", 0xA9},  {"reg", 0xAE},   {"euro", 0x20AC},
    {"shy", 0xAD},    {"sect", 0xA7},    {"deg", 0xB0},   {"para", 0xB6},  {"middot", 0xB7},
    {"laquo", 0xAB},  {"raquo", 0xBB},   {"trade", 0x2122}, {"bull", 0x2022},
    {"ndash", 0x2013}, {"mdash", 0x2014}, {"hellip", 0x2026},
};

// Looks for the exact spelling first and then ignores the case of the file's letters, so "NBSP" is
// found in the second pass and gives 0xA0. The result is an int so that -1 can mean "no entity".
int FindEntity(std::string_view name) {
  for (const Entity& e : kEntities)
    if (name == e.name) return e.code;
  for (const Entity& e : kEntities) {
    if (e.name.size() == name.size() &&
        std::equal(e.name.begin(), e.name.end(), name.begin(), [](char a, char b) {
          // Folding b alone is enough because the names in the table are all lower case.
          return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
        }))
      return e.code;
  }
  return -1;
}

// The longest entity name; a longer buffer can match nothing.
constexpr std::size_t kMaxEntityLength = 8;

// The position in QZParTypeNames is the paragraph kind itself, and 0xFF says that the tag is no
// paragraph. The comparison is exact, so callers pass the lower-case tag name.
std::uint8_t KindOfName(std::string_view name) {
  for (int k = 0; k < qz::kQZParTypeCount; ++k)
    if (name == qz::QZParTypeNames[k]) return static_cast<std::uint8_t>(k);
  return 0xFF;
}

}  // namespace

TSCRIVLOReader::TSCRIVLOReader(TQZRTFDataCollection* document) : TQZCustomTextReader(document) {}

// The mark may stand anywhere in the head, not just at its start, but its letters must match in
// case.
bool TSCRIVLOReader::IsNativeHeader(std::string_view head) {
  return head.find("<!Scrivlo_Format") != std::string_view::npos;
}

void TSCRIVLOReader::Trace(const char* message) { Document()->DoTrace(0, message); }

// A bracketed value comes with its brackets; a quoted or bare one is taken as it stands.
pw::AnsiString TSCRIVLOReader::BracketValue(const TQZCustomHTMLTag& tag, std::string_view name) {
  pw::AnsiString value = tag.GetDecodedParam(name, "");
  // Four characters are the least that hold both pairs without overlap: "[[]]" gives an empty
  // value, while "[[]" stays as it is. "[[a]]" has five characters and gives the one between.
  if (value.size() >= 4 && value.compare(0, 2, "[[") == 0 &&
      value.compare(value.size() - 2, 2, "]]") == 0)
    return value.substr(2, value.size() - 4);
  return value;
}

// "wsty" wins when a tag has both values. With neither, the result is false and the outputs stay
// untouched, so callers set their defaults beforehand.
bool TSCRIVLOReader::StyleText(const TQZCustomHTMLTag& tag, pw::AnsiString& text,
                               bool& shortNames) const {
  if (tag.HasParam("wsty")) {
    text = BracketValue(tag, "wsty");
    shortNames = true;
    return true;
  }
  if (tag.HasParam("qzsty")) {
    text = BracketValue(tag, "qzsty");
    shortNames = false;
    return true;
  }
  return false;
}

qz::doc::TQZRTFDataBlock* TSCRIVLOReader::Parse(pw::TStream& stream) {
  qz::doc::TQZRTFDataBlock* block = TQZCustomTextReader::Parse(stream);
  // The tables are emptied for every read, so numbers of an earlier text cannot reach into this
  // one.
  charSets_.assign(kInitialMapSize, 0);
  styles_.assign(kInitialMapSize, nullptr);
  std::uint32_t ignored = 0;
  // Attribute ids count from 1, hence id n sits at bit n - 1. The mask is in place before the
  // first tag, so all character sets of the file are built under it.
  if (IgnoreFontSize || ((LoadRestrictions() >> 8) & 1u)) ignored |= 1u << (qz::attr::CharFontSize - 1);
  if (IgnoreFonts || ((LoadRestrictions() >> 7) & 1u)) ignored |= 1u << (qz::attr::CharFont - 1);
  StoredAttr().SetIgnoredIds(ignored);
  StoredAttr().Clear();
  SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
  // Until a "newsection" tag comes, page formats go to the document's own page settings.
  currentSection_ = &Document()->PageHeader();
  // A zero byte ends the reading just as the end of the input does.
  for (int c = ReadByte(); c > 0; c = ReadByte()) {
    if (binaryMode_) {
      BinaryByte(c);
      continue;
    }
    // A byte that entity mode refuses is handled below like any other, so a "<" that breaks off a
    // name still starts a tag.
    if (entityMode_ && !skip_ && EntityByte(c)) continue;
    if (c == '<') {
      // The gathered text belongs to the state before the tag; flushed later, it would land in the
      // next paragraph or take the next character set.
      FlushRun();
      auto tag = TQZCustomHTMLTag::CreateFromReader(*this);
      if (tag->Type() == qztagNone) continue;
      if (skip_) {
        // While skipping, only the closing tag of the skipped name counts. It is then handled as
        // usual, so the end of a skipped "element" still leads back to the loaded body.
        if (tag->Type() != qztagClosing || !tag->NameIs(skipName_)) continue;
        skip_ = false;
      }
      HandleTag(*tag);
      continue;
    }
    if (skip_) continue;
    if (c == '&') {
      const int next = ReadByte();
      if (next == '#') {
        const std::int32_t code = ReadInteger();
        // For 0x1F600 the rest after subtracting 0x10000 is 0xF600; its upper part 0x3D gives
        // 0xD83D and its lower ten bits 0x200 give 0xDE00. Zero, negative and larger codes put
        // nothing, yet their ";" is consumed.
        if (code > 0xFFFF && code <= 0x10FFFF) {  // a surrogate pair
          Put(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
          Put(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else if (code > 0 && code <= 0xFFFF) {
          Put(static_cast<char16_t>(code));
        }
        SkipSemicolon();
      } else {
        // This byte is already the first letter of the name, so it goes back for the name lookup;
        // at the end of the input there is nothing to give back.
        if (next >= 0) UngetBytes(1);
        if (!KnownEntity()) {
          entityMode_ = true;
          entity_.clear();
        }
      }
      continue;
    }
    if (outside_) continue;
    // A byte is taken as the character of the same number, so 0xE9 becomes U+00E9. Tabs and line
    // ends of the file are not text.
    if (c >= 32) run_.push_back(static_cast<char16_t>(c));
    // The rest of a text run in one pass over the input at hand: bytes below 32 go, "<" and
    // "&" and a zero byte stop it.
    const std::string_view ready = PeekInput();
    // No mode can change during this pass, since only a tag or a reference leads to code that
    // changes one, and both stop it. The stopping byte is not consumed, so the main loop sees it.
    std::size_t n = 0;
    for (; n < ready.size(); ++n) {
      const auto b = static_cast<std::uint8_t>(ready[n]);
      if (b >= 32) {
        if (b == '<' || b == '&') break;
        run_.push_back(b);
      } else if (b == 0) {
        break;
      }
    }
    ConsumeInput(n);
  }
  // The input ended inside a name: the "&" and the letters gathered so far become text.
  if (entityMode_) EntityByte(-1);
  FlushRun();
  SyncStreamPosition();
  return block;
}

// One byte in entity mode; true when it was consumed.
// A ";" after a reference is consumed; any other byte stays for the loop (the end consumes
// nothing, so nothing is given back there).
void TSCRIVLOReader::SkipSemicolon() {
  const int b = ReadByte();
  if (b >= 0 && b != ';') UngetBytes(1);
}

// The names the writer uses, whole with their ";", read at once; they read exactly as the
// byte by byte entity mode reads them, as none of their beginnings is a name itself.
bool TSCRIVLOReader::KnownEntity() {
  static constexpr Entity kWritten[] = {
      {"amp;", u'&'}, {"lt;", u'<'}, {"gt;", u'>'}, {"nbsp;", 0xA0}, {"pound;", 0xA3}};
  // When the input at hand ends inside a name, the shorter piece does not match and the caller
  // falls back to entity mode, which goes on across that edge.
  const std::string_view ready = PeekInput();
  for (const Entity& e : kWritten)
    if (ready.substr(0, e.name.size()) == e.name) {
      Put(e.code);
      ConsumeInput(e.name.size());
      return true;
    }
  return false;
}

void TSCRIVLOReader::Put(char16_t code) {
  // References outside a paragraph are dropped like the plain text there.
  if (!outside_) run_.push_back(code);
}

// Text is gathered between tags: only a tag changes the paragraph or the character set.
void TSCRIVLOReader::FlushRun() {
  AddChars(run_);
  run_.clear();
}

// A name ends as soon as its letters form an entity, with or without ";": "&lt5" gives "<" and
// leaves the "5" as text. An unknown name comes out as it was written: for "&foo;" this puts
// "&foo" and returns false, and the loop adds the ";".
bool TSCRIVLOReader::EntityByte(int c) {
  // A "<" ends the name too: a tag behind a lone "&" is kept a tag.
  if (c > 32 && c != ';' && c != '<' && entity_.size() < kMaxEntityLength) {
    entity_ += static_cast<char>(c);
    const int code = FindEntity(entity_);
    if (code < 0) return true;
    Put(static_cast<char16_t>(code));
    entityMode_ = false;
    SkipSemicolon();
    return true;
  }
  entityMode_ = false;
  Put(u'&');
  // Without the cast, a byte above 127 would be sign-extended where char is signed: 0xE9 would
  // become 0xFFE9.
  for (const char b : entity_) Put(static_cast<std::uint8_t>(b));
  entity_.clear();
  return false;
}

void TSCRIVLOReader::HandleTag(const TQZCustomHTMLTag& tag) {
  switch (tag.Type()) {
    case qztagClosedInItself: EmptyTag(tag); break;
    case qztagOpening: StartTag(tag); break;
    case qztagClosing: EndTag(tag); break;
    default: break;
  }
}

void TSCRIVLOReader::EmptyTag(const TQZCustomHTMLTag& tag) {
  if (tag.NameIs("c")) {
    const std::int32_t nr = tag.GetIntParam("nr", 0);
    // A number beyond the table leaves the attributes in force as they are.
    if (nr >= 0 && static_cast<std::size_t>(nr) < charSets_.size())
      StoredAttr().SetCachedIndex(charSets_[static_cast<std::size_t>(nr)]);
  } else if (tag.NameIs("hy")) {
    SoftHyphen = true;
  } else if (tag.NameIs("cs")) {
    const std::int32_t nr = tag.GetIntParam("nr", 0);
    // The limit keeps a single large number from growing the table without bound.
    if (nr < 0 || nr >= kMaxMapSize) return;
    // The shared attribute state serves as the workbench for the definition, so it holds the new
    // set afterwards, until a "c" tag or the next paragraph changes it.
    qz::TQZStoredCharAttrInterface& attrs = StoredAttr();
    pw::AnsiString text;
    bool shortNames = false;
    if (StyleText(tag, text, shortNames))
      attrs.SetAttrString(text, false, shortNames);
    else
      attrs.Clear();
    // Set after the text because Clear() would remove it again. What is stored is the document's
    // id of the style, not the number in the file.
    if (qz::TQZRTFStyleElement* sheet = MappedStyle(tag.GetIntParam("base", 0)))
      attrs.SetCharAttr(qz::attr::CharStyleSheet, sheet->ID());
    // Growth leaves zeros in the gap, so numbers skipped by the file stay undefined.
    if (static_cast<std::size_t>(nr) >= charSets_.size())
      charSets_.resize(static_cast<std::size_t>(nr) + kMapStep, 0);
    charSets_[static_cast<std::size_t>(nr)] = attrs.GetCharAttrIndex();
  } else if (tag.NameIs("begin") || tag.NameIs("txtobj")) {
    // A "txtobj" closed in itself is a complete object. One that opens comes through StartTag and
    // brings data with it.
    ReadObject(tag, tag.NameIs("begin"));
  } else if (tag.NameIs("end")) {
    ReadClosingObject(tag);
  } else if (tag.NameIs("pstyle")) {
    // With OnlyBody the style slots stay empty, so later "base" numbers find nothing.
    if (!OnlyBody) ReadStyle(tag);
  } else if (tag.NameIs("newsection")) {
    NewSection(tag);
  } else if (tag.NameIs("globalpageformat")) {
    if (!NoPageInfo && !Inserting() && (LoadRestrictions() & kNoPageFormats) == 0 &&
        currentSection_ != nullptr)
      currentSection_->SetSectionText(tag.GetDecodedParam("qzcss", ""));
  } else if (tag.NameIs("sectionpageformat")) {
    if (!NoPageInfo && !Inserting() && (LoadRestrictions() & kNoPageFormats) == 0 &&
        sectionsMade_ < kMaxSections) {
      // The counter is shared with NewSection, so the limit covers both kinds of sections
      // together.
      ++sectionsMade_;
      qz::TQZRTFSectionProps* section = Document()->AddSectionProps();
      section->SetSectionText(tag.GetDecodedParam("qzcss", ""));
      // Links the file's id to the section just made. A tag without an id is entered as -1, which
      // ReadParagraphAttrs does not look up.
      sections_.push_back({tag.GetIntParam("id", -1), section->SectionId});
    }
  } else if (tag.NameIs("standardfont")) {
    if (!ClipboardOperation && !NoDefaultFont) ReadStandardFont(tag);
  } else if (tag.NameIs("variable")) {
    ReadVariable(tag);
  } else if (tag.NameIs("nstyle")) {
    ReadNumberStyle(tag);
  } else if (tag.NameIs("!scrivlo_format") || tag.NameIs("scrivlo_format")) {
    FormatVersion = tag.GetIntParam("v", 0);
  }
}

// Numbered in file order, so that reading the same text twice gives the same numbers.
std::int32_t TSCRIVLOReader::NewCParam() { return ++cparamCounter_; }

void TSCRIVLOReader::ReadObject(const TQZCustomHTMLTag& tag, bool opening) {
  if (Cur() == nullptr) return;
  // The object is added as a custom one because its real type comes out of its description. A
  // merge field can therefore be recognised, and taken out again, only after Describe.
  qz::doc::TQZTextObj* object = AddTextObj(qz::qzobjCustom, "", opening, false, "");
  if (object == nullptr || !Describe(*object, tag)) return;
  if (NoMergeFields && object->ObjType == qz::doc::qzobjMergeField) {
    RemoveLastObject();
    // The entry without an object stands in for the dropped field, so that its end tag is used up
    // by it and does not close another pair.
    if (opening) openPairs_.push_back({tag.GetIntParam("tag", 0), 0, nullptr});
    return;
  }
  if (opening) {
    // The begin form decides the role of the object, whatever mode bits its description gave.
    object->Mode |= qz::kQZObjModePaired | qz::kQZObjModeOpening;
    object->Mode &= ~qz::kQZObjModeClosing;
    object->CParam = NewCParam();
    // Past the limit the object stays in the text, but its end tag can no longer find it.
    if (openPairs_.size() < kMaxOpenPairs)
      openPairs_.push_back({tag.GetIntParam("tag", 0), object->CParam, object});
    return;
  }
  const pw::AnsiString extra = tag.GetDecodedParam("extra", "");
  if (!extra.empty()) {
    object->SetUseExtra(true);
    if (std::vector<pw::AnsiString>* lines = object->Extra()) {
      lines->clear();
      // The test allows from to equal the size, so a text ending in a line break keeps its last
      // empty line: "a\r\nb\n" gives "a", "b" and "".
      for (std::size_t from = 0; from <= extra.size();) {
        std::size_t end = extra.find('\n', from);
        if (end == pw::AnsiString::npos) end = extra.size();
        pw::AnsiString line = extra.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(line);
        from = end + 1;
      }
    }
  }
  // A paired object in this element's form: an opening one gets a number of its own (it is
  // not entered for a later end element, which only the begin form opens), a closing one the
  // number of the open pair with its tag. The number its text gave is the file's and would
  // join it to whichever object got that number in this read, so it is never kept.
  if ((object->Mode & qz::kQZObjModePaired) == 0) return;
  const std::int32_t pairTag = tag.GetIntParam("tag", 0);
  if ((object->Mode & qz::kQZObjModeOpening) != 0) {
    object->CParam = NewCParam();
  } else if ((object->Mode & qz::kQZObjModeClosing) != 0) {
    object->CParam = 0;
    // Searches from the innermost pair outwards. A missing or zero tag matches nothing and leaves
    // the number at 0. The pair stays entered, as only an end tag removes it.
    for (std::size_t k = openPairs_.size(); pairTag > 0 && k-- > 0;)
      if (openPairs_[k].tag == pairTag) {
        object->CParam = openPairs_[k].cparam;
        break;
      }
  }
}

// Builds the closing object from its opening one: type, name, source, number and mode are taken
// over. The innermost pair with the wanted tag wins, and a tag missing on both sides reads as 0
// and still matches.
void TSCRIVLOReader::ReadClosingObject(const TQZCustomHTMLTag& tag) {
  if (openPairs_.empty()) return;
  // An entry without an object belongs to something taken out of the text, so its end is swallowed
  // and no closing object is made.
  if (openPairs_.back().object == nullptr) {
    openPairs_.pop_back();
    return;
  }
  const std::int32_t wanted = tag.GetIntParam("tag", 0);
  for (std::size_t k = openPairs_.size(); k-- > 0;) {
    const OpenPair pair = openPairs_[k];
    if (pair.tag != wanted || pair.object == nullptr) continue;
    // An end tag between two paragraphs opens a new one, as the closing object needs a place to
    // stand.
    if (Cur() == nullptr) NewTopParagraph();
    qz::doc::TQZTextObj* closing = AddTextObj(pair.object->ObjType, pair.object->Name, true, true,
                                              pair.object->StoredSource());
    if (closing != nullptr) {
      closing->CParam = pair.cparam;
      closing->Mode = (pair.object->Mode & ~qz::kQZObjModeOpening) | qz::kQZObjModePaired |
                      qz::kQZObjModeClosing;
    }
    if (k + 1 == openPairs_.size()) openPairs_.pop_back();
    return;
  }
}

// Works only directly after AddTextObj, while the object is still the last character of the
// current paragraph.
void TSCRIVLOReader::RemoveLastObject() {
  qz::TParagraph* par = Cur();
  if (par == nullptr || par->CharCount == 0) return;
  par->DeleteChar(par->CharCount - 1);
}

// Number 0 means "no style", even if the file defined a style under it; undefined and too large
// numbers give null as well.
qz::TQZRTFStyleElement* TSCRIVLOReader::MappedStyle(std::int32_t nr) const {
  if (nr <= 0 || static_cast<std::size_t>(nr) >= styles_.size()) return nullptr;
  return styles_[static_cast<std::size_t>(nr)];
}

void TSCRIVLOReader::ReadStyle(const TQZCustomHTMLTag& tag) {
  const std::int32_t nr = tag.GetIntParam("nr", 0);
  if (nr < 0 || nr >= kMaxMapSize) return;
  const auto slot = static_cast<std::size_t>(nr);
  if (slot >= styles_.size()) styles_.resize(slot + kStyleMapStep, nullptr);
  const pw::AnsiString name = tag.GetDecodedParam("name", "");
  qz::TQZRTFStyleCollection& styles = Props()->Styles();
  qz::TQZRTFStyleElement* style = styles.FindByName(name);
  // Entered before the restrictions are checked, so text can use the document's own style of that
  // name even when the file may not change it.
  styles_[slot] = style;
  const std::uint32_t flags = LoadRestrictions();
  if (style != nullptr && (flags & kStylesUnchanged) != 0) return;
  if (style == nullptr && !NoStyles && (flags & (kNoStyleCreation | kKeepStyles)) == 0) {
    style = styles.AddStyle(name, qz::kQZAllUsers);
    styles_[slot] = style;
  }
  if (style == nullptr || NoStyles || (flags & kKeepStyles) != 0) return;
  pw::AnsiString text;
  bool shortNames = false;
  if (StyleText(tag, text, shortNames)) ReadStyleText(style->TextStyle(), text, false, shortNames);
  // The style text names number styles by the file's numbers, so they are translated right after
  // it is read.
  MapNumberStyle(style->TextStyle());
  // The base is looked up among the slots filled so far; one whose tag comes later is not found
  // and none is set. A base is taken only when CheckBaseStyle returns 0.
  if (qz::TQZRTFStyleElement* base = MappedStyle(tag.GetIntParam("base", 0)))
    if (styles.CheckBaseStyle(&style->TextStyle(), base->ID()) == 0)
      style->TextStyle().SetBaseStyle(&base->TextStyle());
  if (tag.GetIntParam("default", 0) >= 1) style->SetIsDefault(true);
  const pw::AnsiString next = tag.GetDecodedParam("next", "");
  if (!next.empty()) style->SetNextStyleName(next);
}

// After a top-level paragraph has ended, the base still holds it as current so that the next one
// can follow it. Code that adds content asks here instead and gets null in that gap.
qz::TParagraph* TSCRIVLOReader::Cur() const { return outside_ ? nullptr : CurrentPar(); }

// The paragraph after the last top-level one: the base then appends it without walking the
// block to its end, which keeps a long page linear.
qz::TParagraph* TSCRIVLOReader::NewTopParagraph() {
  // A section placeholder left empty becomes the paragraph itself: it keeps the page break,
  // the section and the numbering start it holds, as a placeholder handed over would.
  qz::TParagraph* last = CurrentPar();
  // All these conditions are needed: a placeholder that has text or children is a paragraph in its
  // own right, and one inside a parent never sets outside_ through NewSection.
  if (outside_ && last != nullptr && last->Parent == nullptr &&
      last->HasState(kSectionPlaceholder) && last->CharCount == 0 && !last->HasChildren()) {
    outside_ = false;
    last->ExcludeState(kSectionPlaceholder);
    last->EndMarkAttr = StoredAttr().GetCharAttrIndex();
    return last;
  }
  outside_ = false;
  return NewParagraph(10);
}

void TSCRIVLOReader::LeaveParagraph() {
  // A child paragraph hands over to its parent. At the top level there is none, so the ended
  // paragraph stays current in the base and outside_ is set; an empty block leaves the flag false.
  if (CloseChildLevel()) return;
  outside_ = CurrentPar() != nullptr;
}

void TSCRIVLOReader::Select(qz::doc::TQZRTFDataBlock* block) {
  // The flag described a position in the block being left; kept, it would drop text in the new
  // one.
  outside_ = false;
  SetDestination(block);
}

void TSCRIVLOReader::StartParagraph(std::uint8_t kind) {
  // A paragraph tag inside an open paragraph makes a child, not a sibling, which is how tables,
  // rows and their content nest.
  qz::TParagraph* par = Cur() != nullptr ? NewChildParagraph(10) : NewTopParagraph();
  if (par != nullptr) par->SetParType(kind);
}

void TSCRIVLOReader::ReadParagraphAttrs(const TQZCustomHTMLTag& tag) {
  qz::TParagraph* par = Cur();
  if (par == nullptr) return;
  // Each paragraph starts without character attributes; its text gets them from the "c" tags
  // inside it, and "cs" concerns only the end mark.
  StoredAttr().Clear();
  const std::int32_t cs = tag.GetIntParam("cs", 0);
  if (cs > 0 && static_cast<std::size_t>(cs) < charSets_.size())
    par->EndMarkAttr = charSets_[static_cast<std::size_t>(cs)];
  // The writer's own function decodes the mode, so both sides agree on what each bit means.
  const std::uint64_t state = TSCRIVLOWriter::StateOfMode(tag.GetIntParam("mode", 0), !NoPageBreaks);
  for (int bit = 0; bit < qz::parstate::kCount; ++bit)
    if ((state >> bit) & 1u) par->IncludeState(bit);
  const std::int32_t section = tag.GetIntParam("section", -1);
  // Only sections announced earlier by "sectionpageformat" are known here; any other id leaves the
  // paragraph without a section start.
  if (section >= 0)
    for (const auto& [fileId, id] : sections_)
      if (fileId == section) {
        par->IncludeState(qz::parstate::NewSection);
        par->SectionID = id;
        break;
      }
  pw::AnsiString text;
  bool shortNames = false;
  if (StyleText(tag, text, shortNames)) ReadStyleText(*par, text, true, shortNames);
  MapNumberStyle(*par);
  // Has to follow the reading of the text, which could set the attribute again.
  if (IgnoreKeepN) par->DelAttr(qz::attr::ParKeepN);
  if (!NoStyles && !BaseText)
    if (qz::TQZRTFStyleElement* base = MappedStyle(tag.GetIntParam("base", 0)))
      par->SetBaseStyle(&base->TextStyle());
  const pw::AnsiString className = tag.GetDecodedParam("class", "");
  // A class is looked up by name in the document, and being set last it replaces the base set
  // above.
  if (!className.empty())
    if (qz::TQZTextStyle* style = Props()->Styles().FindStyle(
            className, par->IsCell() ? "td" : "p", qz::kQZAllUsers))
      par->SetBaseStyle(style);
}

// Makes a cell and repairs what is missing around it: with "td" still open inside a row it closes
// back to that row, and without a row it builds one. A header cell skips the repair and becomes a
// child of whatever is current.
void TSCRIVLOReader::StartCell(const TQZCustomHTMLTag& tag, bool header) {
  qz::TParagraph* cur = Cur();
  if (!header && (cur == nullptr || !cur->IsRow())) {
    qz::TParagraph* row = cur != nullptr ? cur->ParentRow() : nullptr;
    if (row != nullptr) {
      // Ends at the row, or when there is no further level to close.
      while (Cur() != row && CloseChildLevel()) {
      }
      Trace("SCRIVLO READER: </TD> missing");
    } else {
      Trace("SCRIVLO READER: <TR> missing");
      if (Cur() == nullptr) {
        NewTopParagraph();
        if (Cur() != nullptr) Cur()->SetParType(qz::ptTable);
      }
      // Inside an ordinary paragraph no row is made, and the cell becomes a child of that
      // paragraph.
      if (Cur() != nullptr && Cur()->IsTable()) {
        NewChildParagraph(10);
        Cur()->SetParType(qz::ptRow);
      }
    }
  }
  if (Cur() == nullptr) return;
  NewChildParagraph(10);
  Cur()->IncludeState(qz::parstate::Cell);
  if (header) Cur()->IncludeState(qz::parstate::HeaderRow);
  ReadParagraphAttrs(tag);
}

void TSCRIVLOReader::StartTag(const TQZCustomHTMLTag& tag) {
  if (tag.NameIs("element")) {
    const pw::AnsiString kindWord = tag.GetParam("kind", "");
    // Used when the word is missing or unknown. The words in kKinds follow the order of the enum,
    // since the index found is cast to it.
    auto kind = qz::doc::qzIsOwnerSelected;
    static const char* const kKinds[] = {"body", "header", "footer", "unused", "loadedbody",
                                         "deleted"};
    const pw::AnsiString lower = qz::LowerCaseAscii(kindWord);
    for (std::size_t k = 0; k < std::size(kKinds); ++k)
      if (lower == kKinds[k]) kind = static_cast<qz::doc::TQZPagePropertyKind>(k);
    // The order of these tests matters: unwanted headers and footers are skipped whole, the body
    // always continues the loaded one, and while inserting no other element gets a block.
    if ((kind == qz::doc::qzIsHeader || kind == qz::doc::qzIsFooter) &&
        (Inserting() || SkipNonBody || ((LoadRestrictions() >> 2) & 1u) || OnlyBody)) {
      skip_ = true;
      skipName_ = "element";
      return;
    }
    if (kind == qz::doc::qzIsBody) {
      Select(LoadedBody());
      return;
    }
    if (Inserting()) {
      Select(nullptr);
      return;
    }
    SelectElement(tag, kind);
    return;
  }
  if (tag.NameIs("foot")) {
    skip_ = true;
    skipName_ = "foot";
    return;
  }
  if (tag.NameIs("th")) {
    // Without a current paragraph the "td" way is taken, because it builds the table and the row;
    // the cell then does not get the header state.
    if (Cur() == nullptr) return StartCell(tag, false);
    StartCell(tag, true);
    return;
  }
  if (tag.NameIs("td")) return StartCell(tag, false);
  if (tag.NameIs("mergefield")) {
    if (NoMergeFields || Cur() == nullptr) return;
    pw::AnsiString name = tag.GetDecodedParam("name", "");
    // Takes one quote from each end, so a name written as "City" in quotes becomes City. A quote
    // at the end alone is kept.
    if (!name.empty() && name.front() == '"') {
      name.erase(0, 1);
      if (!name.empty() && name.back() == '"') name.pop_back();
    }
    if (qz::doc::TQZTextObj* field = AddTextObj(qz::doc::qzobjMergeField, name, true, false,
                                                tag.GetDecodedParam("command", ""))) {
      // The closing tag brings no number, so this one waits in mergeCParam_ to join the two ends.
      field->CParam = NewCParam();
      mergeCParam_ = field->CParam;
    }
    return;
  }
  if (tag.NameIs("txtobj")) {
    StartObjectWithData(tag);
    return;
  }
  // "dix" counts as "div" here and in EndTag; if the two differed, such a paragraph would be
  // opened and not closed. Opening tags of unknown names are ignored, while their text stays.
  const std::uint8_t kind = KindOfName(tag.LowerName() == "dix" ? "div" : tag.LowerName());
  if (kind == 0xFF) return;
  StartParagraph(kind);
  ReadParagraphAttrs(tag);
}

void TSCRIVLOReader::SelectElement(const TQZCustomHTMLTag& tag, qz::doc::TQZPagePropertyKind kind) {
  auto range = qz::doc::qzraOnAllPages;
  if (tag.HasParam("range")) {
    const pw::AnsiString word = tag.GetParam("range", "");
    // A range that is present but unknown gives qzraIgnored, whereas a missing one means all
    // pages. The index in kRangeWords is cast to the enum, so their orders must agree.
    range = qz::doc::qzraIgnored;
    bool known = false;
    for (std::size_t r = 0; r < std::size(kRangeWords) && !known; ++r)
      if (word == kRangeWords[r]) {
        range = static_cast<qz::doc::TQZPagePropertyRange>(r);
        known = true;
      }
    if (!known) Trace("Wrong parameters for <Element>");
  }
  const pw::AnsiString name = tag.GetDecodedParam("name", "");
  const std::int32_t section = currentSection_ != nullptr ? currentSection_->SectionId : 0;
  // An element of a section gets a new block of its own, so it cannot refill the block another
  // section uses. The rest go through SelectDestination.
  if (section > 0 || tag.GetIntParam("section", 0) != 0) {
    qz::doc::TQZRTFDataBlock* block = Document()->AddBlock(kind, range, name);
    if (section > 0) block->UsedForSectionID = section;
    Select(block);
  } else {
    outside_ = false;
    SelectDestination(kind, range, name);
    // A block found and refilled belongs to this load: the load drops the blocks of the
    // previous text when it keeps the new ones.
    qz::doc::TQZRTFDataCollection* document = Document();
    if (Destination() != nullptr && document->MarkingTempBlocks())
      Destination()->Generation = document->TempGeneration();
  }
  if (Destination() != nullptr && tag.GetIntParam("readonly", 0) != 0) Destination()->Readonly = true;
  const std::int32_t fileSection = tag.GetIntParam("section", 0);
  // A section named by the tag itself, if known, replaces the id of the current section set above.
  if (Destination() != nullptr)
    for (const auto& [fileId, id] : sections_)
      if (fileId == fileSection) {
        Destination()->UsedForSectionID = id;
        break;
      }
}

void TSCRIVLOReader::EndTag(const TQZCustomHTMLTag& tag) {
  qz::TParagraph* cur = Cur();
  if (tag.NameIs("td") || tag.NameIs("th")) {
    if (cur == nullptr || cur->ParentRow() == nullptr) Trace("SCRIVLO READER: <TD> missing");
    // The innermost cell ends and its parent, in a whole table its row, becomes current; a
    // cell that stands elsewhere (without a row, inside a paragraph of a row) ends as well, so
    // that what follows is not put inside it and the text reads back the same once written.
    qz::TParagraph* cell = cur;
    // Climbs to the innermost paragraph that is a cell and neither row nor table; without one the
    // end tag has no effect.
    while (cell != nullptr && !(cell->IsCell() && !cell->IsRow() && !cell->IsTable()))
      cell = cell->Parent;
    if (cell == nullptr) return;
    // Closes paragraphs left open inside the cell, so that LeaveParagraph ends the cell and not
    // one of them.
    while (Cur() != cell && CloseChildLevel()) {
    }
    if (Cur() == cell) LeaveParagraph();
    return;
  }
  if (tag.NameIs("element")) {
    Select(LoadedBody());
    return;
  }
  if (tag.NameIs("mergefield")) {
    if (NoMergeFields || Cur() == nullptr) return;
    if (qz::doc::TQZTextObj* field = AddTextObj(qz::doc::qzobjMergeField, "", true, true, ""))
      field->CParam = mergeCParam_;
    // Reset so that a stray second end tag does not join the field just closed.
    mergeCParam_ = 0;
    return;
  }
  if (tag.NameIs("txtobj")) {
    EndObjectWithData();
    return;
  }
  if (tag.NameIs("table") && cur != nullptr && !cur->IsTable()) {
    qz::TParagraph* table = cur->ParentTable();
    if (table == nullptr) return;
    // A row that was opened but got no cell, as in a table ending right after its row tag, is
    // removed. It is noted before the loop, because afterwards the table is current and the row
    // can be deleted.
    qz::TParagraph* emptyRow = cur->IsRow() && cur->FirstChild == nullptr ? cur : nullptr;
    while (Cur() != table && CloseChildLevel()) {
    }
    if (emptyRow != nullptr) ForgetObjectsOf(emptyRow)->DeletePar();
    // Read again because the old pointer may be the row just deleted.
    cur = Cur();
  }
  const std::uint8_t kind = KindOfName(tag.LowerName() == "dix" ? "div" : tag.LowerName());
  if (kind == 0xFF || cur == nullptr) return;
  // The kind is only checked to be a paragraph kind, not compared with the current paragraph,
  // which ends in either case.
  LeaveParagraph();
}

}  // namespace qz::fmt

namespace qz::fmt {

// Objects of a paragraph about to go must not be reached through the open pairs or the
// pending object afterwards.
qz::TParagraph* TSCRIVLOReader::ForgetObjectsOf(qz::TParagraph* par) {
  // The entries stay and only lose their object, so ReadClosingObject can still use them up. This
  // has to run before the paragraph is deleted, as it reads OwnerPar from the objects, and it does
  // not look into child paragraphs.
  for (OpenPair& pair : openPairs_)
    if (pair.object != nullptr && pair.object->OwnerPar == par) pair.object = nullptr;
  if (pendingObject_ != nullptr && pendingObject_->OwnerPar == par) pendingObject_ = nullptr;
  return par;
}

// The object's text, class and own style from its tag. A value the object refuses (a colour
// that names nothing) takes the object out again with its character; the reading goes on.
bool TSCRIVLOReader::Describe(qz::doc::TQZTextObj& object, const TQZCustomHTMLTag& tag) {
  try {
    object.SetDescription(BracketValue(tag, "qzsty"));
    object.StyleName = tag.GetDecodedParam("class", "");
    ReadOwnStyle(object, tag);
    return true;
  } catch (const pw::Exception&) {
    qz::TParagraph* par = object.OwnerPar;
    const int at = par != nullptr ? par->ObjectPos(&object) : -1;
    if (at >= 0) par->DeleteChar(at);
    // The object has left the text at this point, so callers must not use their pointer after
    // false.
    return false;
  }
}

// The style value: attributes of the object's own, with the names of styles it refers to.
void TSCRIVLOReader::ReadOwnStyle(qz::doc::TQZTextObj& object, const TQZCustomHTMLTag& tag) {
  const pw::AnsiString text = tag.GetDecodedParam("style", "");
  if (text.empty() || object.OwnerPar == nullptr) return;
  object.SetUseOwnStyle(true);
  if (object.OwnStyle != nullptr) ReadStyleText(*object.OwnStyle, text, false, false);
}

void TSCRIVLOReader::MapNumberStyle(qz::TQZTextStyle& style) {
  std::int32_t number = 0;
  // If the file's style 3 was entered as 12, the attribute changes from 3 to 12. This must run
  // once per text read: a second run would take 12 for a number of the file.
  if (!style.GetAttr(qz::attr::NumberStyle, number) || number == 0) return;
  const std::int32_t mapped = MapNumber(number);
  if (mapped != number) style.SetAttr(qz::attr::NumberStyle, mapped);
}

void TSCRIVLOReader::NewSection(const TQZCustomHTMLTag& tag) {
  qz::TParagraph* par = Cur();
  // An empty current paragraph is used as it stands; otherwise a new one starts the section.
  if (par == nullptr || par->CharCount > 0 || par->HasChildren()) {
    par = par == nullptr ? NewTopParagraph() : NewParagraph(10);
    if (par == nullptr) return;
  }
  // The first paragraph gets no page break, as nothing precedes it. This comes before the section
  // limit, so breaks still work once the limit is reached.
  if (!NoPageBreaks && tag.GetIntParam("pagebreak", 1) == 1 && par->PrevPar() != nullptr)
    par->SetPageBreak(true);
  if (sectionsMade_ >= kMaxSections) return;
  ++sectionsMade_;
  qz::TQZRTFSectionProps* section = Document()->AddSectionProps();
  // For a cell inside a row, the row carries the section start.
  qz::TParagraph* starter = par->IsCell() && par->ParentRow() != nullptr ? par->ParentRow() : par;
  starter->IncludeState(qz::parstate::NewSection);
  starter->SectionID = section->SectionId;
  currentSection_ = section;
  // NewTopParagraph looks for this state to reuse the paragraph.
  par->IncludeState(kSectionPlaceholder);
  // Between top-level paragraphs the placeholder waits for the next one.
  if (par->Parent == nullptr) outside_ = true;
}

void TSCRIVLOReader::ReadStandardFont(const TQZCustomHTMLTag& tag) {
  pw::AnsiString value = tag.GetDecodedParam("qzcss", "");
  // The older form "Name$..:size$": the name, then its size from behind the last ":".
  const std::size_t dollar = value.find('$');
  // "CharFont:'Arial$';CharFontSize:'11$'" becomes "CharFont:'Arial';CharFontSize:11": the name
  // ends at the first "$", and the size starts two places behind the last colon and stops before
  // the "$" next to the end.
  if (dollar != pw::AnsiString::npos && value.size() >= 3 && value[value.size() - 2] == '$' &&
      value.find(':', dollar) != pw::AnsiString::npos) {
    const std::size_t colon = value.rfind(':');
    const std::size_t from = colon + 2;
    const std::size_t to = value.size() - 2;  // up to the third-to-last character
    value = value.substr(0, dollar) + "';CharFontSize:" +
            (from < to ? value.substr(from, to - from) : pw::AnsiString());
  }
  qz::TQZStoredCharAttrInterface& attrs = StoredAttr();
  // The shared attribute state is borrowed to parse the font, so its index is kept here and put
  // back at the end. After a malformed value, what was set before it is still recorded.
  const std::uint32_t current = attrs.GetCharAttrIndex();
  attrs.Clear();
  try {
    attrs.SetAttrString(value, false, false);
  } catch (const pw::Exception&) {
  }
  attrs.GetAttrRecord(Document()->DefaultCharAttr);
  attrs.SetCachedIndex(current);
}

void TSCRIVLOReader::ReadVariable(const TQZCustomHTMLTag& tag) {
  if (NoVariables || DontAddRTFVariables || ClipboardOperation ||
      (LoadRestrictions() & kNoVariables) != 0)
    return;
  qz::TQZRTFExtraDataCollection* variables = Document()->Variables;
  const pw::AnsiString name = tag.GetDecodedParam("name", "");
  if (variables == nullptr || name.empty()) return;
  // Has to be asked before the text is set, which adds the variable. An existing variable gets the
  // new text but keeps its own options.
  const bool missing = variables->Find(name, qz::qzxTextVariable) == nullptr;
  variables->SetOrAppendText(name, tag.GetDecodedParam("text", ""), false);
  if (missing)
    if (qz::TQZRTFExtraDataItem* item = variables->Find(name, qz::qzxTextVariable)) {
      item->Options.Include(qz::TQZRTFExtraDataOption::qzxSaveToRTF);
      item->Options.Include(qz::TQZRTFExtraDataOption::qzxLoadFromRTF);
    }
}

// Adds the style under a free number, then looks for one to use in its place: the outline style of
// its group and level, or an equal style. The file's id is mapped to the one that is kept, and the
// added one is deleted if it is not needed.
void TSCRIVLOReader::ReadNumberStyle(const TQZCustomHTMLTag& tag) {
  const std::int32_t fileId = tag.GetIntParam("id", 0);
  if (fileId <= 0 || numberStylesRead_ >= kMaxNumberStyles) return;
  ++numberStylesRead_;
  qz::TQZRTFNumberStyleCollection& numbering = Props()->NumberStyles();
  pw::AnsiString text;
  bool shortNames = false;
  const bool withText = StyleText(tag, text, shortNames);
  try {
    // The next free number: above every number in use, so that a style discarded again
    // leaves no gap and the same file always gets the same numbers.
    std::int32_t highest = 0;
    for (int i = 0; i < numbering.Count(); ++i) highest = std::max(highest, numbering.GetItem(i)->ID());
    // One more than this would overflow.
    if (highest == std::numeric_limits<std::int32_t>::max()) return;
    qz::TQZRTFStyleElement* style = numbering.FindOrAddByNumber(highest + 1);
    style->UsedBy = qz::kQZAllUsers;
    style->Group = tag.GetIntParam("group", 0);
    style->LevelInGroup = tag.GetIntParam("level", 0);
    style->SetName(tag.GetDecodedParam("name", ""));
    ReadStyleText(style->TextStyle(), withText ? std::string_view(text) : std::string_view(),
                  false, shortNames);
    qz::TQZRTFStyleElement* kept = style;
    if (style->Group > 0) {
      qz::TQZRTFNumberingStyle* outline =
          numbering.FindOrAddOutlineStyle(style->Group, style->LevelInGroup);
      // A locked outline style keeps its own text, but the file's id is still mapped to it.
      if ((outline->Locked & qz::qzLoadDoesNotOverride) == 0)
        ReadStyleText(outline->TextStyle(), withText ? std::string_view(text) : std::string_view(),
                      false, shortNames);
      kept = outline;
    } else if (qz::TQZRTFStyleElement* equal = numbering.FindEqual(style)) {
      kept = equal;
    }
    if (kept != style)
      for (int i = numbering.Count(); i-- > 0;)
        if (numbering.GetItem(i) == style) {
          numbering.Delete(i);
          break;
        }
    AddNumMap(fileId, kept->ID());
  } catch (const pw::Exception&) {
  }
}

// Prepares the object and says how its data follows: raw bytes are copied at once, Base64 is
// gathered by BinaryByte until the closing tag. This happens even when there is no object to take
// the data, so Base64 text does not end up in the document.
void TSCRIVLOReader::StartObjectWithData(const TQZCustomHTMLTag& tag) {
  pendingObject_ = nullptr;
  binary_.Clear();
  if (Cur() != nullptr) {
    pendingObject_ = AddTextObj(qz::qzobjCustom, "", false, false, "");
    if (pendingObject_ != nullptr && !Describe(*pendingObject_, tag)) pendingObject_ = nullptr;
  }
  pendingData_ = tag.GetDecodedParam("data", "");
  pendingType_ = tag.GetDecodedParam("type", "");
  if (pendingData_.find("-embedded") == pw::AnsiString::npos) {
    binaryMode_ = true;
    return;
  }
  // Raw bytes of a told size follow the tag: never more than the input still holds.
  const std::int64_t size = tag.GetIntParam("size", 0);
  const std::int64_t remaining = TotalSize() - GetInputPosition();
  if (size > 0 && size <= kMaxObjectBytes && size <= remaining) CopyBytes(binary_, size, false);
}

void TSCRIVLOReader::BinaryByte(int c) {
  if (c == '<') {
    const int next = ReadByte();
    // Only "</" ends the data; both bytes go back so that the main loop reads a whole closing tag.
    // Any other "<" is passed over.
    if (next == '/') {
      binaryMode_ = false;
      UngetBytes(2);
    } else if (next >= 0) {
      UngetBytes(1);
    }
    return;
  }
  // Line ends and other bytes outside the alphabet are dropped, as is everything beyond the size
  // limit.
  if (qz::doc::QZBase64Value(static_cast<char>(c)) >= 0 && binary_.Size() < kMaxObjectBytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    binary_.Write(&byte, 1);
  }
}

void TSCRIVLOReader::EndObjectWithData() {
  qz::doc::TQZTextObj* object = pendingObject_;
  // Cleared before any of the returns below, so no later tag can reach this object.
  pendingObject_ = nullptr;
  const bool binaryForm = qz::LowerCaseAscii(pendingData_.substr(0, 12)) == "qzvcl-binary";
  if (object == nullptr || !binaryForm) {
    binary_.Clear();
    return;
  }
  // The object goes together with its character, so no empty place stays in the text.
  if (NoImages) {
    qz::TParagraph* par = object->OwnerPar;
    const int at = par != nullptr ? par->ObjectPos(object) : -1;
    if (at >= 0) par->DeleteChar(at);
    binary_.Clear();
    return;
  }
  pw::TMemoryStream bytes;
  if (pendingData_.find("embedded") != pw::AnsiString::npos) {
    bytes.Write(binary_.Memory(), static_cast<std::int32_t>(binary_.Size()));
  } else {
    // The byte count comes from the text: whole groups of four, no fill characters.
    std::string_view text = binary_.View();
    // Ten characters are cut to eight, which decode to six bytes.
    text = text.substr(0, text.size() / 4 * 4);
    std::string decoded;
    if (qz::doc::QZBase64Decode(text, decoded))
      bytes.Write(decoded.data(), static_cast<std::int32_t>(decoded.size()));
  }
  binary_.Clear();
  // Writing left the position at the end, where the loader would find nothing to read.
  bytes.SetPosition(0);
  auto* loaded = dynamic_cast<qz::doc::TQZObject*>(object->LoadObjectFromClassStream(pendingType_, bytes));
  // A linked file is read only through the document, from inside its folder; a paste reads none.
  if (loaded != nullptr && !loaded->StreamName.empty() && !loaded->LoadDone && !ClipboardOperation)
    Document()->LoadImage(this, LoadPath, object, loaded->StreamName);
  CollectObject(object);
}

}  // namespace qz::fmt
