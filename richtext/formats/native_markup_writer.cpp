#include "richtext/formats/native_markup_writer.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "platform/core/code_page.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/base64.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/plain_text.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/band_params.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz::fmt {

namespace {

const char* const kKindWords[] = {"Body", "Header", "Footer", "Unused", "LoadedBody", "Deleted",
                                  "OwnerSelected"};
}  // namespace

const char* const kRangeWords[10] = {"OnAllPages", "OnOddPages", "OnEvenPages", "OnFirstPage",
                                   "OnLastPage", "NotOnFirstAndLastPages", "NotOnLastPage",
                                   "Named", "Ignored", "NotOnFirstPage"};

namespace {

// Mode bit k stands for paragraph state bit kModeStates[k].
constexpr std::array<int, 13> kModeStates = {11, 12, 14, 16, 17, 19, 0, 2, 9, 25, 21, 3, 27};
constexpr int kPageBreakModeBit = 6;

// Windows-1252's characters for the bytes 0x80..0x9F; the five undefined bytes stay as they are.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendNumber(std::int64_t n, pw::AnsiString& out) { out += std::to_string(n); }

}  // namespace

char16_t Cp1252ToUnicode(std::uint8_t byte) {
  return byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80] : static_cast<char16_t>(byte);
}

void AppendEscapedValue(std::string_view value, pw::AnsiString& out) {
  for (const char c : value) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (b) {
      case '%': out += "&#37;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case 160: out += "&nbsp;"; break;
      default:
        if (b < 32 || b == '"' || b == '\'') {
          out += "&#";
          AppendNumber(b, out);
          out += ';';
        } else {
          out += c;
        }
    }
  }
}

TSCRIVLOWriter::TSCRIVLOWriter(TQZRTFDataCollection* document) : TQZCustomTextWriter(document) {
  TagMode = true;
  // Every paragraph starts with no set switched on, so that a paragraph's first character
  // always names its set and paragraphs can be read apart from each other.
  AttrMode = 8;
}

bool TSCRIVLOWriter::CharAttrChanged(std::uint32_t index, qz::TParagraph* par, int position) {
  if (position >= par->CharCount) return true;  // the close at the paragraph's end
  return WriteCharAttr(index);
}

void TSCRIVLOWriter::SetOptions(std::string_view options) {
  const std::size_t dash = options.find('-');
  if (dash == std::string_view::npos) {
    Abbreviated = false;
    NoSectionData = false;
  } else {
    std::string lowered = qz::LowerCaseAscii(std::string(options.substr(dash)));
    lowered += ',';
    const auto has = [&](std::string_view name) { return lowered.find(name) != std::string::npos; };
    Abbreviated = has("-abbreviated,");
    NoSectionData = has("-nosectiondata,");
    AllNumberStyles = has("-allnumberstyles,");
  }
  TQZCustomTextWriter::SetOptions(options);
}

std::int32_t TSCRIVLOWriter::ModeOf(std::uint64_t state, bool withPageBreak) {
  std::int32_t mode = 0;
  for (std::size_t k = 0; k < kModeStates.size(); ++k) {
    if (k == kPageBreakModeBit && !withPageBreak) continue;
    if ((state >> kModeStates[k]) & 1u) mode |= 1 << k;
  }
  return mode;
}

std::uint64_t TSCRIVLOWriter::StateOfMode(std::int32_t mode, bool withPageBreak) {
  std::uint64_t state = 0;
  for (std::size_t k = 0; k < kModeStates.size(); ++k) {
    if (k == kPageBreakModeBit && !withPageBreak) continue;
    if ((mode >> k) & 1) state |= std::uint64_t{1} << kModeStates[k];
  }
  return state;
}

bool TSCRIVLOWriter::WriteEscaped(std::string_view value) {
  pw::AnsiString text;
  AppendEscapedValue(value, text);
  return WriteString(text);
}

namespace {

// Whether the text between "[[" and "]]" reads back as itself under the tag reader's rule for
// bracketed values (nested pairs count, "]]]" closes with its last two brackets).
bool ReadsBackBracketed(std::string_view text) {
  std::string bytes(text);
  bytes += "]]";
  std::string value;
  int level = 1;
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i++];
    const bool pair = i < bytes.size() && bytes[i] == c;
    if (c == '[' && pair) {
      ++i;
      if (i >= bytes.size() || bytes[i] != ']') ++level;
      value += "[[";
    } else if (c == ']' && pair) {
      ++i;
      if (i < bytes.size() && bytes[i] == ']') {
        value += ']';
        --i;
      } else if (--level == 0) {
        return i == bytes.size() && value == text;
      } else {
        value += "]]";
      }
    } else {
      value += c;
    }
  }
  return false;
}

}  // namespace

bool TSCRIVLOWriter::WriteStyleValue(const pw::AnsiString& text, bool shortNames) {
  pw::AnsiString escaped;
  AppendEscapedValue(text, escaped);
  // Names and texts inside attribute text may hold brackets of their own; where they would end
  // the value early (or not at all), every bracket is written as a reference instead.
  if (!ReadsBackBracketed(escaped)) {
    pw::AnsiString safe;
    for (const char c : escaped) {
      if (c == '[')
        safe += "&#91;";
      else if (c == ']')
        safe += "&#93;";
      else
        safe += c;
    }
    escaped.swap(safe);
  }
  return WriteString(shortNames ? " wsty=[[" : " qzsty=[[") && WriteString(escaped) &&
         WriteString("]]");
}

bool TSCRIVLOWriter::WriteHeader() {
  const bool ok = WriteString(kNativeMagic) && WriteString("\r\n");
  const bool pageInfo = !NoPageInfo && ((OptionSet >> 18) & 1u) == 0;
  qz::doc::TQZRTFDataCollection* document = Document();
  if (pageInfo) {
    WriteString("<GlobalPageFormat qzcss=\"");
    WriteEscaped(document->PageHeader().GetSectionText());
    WriteString("\"/>");
  }
  if (!NoDefaultFont) WriteStandardFont();
  if (pageInfo && !NoSectionData)
    for (int i = 0; i < document->SectionPropsCount(); ++i) {
      qz::TQZRTFSectionProps* section = document->GetSectionPropsByIndex(i);
      WriteStrInt("\r\n<SectionPageFormat id=", section->SectionId);
      WriteString(" qzcss=\"");
      WriteEscaped(section->GetSectionText());
      WriteString("\"/>");
    }
  if (!NoVariables && ((OptionSet >> 22) & 1u) == 0) WriteVariables();
  if (!NoNumStyles && !BaseText) WriteNumberStyles();
  if (!NoStyles && !BaseText) {
    WriteString("\r\n<stylesheet>");
    styleNumbers_.clear();
    styleCounter_ = 0;
    qz::TQZRTFStyleCollection& styles = Props()->Styles();
    for (int i = 0; i < styles.Count(); ++i) WriteStyleDef(styles.GetItem(i));
    WriteString("</stylesheet>");
  }
  return ok && !Error;
}

void TSCRIVLOWriter::WriteStandardFont() {
  qz::TQZStoredCharAttrInterface& attrs = StoredAttr();
  attrs.SetAttrRecord(Document()->DefaultCharAttr);
  pw::AnsiString text;
  attrs.GetAttrStringNoSheet(false, text);
  int value = 0;
  if (!attrs.GetCharAttr(qz::attr::CharFont, value))
    text += "CharFont:'" + qz::QZGlobals().DefaultFontName + "';";
  if (!attrs.GetCharAttr(qz::attr::CharFontSize, value)) {
    text += "CharFontSize:";
    AppendNumber(static_cast<std::int64_t>(qz::QZGlobals().DefaultFontSize) * 100, text);
    text += ';';
  }
  WriteString("<StandardFont qzcss=\"");
  WriteEscaped(text);
  WriteString("\"/>");
}

void TSCRIVLOWriter::WriteVariables() {
  const qz::TQZRTFExtraDataCollection* variables = Document()->Variables;
  if (variables == nullptr || variables->Count() == 0) return;
  WriteString("\r\n<variables>");
  for (int i = 0; i < variables->Count(); ++i) {
    const qz::TQZRTFExtraDataItem* item = variables->GetItem(i);
    WriteString("\r\n<variable");
    WriteNamedValue("name", item->Name);
    if (item->Mode == qz::qzxBinaryVariable) {
      WriteString(" data=\"binary\">\r\n<!--");
      const std::vector<std::uint8_t>& data = item->GetData();
      WriteBase64(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      WriteString("--></variable>");
    } else {
      WriteString(" data=\"ansi\"");
      WriteNamedValue("text", item->Text);
      WriteString("/>");
    }
  }
  WriteString("</variables>");
}

void TSCRIVLOWriter::WriteNumberStyles() {
  qz::TQZRTFStyleCollection& numbering = Props()->NumberStyles();
  std::set<std::int32_t> used;
  if (!AllNumberStyles) {
    const auto note = [&used](qz::TQZTextStyle& style) {
      std::int32_t id = 0;
      if (style.GetAttr(qz::attr::NumberStyle, id) && id != 0) used.insert(id);
    };
    qz::TQZRTFStyleCollection& styles = Props()->Styles();
    for (int i = 0; i < styles.Count(); ++i) note(styles.GetItem(i)->TextStyle());
    qz::doc::TQZRTFDataCollection* document = Document();
    for (int b = 0; b < document->BlockCount(); ++b)
      for (qz::TParagraph* par = document->Block(b)->FirstPar; par != nullptr;
           par = par->NextPar())
        note(*par);
  }
  WriteString("\r\n<numberstyles>");
  for (int i = 0; i < numbering.Count(); ++i) {
    qz::TQZRTFStyleElement* style = numbering.GetItem(i);
    if (!AllNumberStyles && (style->Locked & qz::qzAlwaysSaveInQZT) == 0 &&
        used.count(style->ID()) == 0)
      continue;
    WriteStrInt("<nstyle id=", style->ID());
    if (style->Group != 0) WriteStrInt(" group=", style->Group);
    if (style->LevelInGroup != 0) WriteStrInt(" level=", style->LevelInGroup);
    if (!style->Name().empty()) WriteNamedValue("name", style->Name());
    pw::AnsiString text;
    qz::GetStyleString(style->TextStyle(), text, false, false, true);
    WriteStyleValue(text, false);
    WriteString("/>\r\n");
  }
  WriteString("</numberstyles>");
}

// Base64 as the format carries it: no "=" fill (a short last group is filled with zero bits),
// a line end after every 30 groups.
void TSCRIVLOWriter::WriteBase64(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = 0, groups = 0; at < bytes.size(); at += 3) {
    char group[4];
    qz::doc::QZBase64EncodeGroup(data + at, std::min<std::size_t>(3, bytes.size() - at), group);
    for (char& c : group)
      if (c == '=') c = 'A';
    WriteString(std::string_view(group, 4));
    if (++groups % 30 == 0) WriteString("\r\n");
  }
}

bool TSCRIVLOWriter::WriteNamedValue(std::string_view name, std::string_view value) {
  return WriteByte(' ') && WriteString(name) && WriteString("=\"") && WriteEscaped(value) &&
         WriteByte('"');
}

int TSCRIVLOWriter::WriteStyleDef(qz::TQZRTFStyleElement* style) {
  if (style == nullptr) return 0;
  const auto known = styleNumbers_.find(style);
  if (known != styleNumbers_.end()) return known->second;
  // A base chain that loops back gets number 0 where it closes, so the walk always ends.
  styleNumbers_[style] = 0;
  const int base = WriteStyleDef(style->TextStyle().GetBaseElement());
  const int number = ++styleCounter_;
  styleNumbers_[style] = number;
  WriteString("<pstyle");
  if (!style->Name().empty()) WriteNamedValue("name", style->Name());
  WriteStrInt(" nr=", number);
  if (base != 0) WriteStrInt(" base=", base);
  if (style->IsDefault()) WriteString(" default=1");
  const pw::AnsiString next = style->NextStyleName();
  if (!next.empty()) WriteNamedValue("next", next);
  pw::AnsiString text;
  qz::GetStyleString(style->TextStyle(), text, false, Abbreviated, true);
  WriteStyleValue(text, Abbreviated);
  WriteString("/>\r\n");
  return number;
}

bool TSCRIVLOWriter::BlockStart(qz::doc::TQZRTFDataBlock* block) {
  const auto kind = block->GetKind();
  if (kind == qz::doc::qzIsFootnote || kind == qz::doc::qzIsLoadedBody ||
      kind == qz::doc::qzIsDeleted)
    return false;
  if (kind == qz::doc::qzIsOwnerSelected && block->Range == qz::doc::qzraNamed) return false;
  if (OnlyBody && kind != qz::doc::qzIsBody) return false;
  WriteString("<element");
  if (block->UsedForSectionID != 0) WriteStrInt(" section=", block->UsedForSectionID);
  if (!block->Name.empty()) WriteNamedValue("name", block->Name);
  if (block->Readonly) WriteString(" readonly=1");
  const auto range = static_cast<std::size_t>(block->Range);
  WriteString(" kind=\"");
  WriteString(kKindWords[kind]);
  WriteString("\" Range=\"");
  WriteString(range < std::size(kRangeWords) ? kRangeWords[range] : "Ignored");
  WriteString("\">\r\n");
  return !Error;
}

bool TSCRIVLOWriter::BlockEnd(qz::doc::TQZRTFDataBlock*) {
  for (auto it = openTags_.rbegin(); it != openTags_.rend(); ++it) {
    WriteStrInt("<END Tag=", *it);
    WriteString("/>");
  }
  openTags_.clear();
  return WriteString("</element>\r\n");
}

int TSCRIVLOWriter::WriteCharAttrDef(std::uint32_t index) {
  for (std::size_t k = 0; k < attrSets_.size(); ++k)
    if (attrSets_[k] == index) return static_cast<int>(k) + 1;
  qz::TQZStoredCharAttrInterface& attrs = StoredAttr();
  qz::TQZAttrRecord record;
  Props()->AttrCache().GetCharAttr(index, record);
  attrs.SetAttrRecord(record);
  if (NoAfsProtected) attrs.RemoveStyle(qz::afsProtected);
  int sheet = 0;
  const int base = attrs.GetCharAttr(qz::attr::CharStyleSheet, sheet)
                       ? WriteStyleDef(Props()->Styles().FindByID(sheet))
                       : 0;
  // Writing the style definition used the interface for other sets: load this one again.
  attrs.SetAttrRecord(record);
  if (NoAfsProtected) attrs.RemoveStyle(qz::afsProtected);
  pw::AnsiString text;
  attrs.GetAttrStringNoSheet(Abbreviated, text);
  attrSets_.push_back(index);
  const int number = static_cast<int>(attrSets_.size());
  WriteStrInt("<cs nr=", number);
  if (base > 0) WriteStrInt(" base=", base);
  if (!text.empty()) WriteStyleValue(text, Abbreviated);
  WriteString("/>");
  return number;
}

bool TSCRIVLOWriter::WriteCharAttr(std::uint32_t index) {
  const int number = WriteCharAttrDef(index & qz::kQZAttrIndexMask);
  return WriteStrInt("<c nr=", number) && WriteString("/>");
}

const char* TSCRIVLOWriter::TagName(const qz::TParagraph* par) const {
  if (par->IsCell() && !par->IsRow() && !par->IsTable()) {
    if ((OptionSet >> 23) & 1u) return "div";
    return par->HasState(qz::parstate::HeaderRow) ? "th" : "td";
  }
  return qz::QZParTypeNames[par->ParType < qz::kQZParTypeCount ? par->ParType : 0];
}

bool TSCRIVLOWriter::ParagraphStart(qz::TParagraph* par, std::uint8_t, qz::TQZTextStyle*) {
  qz::TQZRTFStyleElement* baseStyle = par->GetBaseElement();
  const int base = NoStyles || BaseText ? 0 : WriteStyleDef(baseStyle);
  const std::uint32_t own = par->EndMarkAttr & qz::kQZAttrIndexMask;
  const int setNumber = own != 0 ? WriteCharAttrDef(own) : 0;
  if (par->ParType >= qz::ptGroup && par->ParType <= qz::ptFooter)
    if (const auto* band =
            dynamic_cast<const qz::TQZBandParams*>(par->FindAttachment(qz::TQZParAttachment::kBandParams))) {
      const pw::WideString text = pw::AnsiToWide(band->GetParamText());
      pw::WideString held;
      par->GetStringAttr(qz::attr::BANDPAR_STR, held);
      if (held != text) par->SetStringAttr(qz::attr::BANDPAR_STR, text);
    }
  WriteByte('<');
  WriteString(TagName(par));
  if (setNumber > 0) WriteStrInt(" cs=", setNumber);
  const std::int32_t mode = ModeOf(par->State, !NoPageBreaks);
  if (mode != 0) WriteStrInt(" mode=", mode);
  if (par->HasState(qz::parstate::NewSection) && par->SectionID != 0)
    WriteStrInt(" section=", par->SectionID);
  if (BaseText && baseStyle != nullptr)
    WriteNamedValue("class", baseStyle->Name());
  else if (base > 0)
    WriteStrInt(" base=", base);
  pw::AnsiString text;
  qz::GetStyleString(*par, text, false, Abbreviated, true);
  if (!text.empty()) WriteStyleValue(text, Abbreviated);
  return WriteByte('>');
}

bool TSCRIVLOWriter::ParagraphEnd(qz::TParagraph* par, std::uint8_t kind, bool) {
  if (kind == qz::ptALevel || kind == qz::ptBLevel || kind == qz::ptGroup) return true;
  return WriteParagraphTrailer(par);
}

bool TSCRIVLOWriter::WriteParagraphTrailer(qz::TParagraph* par) {
  return WriteString("</") && WriteString(TagName(par)) && WriteString(">\r\n");
}

bool TSCRIVLOWriter::WriteTextObject(qz::TQZTextObj* object, qz::TParagraph* par, int position) {
  auto* textObj = dynamic_cast<qz::doc::TQZTextObj*>(object);
  if (textObj == nullptr) return true;
  if (textObj->ObjType == qz::qzobjImage) {
    if (NoImages) return true;
    bool dontSave = false;
    Document()->DoPrepareImageForSaving(this, textObj, dontSave);
    if (dontSave) return true;
    CollectObject(textObj);
  }
  const std::uint32_t paired = textObj->Mode & qz::kQZObjModePaired;
  if (paired != 0 && (textObj->Mode & qz::kQZObjModeClosing) != 0) {
    // A closing object whose opening one was not written (outside the range, filtered) goes.
    for (auto it = openTags_.rbegin(); it != openTags_.rend(); ++it)
      if (*it == textObj->CParam) {
        openTags_.erase(std::next(it).base());
        WriteStrInt("<end Tag=", textObj->CParam);
        WriteStrInt(" ch=", par->CharAt(position));
        return WriteString("/>\r\n");
      }
    return true;
  }
  if (!NoStyles && !BaseText && !textObj->StyleName.empty())
    WriteStyleDef(Props()->Styles().FindByName(textObj->StyleName));
  if (paired != 0 && (textObj->Mode & qz::kQZObjModeOpening) != 0) {
    WriteStrInt("<begin Tag=", textObj->CParam);
    openTags_.push_back(textObj->CParam);
  } else {
    WriteString("<txtobj");
  }
  if (!textObj->StyleName.empty()) WriteNamedValue("class", textObj->StyleName);
  if (textObj->OwnStyle != nullptr) {
    pw::AnsiString extra;
    qz::GetStyleString(*textObj->OwnStyle, extra, true, false, true);
    if (!extra.empty()) WriteNamedValue("style", extra);
  }
  auto* embedded = dynamic_cast<qz::doc::TQZObject*>(textObj->GetObjRef());
  pw::AnsiString description = textObj->GetDescription(true);
  // The object entry names the embedded object only for the reader's sake, which ignores its
  // value: the file's own count keeps the same document written the same.
  const std::size_t entry = description.rfind("Object:");
  if (embedded != nullptr && entry != pw::AnsiString::npos &&
      (entry == 0 || description[entry - 1] == ';')) {
    description.resize(entry);
    description += "Object:" + std::to_string(++objectsWritten_) + ";";
  }
  WriteStyleValue(description, false);
  WriteStrInt(" ch=", par->CharAt(position));
  if (embedded == nullptr) return WriteString("/>\r\n");
  pw::TMemoryStream binary;
  embedded->SaveWithHeader(binary, AlwaysEmbed || Document()->EmbedAllObjects);
  WriteString(" data=\"qzvcl-binary\"");
  WriteNamedValue("type", embedded->ClassName());
  WriteString(">\r\n<!--");
  WriteBase64(binary.View());
  return WriteString("-->\r\n</txtobj>");
}

bool TSCRIVLOWriter::WriteSoftHyphen() { return WriteString("<hy/>"); }

bool TSCRIVLOWriter::WriteFooter() {
  for (auto it = openTags_.rbegin(); it != openTags_.rend(); ++it) {
    WriteStrInt("<END Tag=", *it);
    WriteString("/>");
  }
  return !Error;
}

bool TSCRIVLOWriter::WriteText(std::u16string_view text) {
  for (const char16_t ch : text) {
    // Most characters stand for themselves; the rest take WriteChar's escapes.
    const bool plain = ch >= 32 && ch < (CodePage == 1252 ? 256 : 128) && ch != '"' &&
                       ch != '\'' && ch != '&' && ch != '<' && ch != '>' && ch != 0xA0 &&
                       ch != 0xA3;
    if (!(plain ? WriteByte(static_cast<std::uint8_t>(ch)) : WriteChar(ch))) return false;
  }
  return true;
}

bool TSCRIVLOWriter::WriteChar(char16_t ch) {
  switch (ch) {
    case 0: return true;
    case '&': return WriteString("&amp;");
    case '<': return WriteString("&lt;");
    case '>': return WriteString("&gt;");
    case 0xA0: return WriteString("&nbsp;");
    case 0xA3: return WriteString("&pound;");
    default: break;
  }
  std::int32_t code = ch;
  if (CodePage != 1252 && ch >= 128 && ch <= 255) {
    code = Cp1252ToUnicode(static_cast<std::uint8_t>(ch));
  } else if (ch >= 32 && ch <= 255 && ch != '"' && ch != '\'') {
    return WriteByte(static_cast<std::uint8_t>(ch));
  }
  return WriteStrInt("&#", code) && WriteByte(';');
}

}  // namespace qz::fmt
