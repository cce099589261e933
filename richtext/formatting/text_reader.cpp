// The reader base: byte input with un-reading, the scanners, and the building of paragraphs,
// characters, text objects and destinations.
#include "richtext/formatting/text_reader.h"

#include <algorithm>

#include "platform/core/code_page.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_routines.h"

namespace qz::fmt {

namespace {

constexpr int kHeldGrowth = 100;
constexpr int kGroupStart = 23;  // paragraph state bits of group paragraphs
constexpr int kGroupEnd = 24;

// The names of the page ranges in markup ("range" parameters), by ordinal.
constexpr std::string_view kRangeNames[] = {
    "qzraOnAllPages",   "qzraOnOddPages",  "qzraOnEvenPages",           "qzraOnFirstPage",
    "qzraOnLastPage",   "qzraNotOnFirstAndLastPages", "qzraNotOnLastPage", "qzraNamed",
    "qzraIgnored",      "qzraNotOnFirstPage",
};

// The end value -1 falls in none of the ranges, so scanners can pass the result of ReadByte
// straight in.
bool IsHexDigit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that IsHexDigit accepted. Setting bit 0x20 folds capitals to small letters,
// so 'F' and 'f' both give 15.
int HexDigit(int c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

}  // namespace

TQZCustomTextReader::TQZCustomTextReader(TQZRTFDataCollection* document)
    : TScrivloReaderWriter(document) {
  heldChars_.reserve(kHeldGrowth);
  heldAttrs_.reserve(kHeldGrowth);
  PageHeader = document->Header;
}

TQZCustomTextReader::~TQZCustomTextReader() = default;

void TQZCustomTextReader::SetOptions(std::string_view options) {
  // The comma added at the end lets the last option match too: "-WaitForFragment" becomes
  // "-waitforfragment,". Both flags are only ever switched on here, and the base class gets the
  // text as it came, without the extra comma.
  std::string lowered = qz::LowerCaseAscii(options);
  lowered += ',';
  if (lowered.find("-waitforfragment,") != std::string::npos) WaitForFragment = true;
  if (lowered.find("-ignoreunkownfonts,") != std::string::npos) IgnoreUnknownFonts = true;
  TScrivloReaderWriter::SetOptions(options);
}

// ---------------------------------------------------------------- input

void TQZCustomTextReader::Bind(const qz::doc::TQZReadBinding& binding) {
  if (binding.WebPage) WebPage = true;
  StartPosition = binding.StartPosition;
  SkipNonBody = binding.BodyOnly;
  PageHeader = binding.PageHeader;
  BaseAttr = binding.BaseAttr;
  CaretPar = binding.CaretPar;
  LoadPath = binding.Path;
  SourceFileName = binding.FileName;
  // Fixed options replace whatever the reader has. Otherwise restrictions already set through
  // SetLoadRestrictions win over those of the binding.
  if (binding.OptionsFixed || !LoadRestrictionsGiven())
    SetLoadRestrictions(static_cast<std::uint32_t>(binding.Options));
  if (!PasteValueGiven()) SetPasteValue(binding.Setting);
  ReaderFlag = binding.Flag;
  MergeContents = binding.MergeContents;
}

// Resets the input and building state for a new read. The stream is borrowed, not owned, and must
// outlive the reading. No destination is set yet, so NewParagraph gives null until one is
// selected.
qz::doc::TQZRTFDataBlock* TQZCustomTextReader::Parse(pw::TStream& stream) {
  PendingPageBreak = false;
  Error = false;
  Strings.clear();
  bufSize_ = bufPos_ = 0;
  bufStart_ = StartPosition;
  stream_ = &stream;
  totalSize_ = stream.Size();
  destination_ = nullptr;
  loadedBody_ = Document()->AddBlock(qz::doc::qzIsLoadedBody, qz::doc::qzraIgnored, "");
  currentPar_ = firstPar_ = nullptr;
  depth_ = 0;
  // A memory stream is read in place, so its data must not move or shrink while the reader uses
  // it. The offset is clamped to the data, which makes a start beyond the end read as empty input.
  if (auto* memory = dynamic_cast<pw::TMemoryStream*>(&stream)) {
    memory_ = memory->Memory();
    memSize_ = memory->DataSize();
    memOffset_ = std::clamp<std::int64_t>(StartPosition, 0, memSize_);
  } else {
    memory_ = nullptr;
    buffer_.resize(kBufferSize);
    stream.SetPosition(StartPosition);
  }
  return loadedBody_;
}

// Gives the next byte as 0 to 255, or -1 at the end. A non-null memory_ is what selects the
// in-place mode; otherwise the buffer is refilled once bufPos_ reaches bufSize_.
int TQZCustomTextReader::ReadByte() {
  int result = -1;
  if (memory_ != nullptr) {
    if (memOffset_ < memSize_) result = memory_[memOffset_++];
  } else if (stream_ != nullptr) {
    if (bufPos_ >= bufSize_) {
      // The position is taken before the read, so that bufStart_ names the stream offset of
      // buffer_[0]. UngetBytes and GetInputPosition calculate from it.
      bufStart_ = stream_->Position();
      // A negative result of Read counts as no bytes, which leads to -1 below just as a normal end
      // does.
      bufSize_ = std::max(0, stream_->Read(buffer_.data(), kBufferSize));
      bufPos_ = 0;
    }
    if (bufPos_ < bufSize_) result = buffer_[static_cast<std::size_t>(bufPos_++)];
  }
  // The end value is recorded as well, so LastByte(0) is -1 after a read that found nothing.
  if (!NoHistory) {
    lastBytes_[2] = lastBytes_[1];
    lastBytes_[1] = lastBytes_[0];
    lastBytes_[0] = result;
  }
  return result;
}

// The view points into the memory or the buffer itself. In buffered mode a later refill overwrites
// those bytes, so use the view before reading on. It may be much shorter than the remaining input,
// as it stops at the end of the buffer.
std::string_view TQZCustomTextReader::PeekInput() {
  if (memory_ != nullptr)
    return {reinterpret_cast<const char*>(memory_ + memOffset_),
            static_cast<std::size_t>(memSize_ - memOffset_)};
  if (stream_ == nullptr) return {};
  if (bufPos_ >= bufSize_) {
    bufStart_ = stream_->Position();
    bufSize_ = std::max(0, stream_->Read(buffer_.data(), kBufferSize));
    bufPos_ = 0;
  }
  return {reinterpret_cast<const char*>(buffer_.data()) + bufPos_,
          static_cast<std::size_t>(bufSize_ - bufPos_)};
}

void TQZCustomTextReader::ConsumeInput(std::size_t n) {
  const std::string_view ready = PeekInput();
  // At most what PeekInput offers is taken, so one call never crosses into the next buffer. A
  // caller with more to skip has to peek and consume again.
  n = std::min(n, ready.size());
  if (n == 0) return;
  if (!NoHistory) {
    // Gives the byte that lies this far back once n bytes are consumed, falling through to the old
    // history when n is small. Consuming "xy" leaves 'y', 'x' and then the former lastBytes_[0].
    const auto byte = [&](std::size_t back) {
      return back < n ? static_cast<std::uint8_t>(ready[n - 1 - back]) : lastBytes_[back - n];
    };
    // All three values are worked out before the assignment, because the lambda still reads the
    // old lastBytes_.
    const std::array<int, 3> latest{byte(0), byte(1), byte(2)};
    lastBytes_ = latest;
  }
  if (memory_ != nullptr)
    memOffset_ += static_cast<std::int64_t>(n);
  else
    bufPos_ += static_cast<int>(n);
}

void TQZCustomTextReader::UngetBytes(int n) {
  if (n <= 0) return;
  if (memory_ != nullptr) {
    memOffset_ = std::max<std::int64_t>(memOffset_ - n, 0);
    return;
  }
  if (stream_ == nullptr) return;
  // Within the buffer only the index moves. Otherwise the distance is counted back from bufStart_:
  // with bufStart_ 8192, bufPos_ 1 and n 3, two bytes lie before the buffer and the stream goes to
  // 8190.
  if (n <= bufPos_) {
    bufPos_ -= n;
    return;
  }
  // Before the buffer: the next read refills from the stream, where those bytes are again.
  const std::int64_t back = std::max<std::int64_t>(bufStart_ - (n - bufPos_), 0);
  stream_->SetPosition(back);
  bufStart_ = back;
  bufPos_ = bufSize_ = 0;
}

void TQZCustomTextReader::SyncStreamPosition() {
  if (memory_ != nullptr || stream_ == nullptr) return;
  if (bufPos_ > 0) stream_->SetPosition(bufStart_ + bufPos_);
  bufPos_ = bufSize_ = 0;
  bufStart_ = 0;
}

std::int64_t TQZCustomTextReader::GetInputPosition() const {
  // In buffered mode the stream's own position is already past the whole buffer, so the consumed
  // position has to be derived from the start of the buffer.
  return memory_ != nullptr ? memOffset_ : bufStart_ + bufPos_;
}

// The bytes 0x34 0x12 give 0x1234. Results lie between 0 and 65535, so -1 cannot be mistaken for a
// value. If only the second byte is missing, the first stays consumed.
int TQZCustomTextReader::ReadWordLE() {
  const int low = ReadByte();
  const int high = ReadByte();
  if (high < 0 || low < 0) return -1;
  return low | high << 8;
}

int TQZCustomTextReader::ReadWordBE() {
  const int high = ReadByte();
  if (high < 0) return -1;
  const int low = ReadByte();
  if (low < 0) return -1;
  return high << 8 | low;
}

std::int32_t TQZCustomTextReader::ReadInteger() {
  constexpr int kMaxDigits = 9;  // more cannot overflow 32 bits
  std::int32_t value = 0;
  int digits = 0;
  bool negative = false;
  for (;;) {
    const int c = ReadByte();
    // Each minus before the first digit flips the sign, so "--5" gives 5. After a digit a minus
    // ends the number: "12-3" gives 12 and leaves "-3" unread.
    if (c == '-' && digits == 0) {
      negative = !negative;
      continue;
    }
    if (c >= '0' && c <= '9') {
      // Digits past the ninth are consumed but ignored, so "12345678901" gives 123456789 and the
      // reader still stands after the whole number.
      if (digits++ < kMaxDigits) value = value * 10 + (c - '0');
      continue;
    }
    // The end consumed nothing, so only a real byte is given back. Without any digit the result is
    // 0, and minus signs already read stay consumed.
    if (c >= 0) UngetBytes(1);
    break;
  }
  return negative ? -value : value;
}

bool TQZCustomTextReader::ReadUntil(char stop, AnsiString& text) {
  text.clear();
  int consumed = 0;
  for (;;) {
    const int c = ReadByte();
    // The stop character is tested first, so it may itself be a line end or a zero byte. The cast
    // makes stop characters above 127 match, since ReadByte never gives them as negative numbers.
    if (c == static_cast<std::uint8_t>(stop)) return true;
    if (c <= 0 || c == '\n' || c == '\r') {
      // A line end or zero byte was consumed and has to be counted before un-reading; the end
      // value was not.
      if (c >= 0) ++consumed;
      UngetBytes(consumed);
      text.clear();
      return false;
    }
    ++consumed;
    text += static_cast<char>(c);
  }
}

bool TQZCustomTextReader::LookAheadText(std::string_view text, int n) {
  AnsiString seen;
  // The loop runs to n inclusive, hence n + 1 bytes, and stops early at the end or after a zero
  // byte. Both sides are compared in capitals. As seen holds one character per byte read, its size
  // is exactly the number to un-read.
  for (int i = 0; i <= n; ++i) {
    const int c = ReadByte();
    if (c < 0) break;
    seen += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (c == 0) break;
  }
  UngetBytes(static_cast<int>(seen.size()));
  return seen.find(qz::UpperCaseAscii(text)) != AnsiString::npos;
}

// Reads two hex digits, so "4A" gives 74. On failure nothing is consumed and value is left as it
// was.
bool TQZCustomTextReader::ReadHexByte(int& value) {
  const int high = ReadByte();
  if (!IsHexDigit(high)) {
    if (high >= 0) UngetBytes(1);
    return false;
  }
  const int low = ReadByte();
  if (!IsHexDigit(low)) {
    // When the input ends after the first digit, only that digit was consumed, so one byte goes
    // back instead of two.
    UngetBytes(low >= 0 ? 2 : 1);
    return false;
  }
  value = HexDigit(high) << 4 | HexDigit(low);
  return true;
}

void TQZCustomTextReader::CopyBytes(pw::TStream& target, std::int64_t n, bool skip) {
  if (n <= 0) return;
  // Memory input is copied in one piece, cut to what is left, and does not pass through ReadByte,
  // so the last-byte history stays unchanged. Buffered input goes byte by byte and does update it.
  if (memory_ != nullptr) {
    const std::int64_t count = std::min(n, memSize_ - memOffset_);
    if (!skip) target.Write(memory_ + memOffset_, static_cast<std::int32_t>(count));
    memOffset_ += count;
    return;
  }
  for (std::int64_t i = 0; i < n; ++i) {
    const int c = ReadByte();
    if (c < 0) break;
    if (!skip) {
      const auto byte = static_cast<std::uint8_t>(c);
      target.Write(&byte, 1);
    }
  }
}

// The flag is separate from the value, so that Bind can tell a chosen 0 from no choice at all.
void TQZCustomTextReader::SetPasteValue(std::uint16_t value) {
  pasteValue_ = value;
  pasteGiven_ = true;
}

void TQZCustomTextReader::SetLoadRestrictions(std::uint32_t set) {
  restrictions_ = set;
  restrictionsGiven_ = true;
}

// ---------------------------------------------------------------- destinations

bool TQZCustomTextReader::SelectDestination(qz::doc::TQZPagePropertyKind kind,
                                            qz::doc::TQZPagePropertyRange range,
                                            const AnsiString& name) {
  if (kind == qz::doc::qzIsBody) {
    destination_ = loadedBody_;
  } else if (SkipNonBody) {
    destination_ = nullptr;
  } else {
    destination_ = Document()->GetOrAddBlock(kind, range, name);
    // An existing block for the same kind, range and name is reused, so its former content is
    // cleared before the new text is read into it.
    destination_->Clear(true);
  }
  // The current paragraph belongs to the previous destination. Were it kept, NewParagraph would
  // insert the next paragraph after it, in the wrong block.
  currentPar_ = nullptr;
  depth_ = 0;
  return destination_ != nullptr;
}

bool TQZCustomTextReader::SetDestination(qz::doc::TQZRTFDataBlock* block) {
  destination_ = block;
  currentPar_ = nullptr;
  depth_ = 0;
  return destination_ != nullptr;
}

bool TQZCustomTextReader::SelectElementBlock(const TQZCustomHTMLTag& tag,
                                             qz::doc::TQZPagePropertyKind kind,
                                             const AnsiString& name, bool newBlock) {
  auto range = qz::doc::qzraNamed;
  AnsiString blockName = name;
  // A given name means the named range. Without one, the tag's "range" parameter decides, and an
  // unknown or ignored range returns false with the destination unchanged.
  if (name.empty()) {
    const AnsiString rangeName = tag.GetParam("range", "");
    range = qz::doc::qzraIgnored;
    // The index is cast to the enum, so the order of kRangeNames must match the order of
    // TQZPagePropertyRange.
    for (std::size_t i = 0; i < std::size(kRangeNames); ++i)
      if (qz::SameTextAscii(rangeName, kRangeNames[i])) range = static_cast<qz::doc::TQZPagePropertyRange>(i);
    if (range == qz::doc::qzraIgnored) return false;
    blockName = tag.GetDecodedParam("name", "");
  }
  bool selected = true;
  const std::int32_t section = PageHeader != nullptr ? PageHeader->SectionId : 0;
  // A section needs a block of its own, as does a caller that asks for a new one. Otherwise
  // SelectDestination reuses and clears a block with the same kind, range and name.
  if (section > 0 || newBlock) {
    qz::doc::TQZRTFDataBlock* block = Document()->AddBlock(kind, range, blockName);
    if (section > 0) block->UsedForSectionID = section;
    selected = SetDestination(block);
  } else {
    selected = SelectDestination(kind, range, blockName);
  }
  if (destination_ != nullptr && tag.GetIntParam("readonly", 0) != 0) destination_->Readonly = true;
  return selected;
}

// ---------------------------------------------------------------- paragraphs

qz::TParagraph* TQZCustomTextReader::NewParagraph(int capacity) {
  qz::TParagraph* par = nullptr;
  if (destination_ != nullptr) {
    ParagraphStarted = false;
    if (currentPar_ != nullptr) {
      currentPar_->TrimCapacity();
      // The paragraph being left holds rows without being a table itself; AfterRow records that.
      if (!currentPar_->IsTable() && currentPar_->FirstChild != nullptr && currentPar_->FirstChild->IsRow())
        AfterRow = true;
    }
    par = new qz::TParagraph(destination_);
    par->EnsureCapacity(std::max(capacity, 0));
    if (currentPar_ != nullptr)
      currentPar_->InsertAfter(par);
    else
      destination_->AppendParForReader(par, nullptr);
    currentPar_ = par;
    par->EndMarkAttr = CurrentAttr();
    // A page break is held until there is a paragraph to carry it, then used up. NewChildParagraph
    // leaves it waiting for the next call here.
    if (PendingPageBreak) {
      par->IncludeState(qz::parstate::PageBreak);
      PendingPageBreak = false;
    }
    if (InheritParAttr && Document()->Cursor != nullptr && Document()->Cursor->ActivePar != nullptr)
      par->AssignPar(Document()->Cursor->ActivePar, false, 0);
  }
  // State waiting for a next character ends with the paragraph: a collapsed trailing space is
  // dropped, and a lead byte cannot pair with a byte of the next paragraph.
  PendingSpace = 0;
  SoftHyphen = false;
  leadPending_ = false;
  // Runs once per Parse, which clears firstPar_. BuildGroups later starts its walk from this
  // paragraph.
  if (par != nullptr && firstPar_ == nullptr) {
    firstPar_ = par;
    FirstParagraphCreated(par);
  }
  return par;
}

// The result is still null when no destination is selected, so callers have to check it.
qz::TParagraph* TQZCustomTextReader::GetCurrentPar() {
  if (currentPar_ == nullptr) NewParagraph(100);
  return currentPar_;
}

qz::TParagraph* TQZCustomTextReader::NewChildParagraph(int capacity) {
  // With no paragraph to nest in, the new one is made at the current level and depth_ stays as it
  // is.
  if (destination_ == nullptr || currentPar_ == nullptr) return NewParagraph(capacity);
  auto* par = new qz::TParagraph(destination_);
  par->EnsureCapacity(std::max(capacity, 0));
  currentPar_->AppendChild(par);
  currentPar_ = par;
  ++depth_;
  par->EndMarkAttr = CurrentAttr();
  PendingSpace = 0;
  SoftHyphen = false;
  leadPending_ = false;
  return par;
}

void TQZCustomTextReader::SetCurrentPar(qz::TParagraph* par) {
  currentPar_ = par;
  depth_ = 0;
  // Depth is the number of ancestors: a paragraph with a parent and a grandparent gets 2, while a
  // top-level paragraph or null gets 0.
  for (const qz::TParagraph* p = par != nullptr ? par->Parent : nullptr; p != nullptr; p = p->Parent) ++depth_;
}

bool TQZCustomTextReader::CloseChildLevel() {
  if (currentPar_ == nullptr || currentPar_->Parent == nullptr) return false;
  currentPar_ = currentPar_->Parent;
  --depth_;
  return true;
}

// Walks the siblings from firstPar_ with a stack of open groups. For G1 a G2 b E c E d, where E is
// an end mark, G1 first takes all that follows, then G2 takes b onwards. The first E moves c and
// the rest out behind G2, the second moves d out behind G1, leaving G1[a, G2[b]] d. A group
// without an end mark keeps everything up to the end.
void TQZCustomTextReader::BuildGroups() {
  std::vector<qz::TParagraph*> open;
  open.reserve(10);
  qz::TParagraph* par = firstPar_;
  while (par != nullptr) {
    // Taken before any change, since par may be deleted below. Where siblings are moved, next is
    // set again.
    qz::TParagraph* next = par->NextSibling;
    if (par->ParType == qz::ptGroup && par->HasState(kGroupStart)) {
      if (par->FirstChild != nullptr) throw EQZReaderError("Group contains sub paragraph");
      // Everything after the group start moves into it until its end mark.
      qz::TParagraph* follower = par->NextSibling;
      while (follower != nullptr) {
        // Unlinking changes the sibling links, so the successor is fetched first.
        qz::TParagraph* after = follower->NextSibling;
        par->AppendChild(follower->Unlink());
        follower = after;
      }
      open.push_back(par);
      next = par->FirstChild;
    } else if (par->HasState(kGroupEnd) && !open.empty()) {
      qz::TParagraph* group = open.back();
      open.pop_back();
      // What followed the end mark follows the group again.
      qz::TParagraph* insertAfter = group;
      qz::TParagraph* follower = par->NextSibling;
      while (follower != nullptr) {
        qz::TParagraph* after = follower->NextSibling;
        qz::TParagraph* moved = follower->Unlink();
        insertAfter->InsertAfter(moved);
        // Advancing the insertion point keeps the moved paragraphs in their order; inserting each
        // one right after the group would reverse them.
        insertAfter = moved;
        follower = after;
      }
      par->DelAttr(qz::attr::ParProtected);
      next = group->NextSibling;
      // The end mark is about to be deleted, so the group takes its place as current paragraph.
      // firstPar_ needs no such care here, because a group start always precedes this mark.
      if (currentPar_ == par) currentPar_ = group;
      delete par->Unlink();
    } else if (par->HasState(kGroupEnd)) {
      // An end mark without an open group has nothing to close: it just goes.
      if (currentPar_ == par) currentPar_ = par->PrevSibling;
      if (firstPar_ == par) firstPar_ = next;
      delete par->Unlink();
    }
    par = next;
  }
}

// ---------------------------------------------------------------- characters

std::uint32_t TQZCustomTextReader::CurrentAttr() { return StoredAttr().GetCharAttrIndex(); }

void TQZCustomTextReader::AppendChar(char16_t code, std::uint32_t attrWord) {
  // Attribute words are stored only once a non-zero one arrives, so a paragraph with nothing but
  // attribute 0 can leave CharAttr empty. Callers make sure that currentPar_ is set.
  if (currentPar_->CharAttr.empty() && attrWord != 0) currentPar_->EnsureCharAttrs();
  currentPar_->AppendCharWithAttr(code, attrWord);
}

// The attribute word is taken now, so a change of attributes before the flush does not affect the
// held character.
void TQZCustomTextReader::HoldChar(char16_t code) {
  heldChars_.push_back(code);
  heldAttrs_.push_back(CurrentAttr());
}

void TQZCustomTextReader::FlushHeldChars() {
  // Without a current paragraph the held characters are discarded, not kept for a later one.
  if (currentPar_ != nullptr)
    for (std::size_t i = 0; i < heldChars_.size(); ++i) AppendChar(heldChars_[i], heldAttrs_[i]);
  heldChars_.clear();
  heldAttrs_.clear();
}

void TQZCustomTextReader::AddChar(char16_t code) {
  FlushHeldChars();
  if (currentPar_ == nullptr) return;
  // A run of white space only sets the pending space, which is written when something follows:
  // 'a', tab, line feed, 'b' becomes "a b". The space takes the attributes of the character after
  // it.
  if (CollapseWhitespace && (code == '\t' || code == '\n' || code == '\r' || code == ' ')) {
    PendingSpace = u' ';
    return;
  }
  std::uint32_t attr = CurrentAttr();
  if (PendingSpace != 0) {
    AppendChar(PendingSpace, attr);
    PendingSpace = 0;
  }
  // The mark is added after the pending space was written, so it lands on the character itself and
  // not on the space.
  if (SoftHyphen) {
    attr |= kQZSoftHyphenMark;
    SoftHyphen = false;
  }
  // Code 0 adds no character, but it has already caused held characters and a pending space to be
  // written.
  if (code != 0) AppendChar(code, attr);
}

void TQZCustomTextReader::AddChars(std::u16string_view codes) {
  if (codes.empty()) return;
  FlushHeldChars();
  if (currentPar_ == nullptr) return;
  // A pending space or soft-hyphen mark concerns only the first character, so that one goes
  // through AddChar and the rest can still be inserted as a run.
  if (PendingSpace != 0 || SoftHyphen) {
    AddChar(codes.front());
    codes.remove_prefix(1);
  }
  // Collapsing and the skipping of zero codes are decided for each character, so such runs cannot
  // use the bulk insert.
  if (CollapseWhitespace || codes.find(u'\0') != std::u16string_view::npos) {
    for (const char16_t code : codes) AddChar(code);
    return;
  }
  if (codes.empty()) return;
  const std::uint32_t attr = CurrentAttr();
  if (currentPar_->CharAttr.empty() && attr != 0) currentPar_->EnsureCharAttrs();
  currentPar_->InsertText(currentPar_->CharCount, codes, attr);
}

void TQZCustomTextReader::AddCharCode(std::int32_t code) {
  if (code < 0 || code > 0x10FFFF) return;
  if (code <= 0xFFFF) {
    AddChar(static_cast<char16_t>(code));
    return;
  }
  // Codes above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D
  // and 0xDE00.
  code -= 0x10000;
  AddChar(static_cast<char16_t>(0xD800 + (code >> 10)));
  AddChar(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
}

// Bytes that make one character (or a lone byte the code page cannot read) into text.
void TQZCustomTextReader::AddConverted(std::string_view bytes, std::int32_t codePage) {
  pw::WideString wide;
  if (!pw::MultiByteToWide(static_cast<std::uint32_t>(codePage), bytes, wide) || wide.empty()) {
    // The cast to an unsigned byte keeps values above 127 from being sign-extended into codes such
    // as 0xFF80.
    for (const char b : bytes) AddChar(static_cast<std::uint8_t>(b));
    return;
  }
  for (const char16_t ch : wide) AddChar(ch);
}

void TQZCustomTextReader::AddAnsiChar(std::uint8_t byte, std::int32_t codePage) {
  switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950: {
      // In pair mode bytes below 33 are always single characters, while the others are taken in
      // twos, whatever the lead ranges of the code page are.
      if (PairMode && byte < 33) {
        AddChar(byte);
        return;
      }
      // This has to come before the lead test, as a second byte may itself lie in the lead range.
      // In code page 932, 0x82 is held and 0xA0 then completes the pair, giving U+3042.
      if (leadPending_) {
        leadPending_ = false;
        const char pair[2] = {static_cast<char>(leadByte_), static_cast<char>(byte)};
        AddConverted(std::string_view(pair, 2), codePage);
        return;
      }
      bool lead = PairMode;
      if (!PairMode) {
        if (codePage == 932)
          lead = (byte >= 129 && byte <= 159) || byte >= 224;
        else if (codePage == 936)
          lead = byte >= 128;
        else
          lead = pw::IsDBCSLeadByte(static_cast<std::uint32_t>(codePage), byte);
      }
      if (lead) {
        leadByte_ = byte;
        leadPending_ = true;
        return;
      }
      const char single = static_cast<char>(byte);
      AddConverted(std::string_view(&single, 1), codePage);
      return;
    }
    case 0:
    case 1252:
      AddChar(byte);
      return;
    default: {
      const char single = static_cast<char>(byte);
      AddConverted(std::string_view(&single, 1), codePage);
    }
  }
}

void TQZCustomTextReader::AddAnsiCharCode(int byte, std::int32_t codePage) {
  // Values outside a byte are ignored, so the -1 of ReadByte can be passed in without adding a
  // character.
  if (byte < 0 || byte > 255) return;
  AddAnsiChar(static_cast<std::uint8_t>(byte), codePage);
}

void TQZCustomTextReader::AddAnsiString(std::string_view text) {
  // Without the cast, bytes above 127 would be negative where char is signed, and AddAnsiCharCode
  // would drop them.
  for (const char ch : text) AddAnsiCharCode(static_cast<std::uint8_t>(ch), CodePage);
}

qz::doc::TQZTextObj* TQZCustomTextReader::AddTextObj(std::uint8_t type, const AnsiString& name,
                                                     bool paired, bool closing,
                                                     const AnsiString& source) {
  if (destination_ == nullptr || currentPar_ == nullptr) return nullptr;
  std::string_view objName = name;
  // One pair of enclosing quotes is removed from a merge field name. The size test keeps a lone
  // quote, which is both first and last character, from being cut twice.
  if (type == qz::doc::qzobjMergeField && objName.size() >= 2 && objName.front() == '"' &&
      objName.back() == '"')
    objName = objName.substr(1, objName.size() - 2);
  const std::uint32_t attr = CurrentAttr();
  // The collapsed space came before the object in the input, so it is written first.
  if (PendingSpace != 0) {
    AppendChar(PendingSpace, attr);
    PendingSpace = 0;
  }
  auto* object = new qz::doc::TQZTextObj();
  object->SetName(objName);
  object->SetSource(source);
  object->SetObjType(type);
  // The placeholder character tells the kinds apart: 1 for a single object, 2 for an opening and 3
  // for a closing one. The closing argument has no effect unless paired is set.
  char16_t code = 1;
  std::uint32_t mode = 0;
  if (paired) {
    code = closing ? 3 : 2;
    mode = closing ? qz::kQZObjModePaired | qz::kQZObjModeClosing : qz::kQZObjModePaired | qz::kQZObjModeOpening;
  }
  object->Mode = mode;
  const int position = currentPar_->CharCount;
  currentPar_->InsertObject(position, object, code, attr);
  // Index 0 means the paragraph did not take the object, so it is deleted here. Otherwise the
  // returned pointer is for filling in further details, and the caller must not delete it.
  if (currentPar_->GetObjIndex(position) == 0) {
    delete object;
    return nullptr;
  }
  return object;
}

}  // namespace qz::fmt
