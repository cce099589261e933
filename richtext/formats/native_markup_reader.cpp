#include "richtext/formats/native_markup_reader.h"

#include <algorithm>

#include "platform/core/stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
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

constexpr std::size_t kInitialMapSize = 1000;
constexpr std::size_t kMapStep = 512;
constexpr std::size_t kStyleMapStep = 100;
constexpr std::uint32_t kNoStyleCreation = 1u << 12;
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

int FindEntity(std::string_view name) {
  for (const Entity& e : kEntities)
    if (name == e.name) return e.code;
  for (const Entity& e : kEntities) {
    if (e.name.size() == name.size() &&
        std::equal(e.name.begin(), e.name.end(), name.begin(), [](char a, char b) {
          return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
        }))
      return e.code;
  }
  return -1;
}

// The longest entity name; a longer buffer can match nothing.
constexpr std::size_t kMaxEntityLength = 8;

std::uint8_t KindOfName(std::string_view name) {
  for (int k = 0; k < qz::kQZParTypeCount; ++k)
    if (name == qz::QZParTypeNames[k]) return static_cast<std::uint8_t>(k);
  return 0xFF;
}

}  // namespace

TSCRIVLOReader::TSCRIVLOReader(TQZRTFDataCollection* document) : TQZCustomTextReader(document) {}

bool TSCRIVLOReader::IsNativeHeader(std::string_view head) {
  return head.find("<!Scrivlo_Format") != std::string_view::npos;
}

void TSCRIVLOReader::Trace(const char* message) { Document()->DoTrace(0, message); }

// A bracketed value comes with its brackets; a quoted or bare one is taken as it stands.
pw::AnsiString TSCRIVLOReader::BracketValue(const TQZCustomHTMLTag& tag, std::string_view name) {
  pw::AnsiString value = tag.GetDecodedParam(name, "");
  if (value.size() >= 4 && value.compare(0, 2, "[[") == 0 &&
      value.compare(value.size() - 2, 2, "]]") == 0)
    return value.substr(2, value.size() - 4);
  return value;
}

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
  charSets_.assign(kInitialMapSize, 0);
  styles_.assign(kInitialMapSize, nullptr);
  std::uint32_t ignored = 0;
  if (IgnoreFontSize || ((LoadRestrictions() >> 8) & 1u)) ignored |= 1u << (qz::attr::CharFontSize - 1);
  if (IgnoreFonts || ((LoadRestrictions() >> 7) & 1u)) ignored |= 1u << (qz::attr::CharFont - 1);
  StoredAttr().SetIgnoredIds(ignored);
  StoredAttr().Clear();
  SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
  for (int c = ReadByte(); c > 0; c = ReadByte()) {
    if (entityMode_ && !skip_ && EntityByte(c)) continue;
    if (c == '<') {
      FlushRun();
      auto tag = TQZCustomHTMLTag::CreateFromReader(*this);
      if (tag->Type() == qztagNone) continue;
      if (skip_) {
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
        if (code > 0x10FFFF) {
        } else if (code > 0xFFFF) {
          Put(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
          Put(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else if (code > 0) {
          Put(static_cast<char16_t>(code));
        }
        SkipSemicolon();
      } else {
        if (next >= 0) UngetBytes(1);
        if (!KnownEntity()) {
          entityMode_ = true;
          entity_.clear();
        }
      }
      continue;
    }
    if (outside_) continue;
    if (c >= 32) run_.push_back(static_cast<char16_t>(c));
    // The rest of a text run in one pass over the input at hand: bytes below 32 go, "<" and
    // "&" and a zero byte stop it.
    const std::string_view ready = PeekInput();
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
  if (!outside_) run_.push_back(code);
}

// Text is gathered between tags: only a tag changes the paragraph or the character set.
void TSCRIVLOReader::FlushRun() {
  AddChars(run_);
  run_.clear();
}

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
    if (nr >= 0 && static_cast<std::size_t>(nr) < charSets_.size())
      StoredAttr().SetCachedIndex(charSets_[static_cast<std::size_t>(nr)]);
  } else if (tag.NameIs("hy")) {
    SoftHyphen = true;
  } else if (tag.NameIs("cs")) {
    const std::int32_t nr = tag.GetIntParam("nr", 0);
    if (nr < 0 || nr >= kMaxMapSize) return;
    qz::TQZStoredCharAttrInterface& attrs = StoredAttr();
    pw::AnsiString text;
    bool shortNames = false;
    if (StyleText(tag, text, shortNames))
      attrs.SetAttrString(text, false, shortNames);
    else
      attrs.Clear();
    if (qz::TQZRTFStyleElement* sheet = MappedStyle(tag.GetIntParam("base", 0)))
      attrs.SetCharAttr(qz::attr::CharStyleSheet, sheet->ID());
    if (static_cast<std::size_t>(nr) >= charSets_.size())
      charSets_.resize(static_cast<std::size_t>(nr) + kMapStep, 0);
    charSets_[static_cast<std::size_t>(nr)] = attrs.GetCharAttrIndex();
  } else if (tag.NameIs("begin") || tag.NameIs("txtobj")) {
    ReadObject(tag, tag.NameIs("begin"));
  } else if (tag.NameIs("end")) {
    ReadClosingObject(tag);
  } else if (tag.NameIs("pstyle")) {
    if (!OnlyBody) ReadStyle(tag);
  } else if (tag.NameIs("!scrivlo_format") || tag.NameIs("scrivlo_format")) {
    FormatVersion = tag.GetIntParam("v", 0);
  }
}

// Numbered in file order, so that reading the same text twice gives the same numbers.
std::int32_t TSCRIVLOReader::NewCParam() { return ++cparamCounter_; }

void TSCRIVLOReader::ReadObject(const TQZCustomHTMLTag& tag, bool opening) {
  if (Cur() == nullptr) return;
  qz::doc::TQZTextObj* object = AddTextObj(qz::qzobjCustom, "", opening, false, "");
  if (object == nullptr) return;
  object->SetDescription(BracketValue(tag, "qzsty"));
  object->StyleName = tag.GetDecodedParam("class", "");
  if (NoMergeFields && object->ObjType == qz::doc::qzobjMergeField) {
    RemoveLastObject();
    if (opening) openPairs_.push_back({tag.GetIntParam("tag", 0), 0, nullptr});
    return;
  }
  if (opening) {
    object->Mode |= qz::kQZObjModePaired | qz::kQZObjModeOpening;
    object->Mode &= ~qz::kQZObjModeClosing;
    object->CParam = NewCParam();
    if (openPairs_.size() < kMaxOpenPairs)
      openPairs_.push_back({tag.GetIntParam("tag", 0), object->CParam, object});
  }
}

void TSCRIVLOReader::ReadClosingObject(const TQZCustomHTMLTag& tag) {
  if (openPairs_.empty()) return;
  if (openPairs_.back().object == nullptr) {
    openPairs_.pop_back();
    return;
  }
  const std::int32_t wanted = tag.GetIntParam("tag", 0);
  for (std::size_t k = openPairs_.size(); k-- > 0;) {
    const OpenPair pair = openPairs_[k];
    if (pair.tag != wanted || pair.object == nullptr) continue;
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

void TSCRIVLOReader::RemoveLastObject() {
  qz::TParagraph* par = Cur();
  if (par == nullptr || par->CharCount == 0) return;
  par->DeleteChar(par->CharCount - 1);
}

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
  if (qz::TQZRTFStyleElement* base = MappedStyle(tag.GetIntParam("base", 0)))
    if (styles.CheckBaseStyle(&style->TextStyle(), base->ID()) == 0)
      style->TextStyle().SetBaseStyle(&base->TextStyle());
  if (tag.GetIntParam("default", 0) >= 1) style->SetIsDefault(true);
  const pw::AnsiString next = tag.GetDecodedParam("next", "");
  if (!next.empty()) style->SetNextStyleName(next);
}

qz::TParagraph* TSCRIVLOReader::Cur() const { return outside_ ? nullptr : CurrentPar(); }

// The paragraph after the last top-level one: the base then appends it without walking the
// block to its end, which keeps a long page linear.
qz::TParagraph* TSCRIVLOReader::NewTopParagraph() {
  outside_ = false;
  return NewParagraph(10);
}

void TSCRIVLOReader::LeaveParagraph() {
  if (CloseChildLevel()) return;
  outside_ = CurrentPar() != nullptr;
}

void TSCRIVLOReader::Select(qz::doc::TQZRTFDataBlock* block) {
  outside_ = false;
  SetDestination(block);
}

void TSCRIVLOReader::StartParagraph(std::uint8_t kind) {
  qz::TParagraph* par = Cur() != nullptr ? NewChildParagraph(10) : NewTopParagraph();
  if (par != nullptr) par->SetParType(kind);
}

void TSCRIVLOReader::ReadParagraphAttrs(const TQZCustomHTMLTag& tag) {
  qz::TParagraph* par = Cur();
  if (par == nullptr) return;
  StoredAttr().Clear();
  const std::int32_t cs = tag.GetIntParam("cs", 0);
  if (cs > 0 && static_cast<std::size_t>(cs) < charSets_.size())
    par->EndMarkAttr = charSets_[static_cast<std::size_t>(cs)];
  const std::uint64_t state = TSCRIVLOWriter::StateOfMode(tag.GetIntParam("mode", 0), !NoPageBreaks);
  for (int bit = 0; bit < qz::parstate::kCount; ++bit)
    if ((state >> bit) & 1u) par->IncludeState(bit);
  pw::AnsiString text;
  bool shortNames = false;
  if (StyleText(tag, text, shortNames)) ReadStyleText(*par, text, true, shortNames);
  if (IgnoreKeepN) par->DelAttr(qz::attr::ParKeepN);
  if (!NoStyles && !BaseText)
    if (qz::TQZRTFStyleElement* base = MappedStyle(tag.GetIntParam("base", 0)))
      par->SetBaseStyle(&base->TextStyle());
  const pw::AnsiString className = tag.GetDecodedParam("class", "");
  if (!className.empty())
    if (qz::TQZTextStyle* style = Props()->Styles().FindStyle(
            className, par->IsCell() ? "td" : "p", qz::kQZAllUsers))
      par->SetBaseStyle(style);
}

void TSCRIVLOReader::StartCell(const TQZCustomHTMLTag& tag, bool header) {
  qz::TParagraph* cur = Cur();
  if (!header && (cur == nullptr || !cur->IsRow())) {
    qz::TParagraph* row = cur != nullptr ? cur->ParentRow() : nullptr;
    if (row != nullptr) {
      while (Cur() != row && CloseChildLevel()) {
      }
      Trace("SCRIVLO READER: </TD> missing");
    } else {
      Trace("SCRIVLO READER: <TR> missing");
      if (Cur() == nullptr) {
        NewTopParagraph();
        if (Cur() != nullptr) Cur()->SetParType(qz::ptTable);
      }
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
    auto kind = qz::doc::qzIsOwnerSelected;
    static const char* const kKinds[] = {"body", "header", "footer", "unused", "loadedbody",
                                         "deleted"};
    const pw::AnsiString lower = qz::LowerCaseAscii(kindWord);
    for (std::size_t k = 0; k < std::size(kKinds); ++k)
      if (lower == kKinds[k]) kind = static_cast<qz::doc::TQZPagePropertyKind>(k);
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
    if (Cur() == nullptr) return StartCell(tag, false);
    StartCell(tag, true);
    return;
  }
  if (tag.NameIs("td")) return StartCell(tag, false);
  const std::uint8_t kind = KindOfName(tag.LowerName() == "dix" ? "div" : tag.LowerName());
  if (kind == 0xFF) return;
  StartParagraph(kind);
  ReadParagraphAttrs(tag);
}

void TSCRIVLOReader::SelectElement(const TQZCustomHTMLTag& tag, qz::doc::TQZPagePropertyKind kind) {
  auto range = qz::doc::qzraOnAllPages;
  if (tag.HasParam("range")) {
    const pw::AnsiString word = tag.GetParam("range", "");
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
  const std::int32_t section = PageHeader != nullptr ? PageHeader->SectionId : 0;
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
}

void TSCRIVLOReader::EndTag(const TQZCustomHTMLTag& tag) {
  qz::TParagraph* cur = Cur();
  if (tag.NameIs("td") || tag.NameIs("th")) {
    qz::TParagraph* row = cur != nullptr ? cur->ParentRow() : nullptr;
    if (row == nullptr) {
      Trace("SCRIVLO READER: <TD> missing");
      return;
    }
    while (Cur() != row && CloseChildLevel()) {
    }
    return;
  }
  if (tag.NameIs("element")) {
    Select(LoadedBody());
    return;
  }
  if (tag.NameIs("table") && cur != nullptr && !cur->IsTable()) {
    qz::TParagraph* table = cur->ParentTable();
    if (table == nullptr) return;
    qz::TParagraph* emptyRow = cur->IsRow() && cur->FirstChild == nullptr ? cur : nullptr;
    while (Cur() != table && CloseChildLevel()) {
    }
    if (emptyRow != nullptr) emptyRow->DeletePar();
    cur = Cur();
  }
  const std::uint8_t kind = KindOfName(tag.LowerName() == "dix" ? "div" : tag.LowerName());
  if (kind == 0xFF || cur == nullptr) return;
  LeaveParagraph();
}

}  // namespace qz::fmt
