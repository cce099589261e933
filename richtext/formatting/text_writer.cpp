// The writer base: the buffered output primitives and the walk over blocks, tables and
// paragraphs that calls the hooks.
#include "richtext/formatting/text_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/core/code_page.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/base64.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/image_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/html_tag.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/units.h"

namespace qz::fmt {

namespace {

// Flush thresholds: one more unit of each kind always fits behind them (single bytes: the
// class's kByteThreshold).
constexpr int kBase64Threshold = 8186;
// At most 8181 bytes are pending when an HTML character starts, which leaves 11 free; the longest
// escape, "&#65535;", takes 8.
constexpr int kHTMLThreshold = 8181;
constexpr int kStraightWrite = 4096;  // longer texts that do not fit bypass the buffer
constexpr int kGroupsPerLine = 30;
constexpr std::uint32_t kNoEnclosingTables = 0x800000 | 0x1000000;

// Unicode of the bytes 0x80..0x9F of Windows-1252; the five unused positions stand for
// themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// Values outside 0x80..0x9F pass unchanged, including those above 0xFF: 0x80 becomes 0x20AC, while
// 0xE9 stays 0xE9.
char16_t Cp1252ToUnicode(char16_t ch) {
  return ch >= 0x80 && ch <= 0x9F ? kCp1252High[ch - 0x80] : ch;
}

// Shared by all writers in the process and atomic, so two writers running at once still draw
// different numbers for their content IDs.
std::atomic<std::uint32_t> g_contentIdCounter{0};

// The search starts with the paragraph itself, so a cell answers itself. Null in gives null out,
// which WriteBody relies on when the range has no end paragraph.
TParagraph* EnclosingCell(TParagraph* par) {
  for (; par != nullptr; par = par->Parent)
    if (par->IsCell()) return par;
  return nullptr;
}

}  // namespace

TQZCustomTextWriter::TQZCustomTextWriter(TQZRTFDataCollection* document)
    : TScrivloReaderWriter(document), buffer_(kBufferSize) {}

TQZCustomTextWriter::~TQZCustomTextWriter() = default;

// ---------------------------------------------------------------- output primitives

bool TQZCustomTextWriter::FlushBuffer() {
  // Bytes buffered before the suppression began stay pending and go out with a later flush.
  if (Suppress > 0) return true;
  const int count = bufCount_;
  // The count is reset before the write, so bytes the stream refuses are dropped and not tried
  // again. A later flush may succeed, but Error stays set and WriteToStream still reports the
  // failure.
  bufCount_ = 0;
  if (count == 0) return true;
  const bool ok = stream_ != nullptr && stream_->Write(buffer_.data(), count) == count;
  if (!ok) Error = true;
  return ok;
}

// Flushes when the count has reached the threshold, not just when it is above it; callers that
// still allow the threshold itself pass it plus one.
bool TQZCustomTextWriter::FlushIfAbove(int threshold) {
  return bufCount_ < threshold || FlushBuffer();
}

// The stream's position does not include buffered bytes, so they have to go out first. A failed
// flush shows in Error, not in the answer.
std::int64_t TQZCustomTextWriter::FlushAndGetPosition() {
  FlushBuffer();
  return stream_ != nullptr ? stream_->Position() : 0;
}

// Together with FlushAndGetPosition this takes output back: pending bytes are dropped unwritten
// and the stream returns to the given position. Nothing here shortens the stream, so what lies
// behind that position stays until it is overwritten.
void TQZCustomTextWriter::DiscardAndSetPosition(std::int64_t position) {
  bufCount_ = 0;
  if (stream_ != nullptr) stream_->SetPosition(position);
}

bool TQZCustomTextWriter::WriteString(std::string_view text) {
  if (Suppress > 0 || text.empty()) return true;
  const int length = static_cast<int>(text.size());
  // With 1000 bytes pending, a text of 5000 fits (6000 of 8192) and is copied. With 4000 pending
  // it does not: the buffer is flushed first to keep the order, and the text goes straight to the
  // stream. A text of up to 4096 bytes is copied into the emptied buffer instead.
  if (!Fits(length)) {
    if (!FlushBuffer()) return false;
    if (length > kStraightWrite) {
      const bool ok = stream_ != nullptr && stream_->Write(text.data(), length) == length;
      if (!ok) Error = true;
      return ok;
    }
  }
  std::copy(text.begin(), text.end(), buffer_.begin() + bufCount_);
  bufCount_ += length;
  return true;
}

bool TQZCustomTextWriter::WriteInteger(std::int64_t n) { return WriteString(std::to_string(n)); }

bool TQZCustomTextWriter::WriteStrInt(std::string_view text, std::int64_t n) {
  const bool ok = WriteString(text) && WriteInteger(n);
  // Set even when the write failed or was suppressed. The number ends without a delimiter, so a
  // digit written directly after it would read as part of it. The numeric HTML escapes come
  // through here and set it too.
  DelimiterDue = true;
  return ok;
}

bool TQZCustomTextWriter::WriteFloat(double x) { return WriteString(qz::QZFloatToStrFixed(x)); }

// Values 0x80..0x9F are taken as Windows-1252 bytes and mapped first: 0x80 goes out as AC 20, or
// as 20 AC with BigEndian.
bool TQZCustomTextWriter::WriteUTF16Char(char16_t ch) {
  const char16_t unit = Cp1252ToUnicode(ch);
  const auto low = static_cast<std::uint8_t>(unit & 0xFF);
  const auto high = static_cast<std::uint8_t>(unit >> 8);
  return BigEndian ? WriteByte(high) && WriteByte(low) : WriteByte(low) && WriteByte(high);
}

bool TQZCustomTextWriter::WriteChar(char16_t ch) {
  // A negative code page counts as 1252 here. The value is written as the byte without mapping, so
  // 0xE9 gives the single byte E9.
  if (ch < 256 && (CodePage == 1252 || CodePage < 0)) return WriteByte(static_cast<std::uint8_t>(ch));
  AnsiString bytes;
  if (!pw::WideToMultiByte(static_cast<std::uint32_t>(CodePage), std::u16string_view(&ch, 1), bytes))
    bytes = "?";
  // A character can take several bytes in a multi-byte code page, so the whole result is written.
  for (const char b : bytes)
    if (!WriteByte(static_cast<std::uint8_t>(b))) return false;
  return true;
}

// The text is converted in one call, unlike in WriteChar, so a surrogate pair reaches the
// conversion together. A negative code page is replaced by 1252 before the cast, which would
// otherwise turn it into a huge page number.
bool TQZCustomTextWriter::WriteWideString(std::u16string_view text) {
  AnsiString bytes;
  pw::WideToMultiByte(static_cast<std::uint32_t>(CodePage < 0 ? 1252 : CodePage), text, bytes);
  return WriteString(bytes);
}

// Differs from WriteHTMLChar in the percent sign alone, which is written as a numeric escape here.
bool TQZCustomTextWriter::WriteHTMLText(std::string_view text) {
  for (const char ch : text) {
    const bool ok = ch == '%' ? WriteString("&#37;") : WriteHTMLChar(static_cast<std::uint8_t>(ch));
    if (!ok) return false;
  }
  return true;
}

bool TQZCustomTextWriter::WriteHTMLChar(std::uint8_t b) {
  if (!FlushIfAbove(kHTMLThreshold + 1)) return false;
  switch (b) {
    case '<': return WriteString("&lt;");
    case '>': return WriteString("&gt;");
    case '&': return WriteString("&amp;");
    case 160: return WriteString("&nbsp;");
    default: break;
  }
  // Both quotes are escaped so that the text can also stand inside an attribute value. Control
  // characters, tabs and line ends included, become decimal references: a tab gives "&#9;".
  if (b == '"' || b == '\'' || b < 32) return WriteStrInt("&#", b) && WriteByte(';');
  return WriteByte(b);
}

bool TQZCustomTextWriter::WriteHTMLWideChar(char16_t ch) {
  if (!FlushIfAbove(kHTMLThreshold + 1)) return false;
  switch (ch) {
    case u'<': return WriteString("&lt;");
    case u'>': return WriteString("&gt;");
    case u'&': return WriteString("&amp;");
    case 163: return WriteString("&pound;");
    case 160: return WriteString("&nbsp;");
    default: break;
  }
  // Outside code page 1252 the upper half goes out as a Unicode number, so it does not depend on
  // the page: 0x80 gives "&#8364;" and 0xE9 gives "&#233;". A negative code page takes this way
  // too, unlike in WriteChar.
  if (CodePage != 1252 && ch >= 128 && ch <= 255)
    return WriteStrInt("&#", Cp1252ToUnicode(ch)) && WriteByte(';');
  if (ch == u'"' || ch == u'\'' || ch < 32 || ch > 255) return WriteStrInt("&#", ch) && WriteByte(';');
  return WriteByte(static_cast<std::uint8_t>(ch));
}

// Three bytes make one group of four characters, and the last group may take one or two bytes. 90
// bytes fill a line of 120 characters and end it, so 91 bytes give that line plus one more group.
// Empty data writes nothing.
bool TQZCustomTextWriter::WriteBase64(const pw::TMemoryStream& data) {
  const std::uint8_t* bytes = data.Memory();
  const auto size = static_cast<std::size_t>(data.DataSize());
  int groups = 0;
  for (std::size_t at = 0; at < size; at += 3) {
    char group[4];
    qz::doc::QZBase64EncodeGroup(bytes + at, std::min<std::size_t>(3, size - at), group);
    if (!FlushIfAbove(kBase64Threshold + 1) || !WriteString(std::string_view(group, 4))) return false;
    if (++groups == kGroupsPerLine) {
      groups = 0;
      if (!WriteString("\r\n")) return false;
    }
  }
  return true;
}

// Two lower-case digits per byte and no line ends: 0xAF gives "af". A negative offset starts at
// the first byte; an offset at or past the end writes nothing and still succeeds.
bool TQZCustomTextWriter::WriteHex(const pw::TMemoryStream& data, std::int64_t offset) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::int64_t i = std::max<std::int64_t>(offset, 0); i < data.DataSize(); ++i) {
    const std::uint8_t b = data.Memory()[i];
    if (!FlushIfAbove(kByteThreshold) || !WriteByte(static_cast<std::uint8_t>(kDigits[b >> 4])) ||
        !WriteByte(static_cast<std::uint8_t>(kDigits[b & 15])))
      return false;
  }
  return true;
}

bool TQZCustomTextWriter::WriteStreamData(const pw::TMemoryStream& data, bool asHex, std::int64_t offset) {
  if (asHex) return WriteHex(data, offset);
  // substr throws for a start beyond the end, so the offset is clamped first; an offset past the
  // data then writes an empty text.
  offset = std::clamp<std::int64_t>(offset, 0, data.DataSize());
  return WriteString(data.View().substr(static_cast<std::size_t>(offset)));
}

int TQZCustomTextWriter::CloseOpenTags(int depth) {
  // Under suppression no tag is taken off the stack, since its closing would not reach the output.
  if (Suppress > 0) return static_cast<int>(OpenTags.size());
  depth = std::max(depth, 0);
  while (static_cast<int>(OpenTags.size()) > depth) {
    // A tag leaves the stack after its closing has been written. On a failure it stays there, and
    // the answer is then greater than the depth asked for. With five open tags and depth 2, the
    // fifth, fourth and third are closed and 2 is answered.
    if (!WriteString("</") || !WriteString(OpenTags.back()) || !WriteByte('>')) break;
    OpenTags.pop_back();
  }
  return static_cast<int>(OpenTags.size());
}

// The list owns the entry. Entries are held by pointer, so the answered address stays valid when
// the list grows.
TQZTextReaderWriterEmbeddedData* TQZCustomTextWriter::NewEmbeddedData() {
  auto& list = EmbeddedData();
  list.push_back(std::make_unique<TQZTextReaderWriterEmbeddedData>());
  const std::uint32_t counter = ++g_contentIdCounter;
  char id[32];
  // The process-wide counter comes first, then the list's length including the new entry: counter
  // 26 and a third entry give "CID0000001A0003".
  std::snprintf(id, sizeof id, "CID%08X%04X", static_cast<unsigned>(counter),
                static_cast<unsigned>(list.size() & 0xFFFF));
  list.back()->ContentID = id;
  return list.back().get();
}

// The first match wins and null means none. Content IDs are compared exactly, with or without
// angle brackets around the stored ID, and locations without regard to case. A name that itself
// has brackets does not match an ID stored without them.
TQZTextReaderWriterEmbeddedData* TQZCustomTextWriter::FindEmbeddedData(std::string_view name) {
  const AnsiString bracketed = "<" + AnsiString(name) + ">";
  for (const auto& entry : EmbeddedData())
    if (entry->ContentID == name || entry->ContentID == bracketed ||
        qz::SameTextAscii(entry->Location, name))
      return entry.get();
  return nullptr;
}

namespace {

// A file reference as a URL path: the characters that would end the path or start an escape
// are escaped, so the name reads back as the file it is.
AnsiString ReferenceText(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  AnsiString out;
  for (const char ch : name) {
    // Slashes and colons stay, so folders survive: "img/my pic#1.png" becomes
    // "img/my%20pic%231.png". The percent sign is escaped as well, so a "%20" that is really in
    // the file name becomes "%2520".
    if (ch == '%' || ch == '#' || ch == '?' || ch == ' ' || ch == '\\') {
      out += '%';
      out += kHex[static_cast<unsigned char>(ch) >> 4];
      out += kHex[ch & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

AnsiString TQZCustomTextWriter::GetImageReference(qz::TQZTextObj* textObj, bool& dontSave) {
  dontSave = false;
  if (ImagesBesideOutput) {
    Document()->DoPrepareImageForSaving(this, textObj, dontSave);
    if (dontSave) return {};
  }
  auto* image = dynamic_cast<qz::doc::TQZOCustomImage*>(textObj->GetObjRef());
  // An empty answer with dontSave still false means that nothing was exported, not that a handler
  // kept the picture out; callers have to look at both.
  if (image == nullptr) return {};
  namespace fs = std::filesystem;
  // Only a file on this machine has a folder beside it.
  const bool localOutput = !OutputFileName.empty() && OutputFileName.find("://") == AnsiString::npos;
  AnsiString folder = ImagePath;
  if (folder.empty() && ImagesBesideOutput && localOutput) {
    folder = fs::path(OutputFileName).parent_path().string();
    // An output name without a folder part has an empty parent path, which would read as "no
    // folder" below; the dot names the working folder instead.
    if (folder.empty()) folder = ".";
  }
  if (folder.empty()) return {};
  // The output's own name numbers the pictures; any folder part it has is not the export's.
  AnsiString base = localOutput ? fs::path(OutputFileName).filename().string() : AnsiString();
  if (base.empty() || base == "." || base == "..") base = "image";
  const AnsiString name = image->WriteImageFile(folder, base, nullptr, false, "_%.4d");
  if (name.empty()) return {};
  // The list receives the file name as it was exported, not the relative, escaped reference.
  if (ListImages) Document()->ExportedImages.push_back(name);
  AnsiString reference = name;
  if (localOutput) {
    std::error_code ec;
    // Both paths are made absolute, since either may be relative to the working folder. Output
    // "out/doc.html" and picture "out/img/a.png" give "img/a.png". With no relative path, as
    // between two Windows drives, the exported name stays. The generic form has forward slashes,
    // which ReferenceText leaves alone.
    const fs::path from = fs::absolute(fs::path(OutputFileName).parent_path(), ec);
    const fs::path relative = fs::absolute(fs::path(name), ec).lexically_normal().lexically_relative(from.lexically_normal());
    if (!ec && !relative.empty()) reference = relative.generic_string();
  }
  return ReferenceText(reference);
}

// ---------------------------------------------------------------- the walk

void TQZCustomTextWriter::Bind(const qz::doc::TQZWriteBinding& binding) {
  OptionSet = static_cast<std::uint32_t>(binding.Options);
  SaveValue = binding.Setting;
  // The binding can switch these two on but not off, so a value set earlier by the options stays.
  // An empty output name likewise keeps the earlier one.
  if (binding.NoStyles) NoStyles = true;
  if (binding.WebPage) WebPage = true;
  if (!binding.OutputFileName.empty()) OutputFileName = binding.OutputFileName;
  OutputDirectory = binding.Folder;
  SelectionMode = binding.Selection;
  CellsSelected = binding.CellsSelected;
}

bool TQZCustomTextWriter::WriteToStream(pw::TStream& stream, qz::doc::TQZRTFDataBlock* block,
                                        const qz::TQZTextRange* range) {
  if (block == nullptr) return false;
  stream_ = &stream;
  Error = false;
  OpenTags.clear();
  PendingObjects.clear();
  WorkStyle().ClearAll();
  block_ = block;
  // Runs after the reset, so what a format sets up here is kept, and before the selection and
  // header settings are read, so it can still change them.
  Prepare();
  // The main block counts as written from the start; otherwise WriteOtherBlocks would write it a
  // second time if it is one of the document's blocks.
  writtenBlocks_.assign(1, block);
  mainBlockWritten_ = false;
  if (SelectionMode && block->GetKind() != qz::doc::qzIsBody) WriteHeaderFooter = false;
  SetRange(range);
  // Empties the list on every way out, an exception included, so no block pointers outlive the
  // call.
  struct ForgetWritten {
    std::vector<qz::doc::TQZRTFDataBlock*>& list;
    ~ForgetWritten() { list.clear(); }
  } forget{writtenBlocks_};

  if (WriteHeader()) {
    const bool others = !SelectionMode || WriteHeaderFooter;
    // A block whose BlockStart answers false is not recorded and is offered again after the main
    // block. A format can thus choose the place of each block by testing MainBlockWritten().
    if (others) WriteOtherBlocks(SectionFilter);
    block_ = block;
    // WriteOtherBlocks leaves the block and the range at the last one it visited, so both have to
    // be set again before the main block is written.
    SetRange(range);
    WriteBlock();
    mainBlockWritten_ = true;
    if (others) WriteOtherBlocks(SectionFilter);
    if (!WriteFooter()) Error = true;
  } else {
    Error = true;
  }
  FlushBuffer();
  return !Error;
}

// Without a range or its start paragraph the whole block is meant. A null end paragraph means up
// to the end, so a range that has just a start runs from there on.
void TQZCustomTextWriter::SetRange(const qz::TQZTextRange* range) {
  if (range != nullptr && range->StartPar != nullptr) {
    startPar_ = range->StartPar;
    startPos_ = range->StartPos;
    endPar_ = range->EndPar;
    endPos_ = range->EndPos;
  } else {
    startPar_ = block_ != nullptr ? block_->FirstPar : nullptr;
    startPos_ = 0;
    endPar_ = nullptr;
    endPos_ = 0;
  }
  done_ = false;
}

void TQZCustomTextWriter::WriteOtherBlocks(std::int32_t section) {
  TQZRTFDataCollection* document = Document();
  for (int i = 0; i < document->BlockCount(); ++i) {
    qz::doc::TQZRTFDataBlock* other = document->Block(i);
    if (other->GetKind() == qz::doc::qzIsDeleted) continue;
    if (section != -1 && other->UsedForSectionID != section) continue;
    if (std::find(writtenBlocks_.begin(), writtenBlocks_.end(), other) != writtenBlocks_.end()) continue;
    const int savedDepth = tableDepth_;
    // Set before BlockStart, so the hook already sees this block as the current one. Only the
    // table depth is restored here; putting back the block and the range is left to the caller.
    block_ = other;
    SetRange(nullptr);
    tableDepth_ = 0;
    if (BlockStart(other)) {
      // Recorded before it is written, so a hook that calls WriteSectionBlocks during this block's
      // walk cannot start the same block again.
      writtenBlocks_.push_back(other);
      try {
        WriteBlock();
      } catch (...) {
        BlockEnd(other);
        tableDepth_ = savedDepth;
        throw;
      }
      if (!BlockEnd(other)) Error = true;
    }
    tableDepth_ = savedDepth;
  }
}

void TQZCustomTextWriter::WriteSectionBlocks(std::int32_t section) {
  qz::doc::TQZRTFDataBlock* const block = block_;
  qz::TParagraph* const startPar = startPar_;
  qz::TParagraph* const endPar = endPar_;
  const int startPos = startPos_, endPos = endPos_, depth = tableDepth_;
  const std::int64_t attr = currentAttr_;
  const bool done = done_, started = paragraphStarted_;
  decltype(PendingObjects) pending;
  // The nested WriteBlock writes all pending objects and closes all open tags. The outer block's
  // are moved aside, or they would end up inside the nested block and be missing from their own.
  pending.swap(PendingObjects);
  decltype(OpenTags) tags;
  tags.swap(OpenTags);
  WriteOtherBlocks(section);
  block_ = block;
  startPar_ = startPar;
  endPar_ = endPar;
  startPos_ = startPos;
  endPos_ = endPos;
  tableDepth_ = depth;
  currentAttr_ = attr;
  done_ = done;
  paragraphStarted_ = started;
  PendingObjects.swap(pending);
  OpenTags.swap(tags);
}

void TQZCustomTextWriter::WriteBlock() {
  tableDepth_ = 0;
  if (WriteBody()) {
    // Three pending objects are written in the order 2, 1, 0, and "last" is true for index 0. The
    // tags still open are closed after them.
    for (std::size_t i = PendingObjects.size(); i-- > 0;) WritePendingObject(PendingObjects[i], i == 0);
    PendingObjects.clear();
    if (!OpenTags.empty()) CloseOpenTags(0);
  } else {
    Error = true;
  }
  tableDepth_ = 0;
}

bool TQZCustomTextWriter::WriteBody() {
  // -1 equals no index, so the first character's attribute is reported even when it is 0. In run
  // mode 0 stands for "no run open", and text with index 0 starts none.
  currentAttr_ = AttrMode == 4 ? 0 : -1;
  if (startPar_ == nullptr) return !Error;
  const bool onePar = endPar_ == startPar_;
  const bool cellAndContent =
      endPar_ != nullptr && startPar_->IsCell() && endPar_->IsDescendantOf(startPar_);
  TParagraph* startTable = startPar_->ParentTable();
  if (SelectionMode && WriteEnclosingTable && startTable != nullptr && endPar_ != nullptr && !onePar &&
      !cellAndContent)
    return WriteSelectedCells(startTable) && !Error;

  TParagraph* startCell = EnclosingCell(startPar_);
  TParagraph* endCell = EnclosingCell(endPar_);
  if (endPar_ != nullptr && !onePar && !cellAndContent && (OptionSet & kNoEnclosingTables) == 0 &&
      startCell != nullptr && endCell != nullptr && startCell->ParentTable() == endCell->ParentTable()) {
    // A range from cell to cell of one table is written as whole rows.
    startPar_ = startCell->ParentRow();
    startPos_ = 0;
    endPar_ = endCell->ParentRow();
    // The end lies behind the row's text, so the row counts as written in full. onePar was worked
    // out before this and stays false even when both ends are now the same row, so the table
    // around it is still opened.
    endPos_ = endPar_->CharCount;
  }
  std::vector<TParagraph*> opened;
  if (endPar_ != nullptr && !onePar && !cellAndContent) OpenEnclosing(startPar_, opened);

  if (cellAndContent) {
    // The range starts in a cell and ends in something nested in it: the cell's text goes out as a
    // paragraph without WriteCell, then its children up to the end.
    WriteTextPart(startPar_, true);
    WalkSiblings(startPar_->FirstChild);
  } else if (onePar && startPar_->IsCell()) {
    // Text inside one cell is a plain paragraph: no cell, no borders of the cell.
    const std::uint64_t state = startPar_->State;
    const bool hadBorders = startPar_->HasAttr(qz::attr::BorderFlags);
    const std::int32_t borders = startPar_->GetAttrDef(qz::attr::BorderFlags, 0);
    // The document itself is altered for the length of this walk. The state and the borders have
    // to be back before undo is enabled again.
    Document()->DisableUndo();
    startPar_->State &= ~(std::uint64_t{1} << qz::parstate::Cell);
    if (hadBorders) startPar_->DelAttr(qz::attr::BorderFlags);
    WalkPar(startPar_);
    startPar_->State = state;
    if (hadBorders) startPar_->SetAttr(qz::attr::BorderFlags, borders);
    Document()->EnableUndo();
  } else {
    WalkSiblings(startPar_, true);
  }
  CloseEnclosing(opened);
  return !Error;
}

// The parents are collected from the inside out and opened in reverse, outermost first; the
// paragraph itself is left to the walk. Kinds that are passed over are not added to the list, so
// CloseEnclosing ends exactly what was started here.
void TQZCustomTextWriter::OpenEnclosing(TParagraph* par, std::vector<TParagraph*>& opened) {
  std::vector<TParagraph*> chain;
  for (TParagraph* up = par->Parent; up != nullptr; up = up->Parent) chain.push_back(up);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    TParagraph* enclosing = *it;
    if (TagMode) {
      ParagraphStart(enclosing, enclosing->ParType, enclosing->GetBaseStyle());
    } else if (enclosing->IsTable()) {
      ++tableDepth_;
      WriteTable(enclosing, enclosing->GetBaseStyle(), true);
    } else if (enclosing->IsRow()) {
      WriteRow(enclosing, enclosing->GetBaseStyle(), false, true);
    } else if (enclosing->ParType > qz::ptTable) {
      ParagraphStart(enclosing, enclosing->ParType, enclosing->GetBaseStyle());
    } else {
      continue;
    }
    opened.push_back(enclosing);
  }
}

void TQZCustomTextWriter::CloseEnclosing(const std::vector<TParagraph*>& opened) {
  for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
    TParagraph* enclosing = *it;
    if (TagMode) {
      ParagraphEnd(enclosing, enclosing->ParType, false);
    } else if (enclosing->IsTable()) {
      WriteTable(enclosing, enclosing->GetBaseStyle(), false);
      // The depth drops after the closing call, so WriteTable sees the same depth when it opens
      // and when it closes a table.
      tableDepth_ = std::max(tableDepth_ - 1, 0);
    } else if (enclosing->IsRow()) {
      WriteRow(enclosing, enclosing->GetBaseStyle(), false, false);
    } else {
      ParagraphEnd(enclosing, enclosing->ParType, false);
    }
  }
}

bool TQZCustomTextWriter::WriteSelectedCells(TParagraph* table) {
  auto open = [&](TParagraph* par, bool isTable) {
    if (TagMode) return ParagraphStart(par, par->ParType, par->GetBaseStyle());
    return isTable ? WriteTable(par, par->GetBaseStyle(), true) : WriteRow(par, par->GetBaseStyle(), true, true);
  };
  auto close = [&](TParagraph* par, bool isTable) {
    if (TagMode) return ParagraphEnd(par, par->ParType, false);
    return isTable ? WriteTable(par, par->GetBaseStyle(), false) : WriteRow(par, par->GetBaseStyle(), true, false);
  };
  open(table, true);
  tableDepth_ = 1;
  for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling) {
    // A row without a selected cell is left out entirely. The rows that are written are announced
    // with partial set, because cells may be missing from them.
    bool any = false;
    for (TParagraph* cell = row->FirstChild; cell != nullptr && !any; cell = cell->NextSibling)
      any = cell->HasState(qz::parstate::CellSelected);
    if (!any) continue;
    open(row, false);
    for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling)
      if (cell->HasState(qz::parstate::CellSelected)) WalkPar(cell);
    close(row, false);
  }
  tableDepth_ = 0;
  close(table, true);
  return true;
}

bool TQZCustomTextWriter::WalkSiblings(TParagraph* par, bool climb) {
  TParagraph* last = nullptr;
  for (;;) {
    for (; par != nullptr; par = par->NextSibling) {
      // par is null once the siblings run out, so the last one is kept to climb from.
      last = par;
      if (!WalkPar(par)) return false;
    }
    // Climbing needs a range end that has not been reached. It goes on with the parent's next
    // sibling and does not walk the parent again: a range from a child of A to A's sibling B
    // writes the remaining children, then B. A parent without a next sibling leads one level
    // further up.
    if (!climb || endPar_ == nullptr || done_ || last == nullptr || last->Parent == nullptr) return !done_;
    last = last->Parent;
    par = last->NextSibling;
  }
}

bool TQZCustomTextWriter::WalkPar(TParagraph* par) {
  if (done_ || Error) return false;
  qz::TQZTextStyle* style = par->GetBaseStyle();
  if (!TagMode && par->IsTable()) {
    // Raised before the hook, so an outermost table is opened at depth 1. If the hook refuses the
    // table, its rows and its closing call are both skipped; if the range ends inside, the closing
    // call is still made.
    ++tableDepth_;
    if (WriteTable(par, style, true)) {
      for (TParagraph* row = par->FirstChild; row != nullptr; row = row->NextSibling)
        if (!WalkPar(row)) break;
      WriteTable(par, style, false);
    }
    tableDepth_ = std::max(tableDepth_ - 1, 0);
  } else if (!TagMode && par->IsRow() && par->FirstChild != nullptr) {
    const int savedDepth = tableDepth_;
    // A row walked without its table, as when a range starts at it, still counts as lying inside
    // one.
    if (tableDepth_ == 0) tableDepth_ = 1;
    if (WriteRow(par, style, false, true)) {
      for (TParagraph* cell = par->FirstChild; cell != nullptr; cell = cell->NextSibling)
        if (!WalkPar(cell)) break;
      WriteRow(par, style, false, false);
    }
    tableDepth_ = savedDepth;
  } else if (!TagMode && par->IsCell() && par->Parent != nullptr && par->Parent->IsRow()) {
    WriteCell(par, style, true);
    // A cell with no children writes its text directly, without ParagraphStart. One that has
    // children gets the call unless it has no text and begins with a table, where it would add an
    // empty paragraph before the table.
    const bool withStart = par->FirstChild != nullptr && (par->CharCount > 0 || !par->FirstChild->IsTable());
    if (WriteTextPart(par, withStart)) WalkSiblings(par->FirstChild);
    WriteCell(par, style, false);
  } else {
    // False means the range ended in this paragraph. WriteTextPart has then dealt with its end,
    // and the children lie beyond the range.
    if (!WriteTextPart(par, true)) return false;
    const std::uint8_t kind = par->ParType;
    const bool last = par == endPar_;
    if (kind == qz::ptALevel || kind == qz::ptBLevel || kind == qz::ptGroup) {
      // These kinds end their own text before the children are walked; the trailer hook closes
      // what has to surround them.
      ParagraphEnd(par, kind, true);
      WalkSiblings(par->FirstChild);
      WriteParagraphTrailer(par);
    } else {
      // Outside tag mode a paragraph ends before its children, and just when its start was made.
      // In tag mode it ends after them, so the children are nested inside it.
      if (!TagMode && EndEachParagraph && paragraphStarted_) ParagraphEnd(par, kind, !last);
      WalkSiblings(par->FirstChild);
      if (TagMode) ParagraphEnd(par, kind, !last);
    }
  }
  // Reached by tables, rows and cells that are themselves the range end: they count as done after
  // their whole content.
  if (par == endPar_) done_ = true;
  return !done_ && !Error;
}

// The paragraph's own text; false when the range ended in it.
bool TQZCustomTextWriter::WriteTextPart(TParagraph* par, bool withStart) {
  paragraphStarted_ = withStart && ParagraphStart(par, par->ParType, par->GetBaseStyle());
  const int from = par == startPar_ ? std::clamp(startPos_, 0, par->CharCount) : 0;
  // The lower bound is the start, so an end before it gives an empty part. With 10 characters,
  // start 4 and end 7 in one paragraph, characters 4 to 6 are written.
  const int to = par == endPar_ ? std::clamp(endPos_, from, par->CharCount) : par->CharCount;
  WriteChars(par, from, to);
  if (par != endPar_) return true;
  // A range that stops in the middle of the text leaves the paragraph without its end call.
  if (to >= par->CharCount) ParagraphEnd(par, par->ParType, true);
  done_ = true;
  return false;
}

void TQZCustomTextWriter::WriteChars(TParagraph* par, int from, int to) {
  // Read straight from the arrays: this loop runs once per character of every save. Plain
  // characters gather into runs that go out at once, before anything written between them.
  const bool withObjects = !par->TextObjects.empty();
  // The attribute array may be shorter than the text; characters beyond it read as 0.
  const std::size_t attrCount = par->CharAttr.size();
  int runStart = from;
  const auto flush = [&](int end) {
    const bool ok = end <= runStart ||
                    WriteText(std::u16string_view(par->Text.data() + runStart,
                                                  static_cast<std::size_t>(end - runStart)));
    runStart = end;
    return ok;
  };
  for (int i = from; i < to; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const std::uint32_t word = at < attrCount ? par->CharAttr[at] : 0;
    qz::TQZTextObj* object = withObjects ? par->ObjectAt(i) : nullptr;
    // A paragraph without any attribute words reports no change, so the previous attribute stays
    // current.
    if (attrCount != 0) {
      const std::int64_t index = word & 0xFFFFFF;
      const bool spanObject = object != nullptr && object->ObjType == qz::qzobjSPANStyle;
      if (index != currentAttr_ && !(SpanSwitch && spanObject)) {
        // The gathered text belongs to the old attribute and has to go out before the change is
        // reported.
        if (!flush(i)) break;
        currentAttr_ = index;
        // In run mode a change makes just the opening call for the new index, 0 included; the
        // closing call comes at the end of the part. The format has to end the previous run
        // itself.
        if (AttrMode == 4)
          WriteAttrRun(true, static_cast<std::uint32_t>(index), i, par);
        else
          CharAttrChanged(static_cast<std::uint32_t>(index), par, i);
      }
    }
    if (object != nullptr) {
      if (!flush(i)) break;
      // The object stands in place of its character, so the next run starts behind it, also when
      // the object is dropped.
      runStart = i + 1;
      const bool dropped = (NoMergeFields && object->ObjType == qz::doc::qzobjMergeField) ||
                           (NoHyperlinks && object->ObjType == qz::qzobjHyperlink) ||
                           (NoBookmarks && object->ObjType == qz::qzobjBookmark);
      if (dropped) continue;
      WritePartner = false;
      WriteTextObject(object, par, i);
      if (WritePartner) {
        WritePartner = false;
        auto* own = dynamic_cast<qz::doc::TQZTextObj*>(object);
        TParagraph* partnerPar = par;
        int partnerPos = i;
        // The partner is written at once only if it lies later in the same paragraph; what is
        // between is skipped. With the object at 5 and its partner at 9, characters 6 to 8 are
        // left out and the loop goes on at 10.
        if (own != nullptr && own->FindClosingPos(partnerPar, partnerPos) && partnerPar == par &&
            partnerPos > i) {
          WriteTextObject(par->ObjectAt(partnerPos), par, partnerPos);
          i = partnerPos;
          runStart = i + 1;
        }
      }
      continue;
    }
    const char16_t ch = par->Text[at];
    if (ch == 0) {
      if (!flush(i)) break;
      runStart = i + 1;
      continue;
    }
    if ((word & kQZSoftHyphenMark) != 0) {
      if (!flush(i)) break;
      // Written before the marked character, which stays in the text and opens the next run.
      WriteSoftHyphen();
    }
  }
  if (runStart < to && !Error) flush(to);
  if (AttrMode == 4 && currentAttr_ > 0) {
    WriteAttrRun(false, static_cast<std::uint32_t>(currentAttr_), to, par);
    currentAttr_ = 0;
  } else if (AttrMode == 8 && currentAttr_ >= 0) {
    CharAttrChanged(0, par, par->CharCount);
    // Forgetting the index makes the next paragraph report its first attribute again. In other
    // modes than 4 and 8 the index carries over, and an equal attribute is not repeated.
    currentAttr_ = -1;
  }
}

bool TQZCustomTextWriter::WriteTextObject(qz::TQZTextObj*, TParagraph*, int) { return true; }

bool TQZCustomTextWriter::WriteText(std::u16string_view text) {
  // Goes through the virtual WriteChar, so a format that overrides just that one still handles
  // whole runs.
  for (const char16_t ch : text)
    if (!WriteChar(ch)) return false;
  return true;
}

}  // namespace qz::fmt
