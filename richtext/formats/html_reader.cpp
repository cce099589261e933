// The HTML reader's byte loop, its element stack and the tags that give text its paragraph
// structure.
#include "richtext/formats/html_reader.h"

#include <algorithm>

#include "platform/core/stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/plain_text.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz::fmt {

namespace {

// Goes on all four page margins in Parse, unless the text is being inserted.
constexpr std::int32_t kHtmlMargin = 360;
// One list level. An item at depth 2 gets a left indent of 720 and a first-line indent of -360, so
// its first line starts at 360.
constexpr std::int32_t kListIndent = 360;
constexpr std::size_t kMaxReferenceName = 32;  // longer names match no entity
// Marks captured text as a style sheet: EndCapture compares with this name and parses the text
// instead of storing it as a document variable. The spelling matters only in that both uses share
// this constant.
constexpr const char* kStyleSheetVariable = "_STLYESHEET_";

struct CodePageDef {
  const char* Name;
  std::int32_t CodePage;
};

// Searched from the top, and a row matches when the given name merely begins with it. "iso_8859-1"
// therefore also answers for "iso_8859-1:1987", which is harmless as both give 1252. A longer name
// that needs another code page than its prefix has to stand above the shorter one.
constexpr CodePageDef kCharsets[] = {
    {"ansi_x3.4-1968", 1252}, {"ansi_x3.4-1986", 1252}, {"ascii", 1252},
    {"big5", 950}, {"chinese", 936}, {"cp367", 1252}, {"cp819", 1252}, {"csascii", 1252},
    {"csbig5", 950}, {"cseuckr", 949}, {"csgb2312", 936}, {"csiso2022kr", 50225},
    {"csiso58gb231280", 936}, {"csisolatin2", 28592}, {"csisolatinhebrew", 1255},
    {"cskoi8r", 20866}, {"csksc56011987", 949}, {"csshiftjis", 932}, {"euc-kr", 949},
    {"gb2312", 936}, {"gb_2312-80", 936}, {"hebrew", 1255}, {"hz-gb-2312", 936},
    {"ibm367", 1252}, {"ibm819", 1252}, {"ibm852", 852}, {"ibm866", 866},
    {"iso-2022-kr", 50225}, {"iso-8859-1", 1252}, {"iso-8859-2", 28592}, {"iso-8859-8", 1255},
    {"iso-ir-100", 1252}, {"iso-ir-101", 28592}, {"iso-ir-138", 1255}, {"iso-ir-149", 949},
    {"iso-ir-58", 936}, {"iso-ir-6", 1252}, {"iso646-us", 1252}, {"iso8859-1", 1252},
    {"iso8859-2", 28592}, {"iso_646.irv:1991", 1252}, {"iso_8859-1", 1252},
    {"iso_8859-1:1987", 1252}, {"iso_8859-2", 28592}, {"iso_8859-2:1987", 28592},
    {"iso_8859-8", 1255}, {"iso_8859-8:1988", 1255}, {"koi8-r", 20866}, {"korean", 949},
    {"ks-c-5601", 949}, {"ks-c-5601-1987", 949}, {"ks_c_5601", 949}, {"ks_c_5601-1987", 949},
    {"ks_c_5601-1989", 949}, {"ksc-5601", 949}, {"ksc5601", 949}, {"ksc_5601", 949},
    {"l2", 28592}, {"latin1", 1252}, {"latin2", 28592}, {"ms_kanji", 932},
    {"shift-jis", 932}, {"shift_jis", 932}, {"us", 1252}, {"us-ascii", 1252},
    {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255},
    {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258},
    {"windows-874", 874}, {"x-cp1250", 1250}, {"x-cp1251", 1251}, {"x-sjis", 932},
    {"x-x-big5", 950},
};
static_assert(std::size(kCharsets) == 79);

bool IsOneOf(const TQZCustomHTMLTag& tag, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names)
    if (tag.NameIs(name)) return true;
  return false;
}

// The length test keeps "head" out and the digit range keeps "hr" out.
bool IsHeading(const TQZCustomHTMLTag& tag) {
  const AnsiString& name = tag.LowerName();
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// These tags share ParagraphStart and ParagraphEnd, and in Handle the start of one ends another
// that is still open.
bool IsParagraphLike(const TQZCustomHTMLTag& tag) {
  return tag.NameIs("p") || tag.NameIs("li") || IsHeading(tag);
}

// Bytes that may stand in a plain text run: everything printable but the markup characters.
bool IsPlainRunByte(std::uint8_t b, bool bbcodes) {
  // Bytes from 128 up are left out because they need the code page or UTF-8 decoding. With BBCode
  // on, "[" ends a run as well, since it may open a code.
  return b > 32 && b < 128 && b != '<' && b != '&' && !(bbcodes && b == '[');
}

}  // namespace

TQZHTMLReader::TQZHTMLReader(TQZRTFDataCollection* document) : TQZCustomTextReader(document) {}

TQZHTMLReader::~TQZHTMLReader() = default;

// Answers true at the first short tag made of letters, blanks and slashes. In "<!DOCTYPE
// html><html>" the "!" counts as odd, so the scan goes on; "html" has 4 characters, none of them
// odd, and settles it. A ">" outside a tag or a "<" inside one refuses the text, and so does a
// head that ends without a match.
bool TQZHTMLReader::IsHTMLHeader(std::string_view head) {
  if (head.substr(0, 5) == "{\\rtf" || head.substr(0, 5) == "%PDF-") return false;
  // The HTML reader is registered before the native one, and native markup could pass the tag scan
  // below, so its marker is ruled out first.
  if (head.find("<!Scrivlo_Format") != std::string_view::npos) return false;
  bool inTag = false;
  int chars = 0, odd = 0;
  for (const char ch : head) {
    const auto c = static_cast<unsigned char>(ch);
    if (!inTag) {
      if (c == '<') {
        inTag = true;
        // Counting restarts with each tag, so a long or odd tag does not spoil the ones after it.
        chars = odd = 0;
      } else if (c == '>') {
        return false;
      }
      continue;
    }
    if (c == '<') return false;
    if (c == '>') {
      if (chars < 20 && odd == 0) return true;
      inTag = false;
      continue;
    }
    ++chars;
    if (!(c == ' ' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) ++odd;
  }
  return false;
}

// Takes the first row that the name starts with, in any letter case, so text after the charset
// name does no harm. The answer 0 means unknown, and Charset then keeps the code page it has.
std::int32_t TQZHTMLReader::CharsetCodePage(std::string_view name) {
  for (const CodePageDef& row : kCharsets) {
    const std::string_view rowName = row.Name;
    if (name.size() >= rowName.size() && qz::SameTextAscii(name.substr(0, rowName.size()), rowName))
      return row.CodePage;
  }
  return 0;
}

void TQZHTMLReader::SetOptions(std::string_view options) {
  const std::size_t dash = options.find('-');
  if (dash == std::string_view::npos) {
    UseBBCodes = UseCR = IgnoreHTML = false;
  } else {
    // The added comma gives the last option the same ending as the others, so one search form
    // finds them all and a longer word that starts alike does not match. "HTML-UseCR,-IgnoreSpan"
    // becomes "-usecr,-ignorespan,", which turns on UseCR and IgnoreSpan and turns the other
    // options off.
    const AnsiString text = qz::LowerCaseAscii(options.substr(dash)) + ",";
    const auto has = [&](std::string_view option) { return text.find(option) != AnsiString::npos; };
    UseBBCodes = has("-usebbcodes,");
    UseCR = has("-usecr,");
    IgnoreHTML = has("-ignorehtml,");
    NoSpanObjects = has("-nospanobjects,");
    IgnoreSpan = has("-ignorespan,");
    IgnoreEmptySpan = has("-ignoreemptyspan,");
    OnlyInBodyTag = has("-onlyinbodytag,");
  }
  TQZCustomTextReader::SetOptions(options);
}

void TQZHTMLReader::ClearWritingAttrs() { StoredAttr().Clear(); }

// ---------------------------------------------------------------- the loop

qz::doc::TQZRTFDataBlock* TQZHTMLReader::Parse(pw::TStream& stream) {
  // State from an earlier read is reset below before the first byte is taken, so one reader object
  // can parse several streams. The block returned by the base class is also the result of this
  // method.
  qz::doc::TQZRTFDataBlock* block = TQZCustomTextReader::Parse(stream);
  SetQZCSSResolution(qz::QZGlobals().ScreenResolution);
  css_ = std::make_unique<TQZCSSParser>(TQZCSSParser::RuleClass::QZ, this);
  open_.clear();
  openPositions_.clear();
  positions_.clear();
  // The slots point into positions_, so they have to be set again after positions_ was cleared;
  // the old pointers lead to entries that are gone. Indexing also creates the entries, which lets
  // Innermost read a slot without a null test.
  for (std::size_t slot = 0; slot < kSlotCount; ++slot) slots_[slot] = &positions_[AnsiString(kSlotNames[slot])];
  divStyles_.clear();
  divStyles_.reserve(10);
  lists_.clear();
  olDepth_ = ulDepth_ = 0;
  tagStyles_.clear();
  classStyles_.clear();
  links_.clear();
  spans_.clear();
  tables_.clear();
  mergePair_ = 0;
  textObject_ = nullptr;
  textObjectCapture_ = tableClosed_ = cellStart_ = false;
  fontStack_.clear();
  captured_.clear();
  referenceName_.clear();
  lastTag_.clear();
  pendingBlank_ = freshParagraph_ = paragraphPending_ = false;
  atLineStart_ = true;
  inHead_ = beforeFragment_ = capture_ = raw_ = skipTags_ = referenceMode_ = false;
  pre_ = noframes_ = bbBlock_ = false;
  skipText_ = Option(kSkipOutsideHtml) || Option(kSkipOutsideBody);
  // Waiting makes sense only if the marker stands near the start. When the look-ahead does not
  // find it, beforeFragment_ stays false and the input is read from its first tag.
  if (WaitForFragment) beforeFragment_ = LookAheadText("StartFragment", 500);
  // An insertion leaves the page margins of the receiving document and the current writing
  // attributes alone.
  if (!Inserting()) {
    TTextHeader& header = Document()->PageHeader();
    header.SetLeftMargin(kHtmlMargin);
    header.SetRightMargin(kHtmlMargin);
    header.SetTopMargin(kHtmlMargin);
    header.SetBottomMargin(kHtmlMargin);
    ClearWritingAttrs();
  }
  // Sorts the 256 byte values once per read, so FastTextRun needs one table look-up per byte. With
  // UseCR a carriage return is a Stop, because the main loop turns it into a paragraph. The table
  // depends on UseBBCodes and UseCR, so changing those during a read would have no effect on it.
  for (std::size_t b = 0; b < runBytes_.size(); ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const bool blank = (b == ' ' || b == '\n' || b == '\t' || b == '\r') && !(UseCR && b == '\r');
    runBytes_[b] = IsPlainRunByte(byte, UseBBCodes) ? RunByte::Plain : blank ? RunByte::Blank : RunByte::Stop;
  }
  utf8_ = UTF8;
  // Reads further only while the bytes match the UTF-8 byte order mark, then gives back as many as
  // were really read. An input starting with "<" returns one byte, EF followed by "A" returns two,
  // and an empty input returns none. A complete mark stays consumed and switches to UTF-8,
  // whatever the option said.
  const int b0 = ReadByte(), b1 = b0 == 0xEF ? ReadByte() : -1, b2 = b1 == 0xBB ? ReadByte() : -1;
  if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) {
    utf8_ = true;
  } else {
    UngetBytes((b0 >= 0) + (b1 >= 0) + (b2 >= 0));
  }
  SelectDestination(qz::doc::qzIsBody, qz::doc::qzraIgnored, "");
  lastClosed_ = NewParagraph(100);
  // Marked fresh so that the first paragraph tag takes this paragraph over instead of leaving an
  // empty one above it.
  freshParagraph_ = true;
  try {
    for (;;) {
      const int c = ReadChar();
      // The end of input is negative; a zero character ends the reading as well.
      if (c < 1) break;
      // The carriage return still goes on to Step afterwards. In ordinary text atLineStart_ then
      // keeps it from leaving a blank at the start of the new paragraph. Inside a BBCode block
      // such as a list, the block's own tags make the paragraphs, so line ends do not.
      if (UseCR && !bbBlock_ && c == 13) {
        NewParagraph(100);
        pendingBlank_ = false;
        atLineStart_ = true;
      }
      if (UseBBCodes && c == '[') {
        BBCode();
        continue;
      }
      if (referenceMode_) {
        ReferenceNameChar(c);
        continue;
      }
      Step(c);
    }
    // Input that ends in the middle of a reference, such as "&am", still yields those characters
    // as text.
    if (referenceMode_) EndReferenceName();
  } catch (...) {
    // The open elements are dropped without running their end handling, since the document may be
    // in any state when an exception arrives here.
    Error = true;
    open_.clear();
    openPositions_.clear();
    throw;
  }
  SyncStreamPosition();
  FlushPendingBlank();
  // ParagraphEnd starts a new paragraph after the one it closes, so a text that ends with "</p>"
  // leaves an empty one behind. It is removed here, but not when it is the first paragraph, a cell
  // or nested in another, because those belong to the structure of the document.
  qz::TParagraph* last = CurrentPar();
  if (freshParagraph_ && last != nullptr && last != FirstPar() && last->ParType == qz::ptDiv &&
      last->IsEmpty() && !last->IsCell() && last->Parent == nullptr) {
    last->DeletePar();
    SetDestination(Destination());  // the reader holds no paragraph that is gone
  }
  // Elements still open at the end get no EndTag call. A title or style sheet whose end tag is
  // absent is therefore neither stored nor applied.
  open_.clear();
  openPositions_.clear();
  divStyles_.clear();
  fontStack_.clear();
  tables_.clear();
  tagStyles_.clear();
  textObject_ = nullptr;
  // tagRule_ points to a rule owned by rules_, so it is reset before the rules are destroyed.
  tagRule_ = nullptr;
  rules_.clear();
  spareTags_.clear();
  return block;
}

// A character: a byte, or in UTF-8 mode the character its sequence carries. A byte that breaks
// a sequence off is given back, so that markup after broken text is still read.
int TQZHTMLReader::ReadChar() {
  // The lead byte gives the number of bytes to follow and the top bits of the code; each follower
  // adds six bits. E2 82 AC starts with 2, becomes 0x82 with the second byte and 0x20AC with the
  // third. When the input ends inside a sequence, the bits gathered so far are returned.
  const int c = ReadByte();
  if (!utf8_ || c < 128) return c;
  int follow = 0;
  std::int32_t code = 0;
  if ((c & 0x20) == 0) {
    follow = 1;
    code = c & 0x1F;
  } else if ((c & 0x10) == 0) {
    follow = 2;
    code = c & 0x0F;
  } else if ((c & 0x08) != 0) {
    // A byte from F8 up starts no sequence and is passed on with its own value.
    return c;
  } else {
    follow = 3;
    code = c & 0x07;
  }
  for (int i = 0; i < follow; ++i) {
    const int next = ReadByte();
    if (next < 0) break;
    if ((next & 0xC0) != 0x80) {
      UngetBytes(1);
      break;
    }
    code = code << 6 | (next & 0x3F);
  }
  return code;
}

// A character from step 4.6 on: raw text, references, tags, captured and plain text.
void TQZHTMLReader::Step(int c) {
  // The order of these tests matters. Raw script or style text is looked at first, so a "<" or "&"
  // in it is not taken for markup. References come before the capture test because a captured
  // title may contain them, and AddDecoded sends them to the right place. With IgnoreHTML a "<" is
  // ordinary text, while references are still resolved.
  if (raw_) {
    RawChar(c);
  } else if (c == '&') {
    Reference();
  } else if (c == '<' && !IgnoreHTML) {
    TagPtr tag = ReadTag();
    if (tag->Type() == qztagNone)
      TextChar('<');  // no tag: the "<" stays text
    else
      Dispatch(tag);
    // Handle moves an opening tag onto the element stack, so the pointer can be null by now;
    // Recycle accepts that.
    Recycle(std::move(tag));
  } else if (capture_) {
    Capture(c);
  } else {
    TextChar(c, true);
  }
}

// Captured text is a byte string. Codes below 256 are kept as one byte, other codes up to 0xFFFF
// are converted to code page 1252, and anything above becomes "?", as it does not fit into the
// single UTF-16 unit used for the conversion.
void TQZHTMLReader::Capture(std::int32_t code) {
  if (code < 256) {
    captured_ += static_cast<char>(code);
  } else if (code <= 0xFFFF) {
    const char16_t wide = static_cast<char16_t>(code);
    captured_ += qz::WideToAnsiCP(1252, std::u16string_view(&wide, 1));
  } else {
    captured_ += '?';
  }
}

// False between table, row and cell tags: in a row, or in a table other than one just closed.
bool TQZHTMLReader::IsTextPosition() const {
  // Having no paragraph at all counts as a text position, because StartPendingParagraph makes one
  // when the text arrives.
  const qz::TParagraph* par = CurrentPar();
  return par == nullptr || !(par->IsRow() || (par->IsTable() && !tableClosed_));
}

// With `run`, a visible character may be followed by the rest of its plain text run at once.
void TQZHTMLReader::TextChar(int c, bool run) {
  if (Dropping()) return;
  // White space and stray characters between table tags go nowhere. A pending paragraph lifts
  // this, since it will give the text a place of its own.
  if (!paragraphPending_ && !IsTextPosition()) return;
  if (pre_ && c == 13) {
    NewParagraph(100);
    return;
  }
  // In preformatted text blanks and tabs are written as they come instead of being folded into one
  // pending blank.
  if (c > 32 || (pre_ && c != 10)) {
    PutVisible(c, !utf8_);
    // Double-byte code pages pair bytes of the ASCII range too: those go one by one.
    const bool pairs = !utf8_ && (CodePage == 932 || CodePage == 936 || CodePage == 949 || CodePage == 950);
    // The fast path is left out for preformatted text, where white space counts, and for the four
    // double-byte code pages. In UTF-8 mode it is allowed, since bytes from 128 up stop the run
    // and go through ReadChar.
    if (run && !pre_ && !pairs) FastTextRun();
    return;
  }
  // White space is only remembered here and written when text follows, so a row of it gives one
  // blank. A space is remembered even at the start of a line, where FlushPendingBlank drops it if
  // the paragraph is empty; tabs and line ends count only after text.
  if (c == 32 || !atLineStart_) pendingBlank_ = true;
}

// A visible character at the end of the current paragraph; a byte goes through the code page.
void TQZHTMLReader::PutVisible(std::int32_t code, bool ansi) {
  // The paragraph has to be settled before anything is written. A pending paragraph is started
  // first, then text after a closed table gets a paragraph below it, and only then is the blank
  // flushed, so that it is judged against the paragraph the character goes into.
  atLineStart_ = freshParagraph_ = false;
  StartPendingParagraph();
  if (CurrentPar() != nullptr && CurrentPar()->IsTable()) NewParagraph(100);
  FlushPendingBlank();
  // Characters from UTF-8 input and decoded references are Unicode already and must not pass
  // through the code page.
  if (ansi && code < 256)
    AddAnsiChar(static_cast<std::uint8_t>(code), CodePage);
  else
    AddCharCode(code);
}

// The rest of a run of plain ASCII text and white space in one pass over the input at hand;
// it stops before anything the loop treats otherwise.
void TQZHTMLReader::FastTextRun() {
  // Works only on input that is already buffered; the main loop carries on with the rest. For "ab
  // cd " followed by "<", n is 7 and the text written is "ab cd", 5 units long. The last blank
  // stays pending, as what comes after the tag decides whether it is needed.
  const std::string_view ready = PeekInput();
  std::size_t n = 0;
  while (n < ready.size() && runBytes_[static_cast<std::uint8_t>(ready[n])] != RunByte::Stop) ++n;
  // A run of white space becomes one blank, written only when text follows it in the run.
  if (run_.size() < n + 1) run_.resize(n + 1);
  // Room for n + 1 units is enough: a byte yields at most one unit, and one more may come from a
  // blank that was pending before the run.
  char16_t* out = run_.data();
  std::size_t length = 0;
  bool blank = pendingBlank_;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(ready[i]);
    if (runBytes_[b] == RunByte::Blank) {
      blank = true;
      continue;
    }
    if (blank) {
      out[length++] = u' ';
      blank = false;
    }
    out[length++] = b;
  }
  pendingBlank_ = blank;
  // The bytes were only peeked at, so they are consumed here; otherwise the main loop would read
  // them a second time.
  ConsumeInput(n);
  AddChars(std::u16string_view(run_.data(), length));
}

void TQZHTMLReader::FlushPendingBlank() {
  // The flag is cleared even when no blank is written, so white space at the start of a paragraph
  // is lost for good and does not turn up later in the line.
  if (!pendingBlank_) return;
  pendingBlank_ = false;
  const qz::TParagraph* par = CurrentPar();
  if (par == nullptr || par->CharCount == 0 || par->IsEmptyPar(0, true, false)) return;
  AddChar(u' ');
}

void TQZHTMLReader::StartPendingParagraph() {
  // Does nothing while there is a current paragraph and none is pending, so callers can use it
  // before each insertion. Inside a cell the text gets a child paragraph, because a sibling of the
  // cell would be a cell itself. The innermost open div then gives the paragraph its attributes.
  if (!paragraphPending_ && CurrentPar() != nullptr) return;
  paragraphPending_ = false;
  qz::TParagraph* par = CurrentPar() != nullptr && CurrentPar()->IsCell() ? NewChildParagraph(100)
                                                                           : NewParagraph(100);
  // Each copy replaces the attributes the one before left, so the innermost style decides.
  if (par != nullptr && !divStyles_.empty()) par->AssignPar(divStyles_.back().get(), false, 0);
}

// A new paragraph for text that follows, unless the current one is still empty and fresh.
void TQZHTMLReader::NewTextParagraph() {
  qz::TParagraph* par = CurrentPar();
  if (par != nullptr && par->IsEmpty() && freshParagraph_) return;
  NewParagraph(100);
  freshParagraph_ = true;
  pendingBlank_ = false;
  atLineStart_ = true;
}

// ---------------------------------------------------------------- references and raw text

void TQZHTMLReader::AddDecoded(std::int32_t code) {
  // A reference inside a captured title or text object belongs to the captured text; elsewhere it
  // follows the same rules for dropped text as TextChar.
  if (capture_ && !raw_) {
    Capture(code);
    return;
  }
  if (Dropping() || (!paragraphPending_ && !IsTextPosition())) return;
  PutVisible(code, false);
}

void TQZHTMLReader::Reference() {
  const int next = ReadByte();
  // A named reference is collected by the main loop, one character at a time, through
  // ReferenceNameChar. Numeric ones are finished here.
  if (next != '#') {
    if (next >= 0) UngetBytes(1);
    referenceMode_ = true;
    referenceName_.clear();
    return;
  }
  const int mark = ReadByte();
  std::int32_t code = 0;
  if (mark == 'x' || mark == 'X') {
    int digits = 0;
    for (int d = ReadByte();; d = ReadByte()) {
      const int value = d >= '0' && d <= '9'   ? d - '0'
                        : d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                               : -1;
      if (value < 0) {
        if (d >= 0) UngetBytes(1);
        break;
      }
      // Once above 0x10FFFF the value stops growing. It is then at most 0x10FFFF * 16 + 15, which
      // fits in 32 bits, so a long row of digits cannot overflow it, and the range test below
      // rejects the result.
      if (code <= 0x10FFFF) code = code * 16 + value;
      ++digits;
    }
    if (digits == 0) {
      UngetBytes(1);  // the "x" is read as text
      return;
    }
  } else {
    if (mark >= 0) UngetBytes(1);
    code = ReadInteger();
  }
  // Zero and values beyond the Unicode range produce no character, yet their digits are still
  // consumed.
  if (code > 0 && code <= 0x10FFFF) AddDecoded(code);
  // The closing semicolon is optional; another byte found in its place is read again as normal
  // input.
  const int semicolon = ReadByte();
  if (semicolon >= 0 && semicolon != ';') UngetBytes(1);
}

void TQZHTMLReader::ReferenceNameChar(int c) {
  // A line end inside a reference name is skipped, so a name broken across two lines is still
  // recognised.
  if (c == 10 || c == 13) return;
  // These characters cannot belong to a name. What was collected becomes text and the character is
  // processed anew, which lets the "<" in "&x<b>" still open a tag.
  if (c == ';' || c == '<' || c <= 32 || c > 255) {
    EndReferenceName();
    Step(c);
    return;
  }
  referenceName_ += static_cast<char>(c);
  // The name is looked up again after each added character and resolved at its first match, so a
  // semicolon is not required. A negative code means no match yet, and collecting goes on. "shy"
  // sets a flag instead of adding a character. A name over the length limit is no longer looked
  // up, but still collected, so that it can be written back whole.
  std::int32_t code = -1;
  if (qz::SameTextAscii(referenceName_, "shy")) {
    SoftHyphen = true;
  } else if (referenceName_.size() <= kMaxReferenceName) {
    code = qz::HTMLEntityToCode(referenceName_);
    if (code < 0) return;
    // Some names stand for code-page-1252 positions (&ndash; is 150): their characters.
    if (code >= 0x80 && code <= 0x9F) code = Cp1252ToUnicode(static_cast<std::uint8_t>(code));
    if (code > 0) AddDecoded(code);
  } else {
    return;
  }
  referenceMode_ = false;
  const int semicolon = ReadByte();
  if (semicolon >= 0 && semicolon != ';') UngetBytes(1);
}

// An unknown reference stays as it was written.
void TQZHTMLReader::EndReferenceName() {
  // The mode is left before the text is written. Going through TextChar keeps the usual rules for
  // dropped text and blanks.
  referenceMode_ = false;
  TextChar('&');
  for (const char ch : referenceName_) TextChar(static_cast<std::uint8_t>(ch));
  referenceName_.clear();
}

void TQZHTMLReader::RawChar(int c) {
  if (c != '<') {
    Capture(c);
    return;
  }
  // Compare with the end marker but its "<" and last character; all of it matched goes back
  // to be read as the end tag.
  AnsiString matched = "<";
  // For "</script" last is 7, so six characters are compared after the "<", which has been read
  // already. A full match gives all 7 bytes back and leaves raw mode, and the main loop then reads
  // a normal end tag that closes the element. On a mismatch the differing byte is returned, so
  // that a second "<" can begin a new comparison.
  const std::size_t last = rawMarker_.size() - 1;
  for (std::size_t k = 1; k < last; ++k) {
    const int b = ReadByte();
    if (b < 0) break;
    const char lower = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    if (lower != rawMarker_[k]) {
      UngetBytes(1);
      break;
    }
    matched += static_cast<char>(b);
  }
  if (matched.size() == last) {
    UngetBytes(static_cast<int>(matched.size()));
    raw_ = false;
    return;
  }
  captured_ += matched;
}

// ---------------------------------------------------------------- BBCode

void TQZHTMLReader::BBCode() {
  AnsiString text;
  // Empty brackets are written back as "[]". If there is no closing bracket, this branch writes
  // the "[" alone.
  if (!ReadUntil(']', text) || text.empty()) {
    const bool closed = !text.empty() || LastByte(0) == ']';
    TextChar('[');
    if (closed && text.empty()) TextChar(']');
    return;
  }
  TagPtr tag;
  // A code that is not known is put back with its brackets, so ordinary text in brackets survives.
  if (!TranslateBBCode(text, tag)) {
    TextChar('[');
    for (const char ch : text) TextChar(static_cast<std::uint8_t>(ch));
    TextChar(']');
    return;
  }
  // Style codes such as "[b]" change the writing attributes at once and make no tag, so the
  // pointer may be null after a successful translation.
  if (tag) Dispatch(tag);
  Recycle(std::move(tag));
}

// Turns a code into the HTML tag with the same effect, so that the element stack and tag handlers
// serve both notations. "[size=12]" becomes a font tag with size "12pt", and "[url=x]" becomes a
// link with href "x". False means that the text is not a code.
bool TQZHTMLReader::TranslateBBCode(const AnsiString& text, TagPtr& tag) {
  tag.reset();
  const std::size_t equals = text.find('=');
  const AnsiString name = qz::LowerCaseAscii(text.substr(0, equals));
  const AnsiString argument = equals == AnsiString::npos ? AnsiString() : text.substr(equals + 1);
  const auto make = [&](std::string_view tagName, TQZTagType type) {
    tag = TQZCustomHTMLTag::CreateNamed(tagName, type);
  };
  struct StyleCode {
    const char* On;
    const char* Off;
    qz::TOneWrtStyle Style;
  };
  static constexpr StyleCode kStyles[] = {
      {"b", "/b", qz::afsBold},      {"k", "/k", qz::afsBold},     {"i", "/i", qz::afsItalic},
      {"u", "/u", qz::afsUnderline}, {"s", "/s", qz::afsStrikeOut},
  };
  for (const StyleCode& code : kStyles) {
    if (name == code.On) {
      StoredAttr().IncludeStyle(code.Style);
      return true;
    }
    if (name == code.Off) {
      StoredAttr().ExcludeStyle(code.Style);
      return true;
    }
  }
  if (name == "color") {
    make("font", qztagOpening);
    tag->AddParam("color", argument);
  } else if (name == "/color" || name == "/size") {
    make("font", qztagClosing);
  } else if (name == "size") {
    make("font", qztagOpening);
    // The unit makes FontStart take the number as points; a bare number would be an index into its
    // seven HTML sizes.
    tag->AddParam("size", argument + "pt");
  } else if (name == "align") {
    make("div", qztagOpening);
    if (!argument.empty()) tag->AddParam("align", argument);
    // While the flag is set, a carriage return does not start a paragraph in UseCR mode. The
    // matching end code clears it, whichever block was opened.
    bbBlock_ = true;
  } else if (name == "center" || name == "left" || name == "right" || name == "justify") {
    make("div", qztagOpening);
    tag->AddParam("align", name);
    bbBlock_ = true;
  } else if (name == "/align" || name == "/center" || name == "/left" || name == "/right" ||
             name == "/justify") {
    make("div", qztagClosing);
    bbBlock_ = false;
  } else if (name == "list") {
    make("ol", qztagOpening);
    if (!argument.empty()) tag->AddParam("type", argument);
    bbBlock_ = true;
  } else if (name == "/list") {
    make("ol", qztagClosing);
    bbBlock_ = false;
  } else if (name == "*") {
    make("li", qztagOpening);
  } else if (name == "url") {
    make("a", qztagOpening);
    if (!argument.empty()) tag->AddParam("href", argument);
  } else if (name == "email") {
    make("a", qztagOpening);
    if (!argument.empty()) tag->AddParam("href", "mailto:" + argument);
    tag->AddParam("class", "maillink");
  } else if (name == "/url" || name == "/email") {
    make("a", qztagClosing);
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- the element stack

void TQZHTMLReader::Dispatch(TagPtr& tag) {
  const TQZTagType type = tag->Type();
  if (WaitForFragment) {
    if (type == qztagOpening) beforeFragment_ = false;
    if (type == qztagStartFragment) beforeFragment_ = skipText_ = false;
    if (type == qztagEndFragment) beforeFragment_ = true;
  }
  if (type != qztagStartFragment && type != qztagEndFragment && beforeFragment_) return;
  // Tags in this list have no content and usually no end tag. If they went on the element stack,
  // they would stay there and hold the elements that follow.
  const bool empty = type == qztagClosedInItself ||
                     (type == qztagOpening && IsOneOf(*tag, {"img", "br", "meta", "input", "pagenr",
                                                             "tab", "page", "pagecount", "hr"}));
  // Inside an element that is skipped whole, everything is ignored until its end tag. That tag is
  // swallowed as well, and the element itself stays on the stack until an outer element closes.
  if (skipTags_) {
    if (type == qztagClosing && tag->NameIs(skipTagsEnd_)) skipTags_ = false;
    return;
  }
  if (tag->NameIs("tbody")) return;
  if (tag->NameIs("center") && !IsTextPosition()) {
    // Between table tags a "center" can only mean the table.
    if (type == qztagOpening && CurrentPar() != nullptr) {
      if (qz::TParagraph* table = CurrentPar()->ParentTable()) table->SetAttr(qz::attr::Box_Align, 8);
    }
    return;
  }
  // Copied beforehand, because Handle may move the tag onto the element stack and leave the
  // pointer null.
  AnsiString name = tag->LowerName();
  Handle(tag, empty);
  lastTag_ = std::move(name);
}

TQZHTMLReader::TagPtr TQZHTMLReader::ReadTag() {
  TagPtr tag;
  // Tags that were used up are filled again instead of being allocated anew; the spare list is
  // limited by kMaxSpareTags.
  if (spareTags_.empty()) {
    tag = std::make_unique<TQZCustomHTMLTag>();
  } else {
    tag = std::move(spareTags_.back());
    spareTags_.pop_back();
  }
  TQZCustomHTMLTag::ReadFromReader(*this, *tag);
  return tag;
}

void TQZHTMLReader::Recycle(TagPtr tag) {
  if (tag != nullptr && spareTags_.size() < kMaxSpareTags) spareTags_.push_back(std::move(tag));
}

void TQZHTMLReader::Handle(TagPtr& tag, bool empty) {
  const TQZTagType type = tag->Type();
  if (type == qztagClosing) {
    // The element closes when it is open inside the innermost element that blocks it.
    std::size_t blocker = 0;
    if (!IsOneOf(*tag, {"tr", "table"})) blocker = std::max(blocker, Innermost(kTr));
    if (!tag->NameIs("table")) blocker = std::max(blocker, Innermost(kTable));
    if (!IsOneOf(*tag, {"div", "table", "td", "th", "tr"})) blocker = std::max(blocker, Innermost(kDiv));
    // Take div, table, tr and td open at indices 0 to 3. For "</div>" found is 1, but the tr gives
    // a blocker of 3, so the end tag is ignored and cannot tear the table apart. For "</td>" found
    // is 4, which is not below 3, so the stack closes down to index 3.
    const auto open = positions_.find(tag->LowerName());
    const std::size_t found = open == positions_.end() || open->second.empty() ? 0 : open->second.back() + 1;
    if (found != 0 && found >= blocker) CloseDownTo(found - 1);
    return;
  }
  if (type == qztagOpening && !empty) {
    if (tag->NameIs("div") || IsParagraphLike(*tag)) {
      std::size_t found = 0, blocker = 0;
      // A "p" inside a list item belongs to the item (the common way lists are written), so
      // it closes no "li".
      for (std::size_t slot = kP; slot <= kH6; ++slot)
        if (!(slot == kLi && tag->NameIs("p"))) found = std::max(found, Innermost(slot));
      for (std::size_t slot = kTr; slot < kSlotCount; ++slot) blocker = std::max(blocker, Innermost(slot));
      // With p at 0 and b at 1, a new "p" has found 1 and blocker 0, so b and then the old p are
      // closed. If a table and a row were opened after that p, the blocker is larger and the outer
      // paragraph stays open around the table.
      if (found > blocker) CloseDownTo(found - 1);
    }
    // Past the bound an element is dropped whole, so that its end can never unbalance the
    // stacks its start would have grown.
    if (open_.size() >= kMaxOpenElements) return;
    // The stack index is recorded under the tag's name, so that finding the innermost open element
    // of a name needs no search through the stack. open_, openPositions_ and these index lists
    // have to grow and shrink together.
    std::vector<std::size_t>& positions = positions_[tag->LowerName()];
    positions.push_back(open_.size());
    openPositions_.push_back(&positions);
    open_.push_back(std::move(tag));
    StartTag(*open_.back());
    return;
  }
  if (empty)
    EmptyTag(*tag);
}

// One more than the stack index of the innermost open element of the slot's name; 0 when none
// is open.
std::size_t TQZHTMLReader::Innermost(std::size_t slot) const {
  const std::vector<std::size_t>& open = *slots_[slot];
  return open.empty() ? 0 : open.back() + 1;
}

void TQZHTMLReader::CloseDownTo(std::size_t index) {
  while (open_.size() > index) {
    // The element is taken off both stacks before EndTag runs, innermost first, so the end
    // handling sees the stack without it. Elements left open inside a closing one get their normal
    // end handling too, which undoes bold or font changes that were not closed.
    TagPtr tag = std::move(open_.back());
    open_.pop_back();
    openPositions_.back()->pop_back();
    openPositions_.pop_back();
    EndTag(*tag);
    Recycle(std::move(tag));
  }
}

// ---------------------------------------------------------------- tags

void TQZHTMLReader::StartCapture(std::string_view variable, std::string_view endTag, const char* rawMarker) {
  // From here on text goes to captured_ until the end tag named in endTag closes the element. With
  // a raw marker tags and references are not interpreted either, as scripts and style sheets need;
  // without one, as for a title, references are decoded. The marker has to be in lower case, since
  // RawChar lowers just the input.
  captured_.clear();
  capture_ = true;
  captureVariable_ = AnsiString(variable);
  captureEnd_ = AnsiString(endTag);
  raw_ = rawMarker != nullptr;
  rawMarker_ = rawMarker != nullptr ? rawMarker : "";
}

void TQZHTMLReader::EndCapture() {
  // A style sheet takes effect at this point, so the text and tags after it see its styles. Other
  // captured text becomes a document variable, if the document has a list of those.
  if (captureVariable_ == kStyleSheetVariable) {
    if (!Option(kNoStyleSheets) && !captured_.empty()) {
      css_->ParseStyleSheet(captured_);
      ApplyStyleSheet();
    }
  } else if (Document()->Variables != nullptr) {
    Document()->Variables->SetText(captureVariable_, captured_);
  }
  captured_.clear();
  capture_ = raw_ = false;
}

// Parameters that carry text (names, titles, sources) with their character references decoded.
AnsiString TQZHTMLReader::TextParam(const TQZCustomHTMLTag& tag, std::string_view name) const {
  return TQZCustomHTMLTag::DecodeReferences(tag.GetParam(name, ""), false);
}

// The attribute list of a tag that no style of the document names, made on first use.
qz::TQZTextStyle* TQZHTMLReader::TagStyle(const AnsiString& lowerName) {
  std::unique_ptr<qz::TQZTextStyle>& style = tagStyles_[lowerName];
  if (!style) style = Document()->DefaultElementStyle(lowerName, 0);
  return style.get();
}

void TQZHTMLReader::ApplyClassStyle(qz::TQZTextStyle* target, const TQZCustomHTMLTag& tag) {
  if (target == nullptr) return;
  const AnsiString& name = tag.LowerName();
  const AnsiString className = TextParam(tag, "class");
  const AnsiString id = TextParam(tag, "id");
  // Tags repeat the same names: each is looked up once until a style sheet adds styles.
  lookupKey_.assign(name);
  lookupKey_ += '\n';
  lookupKey_ += className;
  lookupKey_ += '\n';
  lookupKey_ += id;
  auto [cached, added] = classStyles_.try_emplace(lookupKey_, nullptr);
  if (added) {
    qz::TQZRTFStyleCollection& styles = Props()->Styles();
    qz::TQZRTFStyleElement* element = nullptr;
    // The narrowest name is tried first: for a "p" of class "note" these are "p.note", then
    // "note", then "p". An id is looked at when there is no class. If no style is found, the
    // default attributes of the tag are copied further down.
    if (!className.empty()) {
      element = styles.FindStyleElement(name + "." + className, {}, qz::kQZAllUsers);
      if (element == nullptr) element = styles.FindStyleElement(className, {}, qz::kQZAllUsers);
    } else if (!id.empty()) {
      element = styles.FindStyleElement(name + "#" + id, {}, qz::kQZAllUsers);
    }
    if (element == nullptr) element = styles.FindStyleElement(name, {}, qz::kQZAllUsers);
    cached->second = element;
    if (classStyles_.size() > kMaxCachedRules) classStyles_.clear();
  }
  qz::TQZRTFStyleElement* element = cached->second;
  if (element == nullptr) {
    target->Assign(TagStyle(name));
    return;
  }
  target->SetStyleID(element->ID());
  // Borders do not pass down a chain of base styles: a style that has them lends them.
  const qz::TQZTextStyle& own = element->TextStyle();
  if (own.HasAttr(qz::attr::BorderFlags)) target->MergeAttrRange(&own, true, 90, 60);
}

void TQZHTMLReader::ApplyTagAttributes(TQZCustomHTMLTag& tag, qz::TQZTextStyle* target, bool tablePass) {
  qz::TParagraph* current = CurrentPar();
  // Without a target the attributes go to the current paragraph. A div passes its own style
  // instead, because the paragraphs that will use it may not exist yet.
  if (target == nullptr) target = current;
  if (target == nullptr) return;
  const auto* targetPar = dynamic_cast<const qz::TParagraph*>(target);
  const bool isTable = targetPar != nullptr && targetPar->IsTable();
  if (!Option(kIgnoreAlignAttrs)) {
    // For text the position in kWords is the alignment value, so "center" sets 1. A table is
    // itself placed on the page, which takes the box values: "center" sets 8 there, and "justify"
    // has no counterpart and is passed over.
    if (!tablePass && tag.HasParam("align")) {
      const AnsiString align = tag.GetParam("align", "");
      static constexpr const char* kWords[] = {"left", "center", "right", "justify"};
      static constexpr std::int32_t kBoxAlign[] = {2, 8, 16, -1};
      for (int i = 0; i < 4; ++i) {
        if (!qz::SameTextAscii(align, kWords[i])) continue;
        if (!isTable)
          target->SetAttr(qz::attr::Alignment, i);
        else if (kBoxAlign[i] >= 0)
          target->SetAttr(qz::attr::Box_Align, kBoxAlign[i]);
      }
      target->OrAttr(qz::attr::HTMLSyntax, 1);
    }
    if (!tablePass && tag.HasParam("valign")) {
      const AnsiString align = tag.GetParam("valign", "");
      static constexpr const char* kWords[] = {"top", "middle", "bottom"};
      for (int i = 0; i < 3; ++i)
        if (qz::SameTextAscii(align, kWords[i])) target->SetAttr(qz::attr::VertAlignment, i);
      target->OrAttr(qz::attr::HTMLSyntax, 1);
    }
    if (!Option(kIgnoreBGColor) && tag.HasParam("bgcolor")) {
      // A colour text that names nothing leaves the colour as it was.
      try {
        target->SetColorAttrText(qz::attr::BGColor, tag.GetParam("bgcolor", ""));
        target->SetAttr(qz::attr::ShadingValue, 100);
        target->OrAttr(qz::attr::HTMLSyntax, 2);
      } catch (const pw::Exception&) {
      }
    }
  }
  // The style rule comes after the plain attributes, so a declaration in "style" wins over "align"
  // or "bgcolor" on the same tag.
  if (tagRule_) {
    tagRule_->ApplyTo(*Props(), *target, 0);
    if (current != nullptr && (target->GetAttrDef(qz::attr::ParFlags, 0) & 256) != 0) {
      current->SetPageBreak(true);
      target->DelAttr(qz::attr::ParFlags);
    }
    // The paragraph in use has to receive the attributes now. If one is still pending,
    // StartPendingParagraph copies the div's style when it is made.
    if (!paragraphPending_ && current != nullptr && target != current) current->AssignPar(target, false, 0);
  }
  qz::TQZRTFStyleCollection& styles = Props()->Styles();
  const AnsiString className = TextParam(tag, "class");
  const AnsiString element = className.empty() && !tag.HasParam("id") ? AnsiString() : qz::UpperCaseAscii(tag.LowerName());
  // A class is looked for within its element, then on its own, and last the element's own style is
  // used. An unknown class leaves the target with style id 0.
  if (!className.empty()) {
    qz::TQZRTFStyleElement* found = styles.FindStyleElement(className, element, qz::kQZAllUsers);
    if (found == nullptr) found = styles.FindStyleElement(className, {}, qz::kQZAllUsers);
    if (found == nullptr) found = styles.FindStyleElement(element, {}, qz::kQZAllUsers);
    target->SetStyleID(found != nullptr ? found->ID() : 0);
  } else if (const AnsiString id = TextParam(tag, "id"); !id.empty()) {
    qz::TQZRTFStyleElement* found = styles.FindStyleElement(element + "#" + id, id, qz::kQZAllUsers);
    if (found == nullptr) found = styles.FindStyleElement(id, {}, qz::kQZAllUsers);
    target->SetStyleID(found != nullptr ? found->ID() : 0);
  }
  if (tag.HasParam("nowrap")) {
    const AnsiString value = tag.GetParam("nowrap", "");
    if (value == "1" || qz::SameTextAscii(value, "nowrap")) target->SetAttr(qz::attr::NoWrap, 1);
  }
}

void TQZHTMLReader::StartTag(TQZCustomHTMLTag& tag) {
  tagRule_ = nullptr;
  if (tag.HasParam("style") && !Option(kIgnoreStyleAttrs)) {
    // Documents repeat the same style texts: each is parsed once per read.
    const bool forCharacters = IsOneOf(tag, {"a", "span", "font"});
    const AnsiString text = tag.GetParam("style", "");
    lookupKey_.assign(forCharacters ? "c" : "p");
    lookupKey_ += text;
    std::unique_ptr<TQZCSSParserStyleQZ>& rule = rules_[lookupKey_];
    if (!rule) {
      rule = std::make_unique<TQZCSSParserStyleQZ>(this);
      rule->ForCharacters = forCharacters;
      rule->ParseDeclarations(text);
    }
    tagRule_ = rule.get();
    if (rules_.size() > kMaxCachedRules) {
      // The current rule is moved out before the full cache is emptied, since clearing would
      // destroy the rule this tag is about to use. It then goes back in as the first entry.
      auto kept = std::move(rule);
      rules_.clear();
      tagRule_ = kept.get();
      rules_[lookupKey_] = std::move(kept);
    }
  }
  // EndTag works out the same condition. Both have to agree, because a span treated as a font
  // saves attributes that FontEnd restores.
  const bool spanAsFont = tag.NameIs("span") && !IgnoreSpan && !Option(kIgnoreSpans) &&
                          (NoSpanObjects || Option(kSpansAsFont));
  if (tag.NameIs("html")) {
    skipText_ = Option(kSkipOutsideBody) || OnlyInBodyTag;
  } else if (tag.NameIs("head")) {
    skipText_ = inHead_ = true;
  } else if (tag.NameIs("body")) {
    // A body ends a head left open, which browsers accept; else its text would all be lost.
    skipText_ = pendingBlank_ = false;
    inHead_ = false;
    // The base font changes the default of the whole document, so an insertion leaves it alone.
    if (!Inserting() && tag.HasParam("basefont") && Document()->DefaultAttr != nullptr)
      Document()->DefaultAttr->SetFontName(TextParam(tag, "basefont"));
    ClearWritingAttrs();
  } else if (tag.NameIs("noframes")) {
    skipText_ = pendingBlank_ = false;
    noframes_ = true;
  } else if (tag.NameIs("title")) {
    // Titles outside the head are not captured; their text is then treated like any other.
    if (inHead_) StartCapture("Title", "title", nullptr);
  } else if (tag.NameIs("script")) {
    StartCapture("Script_" + tag.GetParam("language", "JavaScript"), "script", "</script");
  } else if (tag.NameIs("style")) {
    StartCapture(kStyleSheetVariable, "style", "</style");
  } else if (tag.NameIs("link")) {
    LinkStyleSheet(tag);
  } else if (tag.NameIs("select") || tag.NameIs("textboxcode")) {
    // The choices of a list box are not document text, so tags are ignored until the end tag named
    // here.
    skipTags_ = true;
    skipTagsEnd_ = tag.LowerName();
  } else if (tag.NameIs("textbox")) {
    ClearWritingAttrs();
    SelectElementBlock(tag, qz::doc::qzIsOwnerSelected, "", false);
  } else if (tag.NameIs("textobj")) {
    TextObject(tag, true);
  } else if (tag.NameIs("ol") || tag.NameIs("ul")) {
    ListStart(tag);
  } else if (tag.NameIs("div") || tag.NameIs("center")) {
    if (IsTextPosition()) DivStart(tag);
  } else if (tag.NameIs("code")) {
    if (IsTextPosition() && NewChildParagraph(100) != nullptr) CurrentPar()->SetTagName("code");
  } else if (IsParagraphLike(tag)) {
    if (IsTextPosition()) ParagraphStart(tag);
  } else if (tag.NameIs("table")) {
    TableStart(tag);
  } else if (tag.NameIs("tr")) {
    RowStart(tag);
  } else if (IsOneOf(tag, {"td", "th", "tdx"})) {
    CellStart(tag);
  } else if (tag.NameIs("pre")) {
    if (CurrentPar() == nullptr || CurrentPar()->ColCount() == 0) NewParagraph(100);
    pre_ = true;
    ClearWritingAttrs();
    StoredAttr().SetFontName("Courier New");
    StoredAttr().SetFontSize(10);
  } else if (tag.NameIs("b") || tag.NameIs("strong")) {
    // A blank before the tag belongs to the text before it. Without the flush, the blank in "a
    // <b>b</b>" would be written later and come out bold.
    FlushPendingBlank();
    StoredAttr().IncludeStyle(qz::afsBold);
  } else if (tag.NameIs("i") || tag.NameIs("em")) {
    FlushPendingBlank();
    StoredAttr().IncludeStyle(qz::afsItalic);
  } else if (tag.NameIs("s") || tag.NameIs("strike")) {
    FlushPendingBlank();
    StoredAttr().IncludeStyle(qz::afsStrikeOut);
  } else if (tag.NameIs("u")) {
    FlushPendingBlank();
    StoredAttr().IncludeStyle(qz::afsUnderline);
  } else if (tag.NameIs("sub")) {
    FlushPendingBlank();
    // Subscript and superscript exclude each other, so switching one on takes the other off.
    StoredAttr().IncludeStyle(qz::afsSub);
    StoredAttr().ExcludeStyle(qz::afsSuper);
  } else if (tag.NameIs("sup") || tag.NameIs("super")) {
    FlushPendingBlank();
    StoredAttr().IncludeStyle(qz::afsSuper);
    StoredAttr().ExcludeStyle(qz::afsSub);
  } else if (tag.NameIs("font") || spanAsFont) {
    FontStart(tag);
  } else if (tag.NameIs("span")) {
    SpanStart(tag);
  } else if (tag.NameIs("mergefield")) {
    MergeField(tag, false);
  } else if (tag.NameIs("a")) {
    LinkStart(tag);
  }
  // The rule belongs to this tag alone; left set, it would reach handlers that run for other tags.
  tagRule_ = nullptr;
}

void TQZHTMLReader::EndTag(TQZCustomHTMLTag& tag) {
  const bool spanAsFont = tag.NameIs("span") && !IgnoreSpan && !Option(kIgnoreSpans) &&
                          (NoSpanObjects || Option(kSpansAsFont));
  // Tested before the tag names, because script, style and title have no branch of their own
  // below. A text object also uses capture_, but captureEnd_ may still name an earlier element
  // then, so it is left to its own branch.
  if (capture_ && !textObjectCapture_ && tag.NameIs(captureEnd_)) {
    EndCapture();
  } else if (tag.NameIs("html")) {
    skipText_ = Option(kSkipOutsideHtml);
  } else if (tag.NameIs("textbox")) {
    SelectDestination(qz::doc::qzIsBody, qz::doc::qzraIgnored, "");
    // Writing goes on at the very end of the body. The last top-level paragraph may have children,
    // hence the step down to its last descendant.
    if (qz::TParagraph* last = Destination() != nullptr ? Destination()->GetLastPar() : nullptr)
      SetCurrent(last->LastDescendant());
  } else if (tag.NameIs("noframes")) {
    if (noframes_) skipText_ = Option(kSkipOutsideBody);
    noframes_ = false;
  } else if (tag.NameIs("textobj")) {
    // The object is null if it could not be added; the captured text is then discarded with the
    // rest of the state.
    if (textObject_ != nullptr) textObject_->SetParams(captured_);
    captured_.clear();
    capture_ = textObjectCapture_ = false;
    textObject_ = nullptr;
  } else if (tag.NameIs("body")) {
    skipText_ = Option(kSkipOutsideBody);
  } else if (tag.NameIs("ol") || tag.NameIs("ul")) {
    int& depth = tag.NameIs("ol") ? olDepth_ : ulDepth_;
    // The depth stays at zero or above, since it is multiplied into the indent of list items.
    depth = std::max(depth - 1, 0);
    if (!lists_.empty()) lists_.pop_back();
  } else if (tag.NameIs("head")) {
    inHead_ = false;
  } else if (tag.NameIs("div") || tag.NameIs("center")) {
    if (!divStyles_.empty()) divStyles_.pop_back();
    // A div that held no text leaves no paragraph behind.
    paragraphPending_ = false;
  } else if (tag.NameIs("code")) {
  } else if (IsParagraphLike(tag)) {
    ParagraphEnd();
  } else if (tag.NameIs("pre")) {
    pre_ = false;
    ClearWritingAttrs();
  } else if (tag.NameIs("b") || tag.NameIs("strong")) {
    StoredAttr().ExcludeStyle(qz::afsBold);
  } else if (tag.NameIs("i") || tag.NameIs("em")) {
    StoredAttr().ExcludeStyle(qz::afsItalic);
  } else if (tag.NameIs("s") || tag.NameIs("strike")) {
    StoredAttr().ExcludeStyle(qz::afsStrikeOut);
  } else if (tag.NameIs("sub")) {
    StoredAttr().ExcludeStyle(qz::afsSub);
  } else if (tag.NameIs("sup") || tag.NameIs("super")) {
    StoredAttr().ExcludeStyle(qz::afsSuper);
  } else if (tag.NameIs("u")) {
    StoredAttr().ExcludeStyle(qz::afsUnderline);
  } else if (tag.NameIs("font") || spanAsFont) {
    FontEnd();
  } else if (IsOneOf(tag, {"td", "th", "tdx"})) {
    CellEnd();
  } else if (tag.NameIs("tr")) {
    RowEnd();
  } else if (tag.NameIs("table")) {
    TableEnd();
  } else if (tag.NameIs("mergefield")) {
    MergeField(tag, true);
  } else if (tag.NameIs("a")) {
    LinkEnd();
  } else if (tag.NameIs("span")) {
    SpanEnd();
  }
}

// Reached by tags without content and by tags closed in themselves. Names that can also enclose
// text, such as "p" or "textobj", appear here for the second form and have no end handling to
// follow.
void TQZHTMLReader::EmptyTag(TQZCustomHTMLTag& tag) {
  if (tag.NameIs("meta")) {
    Charset(tag);
  } else if (tag.NameIs("input")) {
    if (tag.ParamIs("type", "image")) ReadImage(tag);
  } else if (tag.NameIs("img")) {
    ReadImage(tag);
  } else if (tag.NameIs("link")) {
    LinkStyleSheet(tag);
  } else if (tag.NameIs("page") || tag.NameIs("section")) {
    PageSettings(tag);
  } else if (tag.NameIs("textobj")) {
    TextObject(tag, false);
  } else if (tag.NameIs("p")) {
    // A paragraph beside a cell would be another cell, so the new one goes inside it.
    if (CurrentPar() != nullptr && CurrentPar()->IsCell())
      NewChildParagraph(100);
    else
      NewParagraph(100);
  } else if (tag.NameIs("br")) {
    LineBreak();
  } else if (tag.NameIs("hr")) {
    HorizontalRule(tag);
  } else if (tag.NameIs("pagenr")) {
    SingleObject(qz::doc::qzobjTextObject, "PAGE", "");
  } else if (tag.NameIs("pagecount")) {
    SingleObject(qz::doc::qzobjTextObject, "NUMPAGES", "");
  } else if (tag.NameIs("tab")) {
    TabTag(tag);
  } else if (tag.NameIs("pageref")) {
    SingleObject(qz::doc::qzobjReference, TextParam(tag, "name"), TextParam(tag, "text"));
  } else if (tag.NameIs("pagebreak")) {
    PendingPageBreak = true;
  }
}

void TQZHTMLReader::LineBreak() {
  if (!IsTextPosition() || Dropping()) return;
  if (CurrentPar() != nullptr && CurrentPar()->IsTable()) NewParagraph(100);
  StartPendingParagraph();
  AddChar(u'\n');
  // White space before or directly after the break is not kept as a pending blank, and the next
  // text starts a line.
  pendingBlank_ = false;
  atLineStart_ = true;
  lastClosed_ = nullptr;
}

void TQZHTMLReader::TabTag(const TQZCustomHTMLTag& tag) {
  if (!IsTextPosition() || Dropping()) return;
  StartPendingParagraph();
  FlushPendingBlank();
  AddChar(u'\t');
  qz::TParagraph* par = CurrentPar();
  if (par == nullptr) return;
  if (tag.HasParam("clear")) par->ClearTabs();
  static constexpr std::string_view kKinds[] = {"left", "right", "center", "decimal"};
  // The parameter's name gives the kind of tab and its value the position, so one tag can set
  // several. With left="720" and right="5000" two tabs are added, of kind 0 and 1.
  for (int i = 0; i < tag.ParamCount(); ++i) {
    const AnsiString name = tag.GetParamName(i);
    for (int kind = 0; kind < 4; ++kind)
      if (name == kKinds[kind]) par->AddTab(tag.GetIntParamAt(i, 0), kind, 0, 0);
  }
}

// A single object at the end of the text, as fields and references are.
void TQZHTMLReader::SingleObject(std::uint8_t type, const AnsiString& name, const AnsiString& source) {
  if (Dropping()) return;
  // The paragraph and the blank come first, so the object stands behind the text that was read
  // before it. The other object handlers keep the same order.
  StartPendingParagraph();
  FlushPendingBlank();
  AddTextObj(type, name, false, false, source);
}

void TQZHTMLReader::TextObject(const TQZCustomHTMLTag& tag, bool capture) {
  if (Dropping()) return;
  StartPendingParagraph();
  FlushPendingBlank();
  qz::doc::TQZTextObj* object =
      AddTextObj(qz::doc::qzobjTextObject, TextParam(tag, "name"), false, false, TextParam(tag, "source"));
  if (object != nullptr) object->IParam = tag.GetIntParam("iparam", 0);
  // A tag closed in itself has no content to collect.
  if (!capture) return;
  // The plain text up to the end tag belongs to the object, not to the document.
  textObject_ = object;
  captured_.clear();
  capture_ = textObjectCapture_ = true;
  raw_ = false;
}

void TQZHTMLReader::MergeField(const TQZCustomHTMLTag& tag, bool closing) {
  if (Dropping()) return;
  StartPendingParagraph();
  FlushPendingBlank();
  if (!closing) {
    qz::doc::TQZTextObj* field =
        AddTextObj(qz::doc::qzobjMergeField, TextParam(tag, "name"), true, false, TextParam(tag, "command"));
    // The start object gets a fresh pair number, which is kept until the end object takes it over;
    // the equal numbers tie the two together. One number is held at a time, so an end belongs to
    // the latest start.
    mergePair_ = field != nullptr ? field->NewPairNumber() : 0;
    if (field != nullptr) field->CParam = mergePair_;
    return;
  }
  qz::doc::TQZTextObj* field =
      AddTextObj(qz::doc::qzobjMergeField, TextParam(tag, "name"), true, true, TextParam(tag, "command"));
  if (field != nullptr) {
    field->SetPairNumber(mergePair_);
    field->CParam = mergePair_;
  }
  mergePair_ = 0;
}

// The style rule, the class and the id of a span or link.
void TQZHTMLReader::GiveObjectStyle(qz::doc::TQZTextObj& object, const TQZCustomHTMLTag& tag) {
  // Declarations become the object's own style, whereas a class or id is stored as a style name.
  // The class is preferred, and an id gets the form "span#x".
  if (tagRule_) {
    object.SetUseOwnStyle(true);
    if (object.OwnStyle != nullptr) tagRule_->ApplyTo(*Props(), *object.OwnStyle, 0);
  }
  if (tag.HasParam("class"))
    object.StyleName = TextParam(tag, "class");
  else if (tag.HasParam("id"))
    object.StyleName = tag.LowerName() + "#" + TextParam(tag, "id");
}

void TQZHTMLReader::SpanStart(TQZCustomHTMLTag& tag) {
  if (IgnoreSpan || Option(kIgnoreSpans)) return;
  if (IgnoreEmptySpan && tag.GetParam("style", "").empty() && tag.GetParam("class", "").empty() &&
      tag.GetParam("id", "").empty())
    return;
  if (Dropping()) return;
  StartPendingParagraph();
  FlushPendingBlank();
  const AnsiString name = TextParam(tag, "name");
  const AnsiString source = tag.GetParam("style", "");
  qz::doc::TQZTextObj* span = AddTextObj(qz::qzobjSPANStyle, name, true, false, source);
  if (span == nullptr) return;
  span->CParam = span->NewPairNumber();
  GiveObjectStyle(*span, tag);
  // The name, source and pair number are kept because the end tag does not repeat them and the
  // closing object needs the same values.
  spans_.push_back({qz::qzobjSPANStyle, name, source, span->CParam});
}

void TQZHTMLReader::SpanEnd() {
  if (spans_.empty()) return;
  // The entry is taken off before the tests that may return, so that text being dropped does not
  // leave it on the list.
  const OpenPair open = spans_.back();
  spans_.pop_back();
  if (IgnoreSpan || Option(kIgnoreSpans) || Dropping()) return;
  StartPendingParagraph();
  FlushPendingBlank();
  if (qz::doc::TQZTextObj* span = AddTextObj(open.Type, open.Name, true, true, open.Source)) {
    span->SetPairNumber(open.Pair);
    span->CParam = open.Pair;
  }
}

void TQZHTMLReader::LinkStart(TQZCustomHTMLTag& tag) {
  if (Dropping()) return;
  // A name makes the element a bookmark even if it has an href as well. For a bookmark the title
  // is stored as the source; for a link the title is the name and the address the source.
  const bool bookmark = tag.HasParam("name");
  OpenPair open;
  if (bookmark) {
    open = {qz::qzobjBookmark, TextParam(tag, "name"), TextParam(tag, "title"), 0};
  } else {
    open = {qz::qzobjHyperlink, TextParam(tag, "title"),
            TQZCustomHTMLTag::DecodeReferences(tag.GetParam("href", ""), true), 0};
  }
  StartPendingParagraph();
  FlushPendingBlank();
  qz::doc::TQZTextObj* link = AddTextObj(open.Type, open.Name, true, false, open.Source);
  // If no object was added, nothing is remembered, so no closing object can be made for it.
  if (link == nullptr) return;
  link->CParam = open.Pair = link->NewPairNumber();
  links_.push_back(open);
  GiveObjectStyle(*link, tag);
}

void TQZHTMLReader::LinkEnd() {
  if (links_.empty()) return;
  const OpenPair open = links_.back();
  links_.pop_back();
  if (Dropping()) return;
  StartPendingParagraph();
  FlushPendingBlank();
  if (qz::doc::TQZTextObj* link = AddTextObj(open.Type, open.Name, true, true, open.Source)) {
    link->SetPairNumber(open.Pair);
    link->CParam = open.Pair;
  }
}

// The width and height between the margins of the document's page.
std::int32_t TQZHTMLReader::TextAreaWidth() const {
  const TTextHeader& header = Document()->PageHeader();
  return header.GetPageWidth() - header.GetLeftMargin() - header.GetRightMargin();
}

std::int32_t TQZHTMLReader::TextAreaHeight() const {
  const TTextHeader& header = Document()->PageHeader();
  return header.GetPageHeight() - header.GetTopMargin() - header.GetBottomMargin();
}

void TQZHTMLReader::HorizontalRule(const TQZCustomHTMLTag& tag) {
  pendingBlank_ = false;
  if (Dropping()) return;
  qz::TParagraph* par = CurrentPar();
  if (par != nullptr && par->IsTable() && !tableClosed_) return;
  // Between the cells of a row there is no place for a paragraph, so the rule becomes a border of
  // the row.
  if (par != nullptr && par->IsRow()) {
    par->OrAttr(qz::attr::BorderFlags, 2);
    return;
  }
  // In a cell with text the rule goes below it, inside the cell: a paragraph beside the cell
  // would become a cell of its own.
  if (par != nullptr && par->IsCell() && !par->IsEmpty())
    par = NewChildParagraph(100);
  else if (par == nullptr || par->IsTable() || par->ParType != qz::ptDiv || !par->IsEmpty())
    par = NewParagraph(100);
  if (par == nullptr) return;
  par->DelAttr(qz::attr::Alignment);
  qz::doc::TQZTextObj* rule = AddTextObj(qz::qzobjHorizontalLine, "", false, false, "");
  if (rule == nullptr) return;
  const AnsiString width = tag.GetParam("width", "");
  if (width.find('%') != AnsiString::npos) {
    // A percentage refers to the width between the margins, not to the sheet. Zero or an
    // unreadable number leaves the object's width as it was.
    const std::int32_t percent = LeadingInt(tag, "width", 0);
    if (percent > 0) rule->Width = PercentOf(TextAreaWidth(), percent);
  } else if (!width.empty()) {
    rule->Width = PixelsToTwips(tag.GetIntParam("width", 0));
  }
  if (tag.HasParam("size"))
    rule->Height = ClampTwips(std::int64_t{tag.GetIntParam("size", 1)} * 20);
  else
    rule->Height = PixelsToTwips(tag.GetIntParam("height", 0));
  freshParagraph_ = false;
  lastClosed_ = nullptr;
}

void TQZHTMLReader::Charset(const TQZCustomHTMLTag& tag) {
  // In "text/html; charset=windows-1251" the word is found at 11, and the 7 letters, the "=" and
  // blanks are passed over, leaving "windows-1251" and the code page 1251. The change applies from
  // the next character, since ReadChar and TextChar look at the setting each time.
  const AnsiString content = qz::LowerCaseAscii(tag.GetParam("content", ""));
  std::size_t at = content.find("charset");
  if (at == AnsiString::npos) return;
  at += 7;
  while (at < content.size() && (content[at] == '=' || qz::IsBlank(content[at]))) ++at;
  const std::string_view rest = std::string_view(content).substr(at);
  if (rest == "utf8" || rest == "utf-8") {
    utf8_ = true;
    return;
  }
  if (const std::int32_t codePage = CharsetCodePage(rest); codePage != 0) CodePage = codePage;
}

void TQZHTMLReader::ParagraphStart(TQZCustomHTMLTag& tag) {
  ClearWritingAttrs();
  paragraphPending_ = false;
  qz::TParagraph* par = CurrentPar();
  // A list item's first "p" is the item's text: it keeps the item's indent and numbering.
  if (tag.NameIs("p") && par != nullptr && par->ParType == qz::ptLi && par->IsEmpty()) {
    ApplyTagAttributes(tag, nullptr, false);
    freshParagraph_ = pendingBlank_ = cellStart_ = false;
    atLineStart_ = true;
    return;
  }
  const bool inCell = par != nullptr && par->IsCell();
  // A cell just opened takes the paragraph itself; what the cell tag gave it stays where the
  // paragraph gives nothing else.
  std::unique_ptr<qz::TQZTextStyle> cellAttrs;
  if (inCell) {
    // The cell itself serves as the paragraph only directly after its tag and while it is empty;
    // later paragraphs become its children.
    if (!cellStart_ || !par->IsEmpty()) {
      par = NewChildParagraph(100);
    } else {
      // The attributes are cleared below, so what the cell tag set is saved first and merged back
      // once the paragraph has its own.
      cellAttrs = std::make_unique<qz::TQZTextStyle>(Props());
      cellAttrs->Assign(par);
    }
  } else if (par == nullptr || par->IsTable() || !freshParagraph_) {
    par = NewParagraph(100);
  }
  if (par == nullptr) return;
  par->ClearAttrsAndTabs();
  cellStart_ = false;
  par->SetTagName(tag.LowerName());
  ClearWritingAttrs();
  ApplyClassStyle(par, tag);
  ApplyTagAttributes(tag, nullptr, false);
  if (cellAttrs) par->MergeAttrs(cellAttrs.get(), false);
  if (!tables_.empty() && tables_.back().Border && par->ParentCell() != nullptr)
    par->SetAttr(qz::attr::BorderFlags, 15);
  if (tag.NameIs("li")) {
    // Both kinds of list count for the indent, so a "ul" inside an "ol" puts its items at 720. The
    // negative first-line indent moves the start of the item back by one level.
    par->SetAttr(qz::attr::IndentLeft, (olDepth_ + ulDepth_) * kListIndent);
    par->SetAttr(qz::attr::IndentFirst, -kListIndent);
    if (!lists_.empty()) {
      // The sign tells the kinds apart: ListStart stores ordered styles as negative numbers. The
      // absolute value is the style, and ordered items also get their depth as number level.
      par->SetAttr(qz::attr::NumberStyle, std::abs(lists_.back()));
      if (lists_.back() < 0) par->SetAttr(qz::attr::NumberLevel, olDepth_);
    }
  }
  freshParagraph_ = pendingBlank_ = false;
  atLineStart_ = true;
}

void TQZHTMLReader::ParagraphEnd() {
  qz::TParagraph* par = CurrentPar();
  if (par == nullptr || par->IsTable() || par->IsRow()) return;
  // The next paragraph is made now and marked fresh, so a following start tag reuses it. In
  // "<li><p>x</p></li>" the "</p>" makes the new paragraph, and the "</li>" finds it fresh and
  // adds none. An empty "<p></p>" still counts, as ParagraphStart cleared the flag.
  if (!freshParagraph_) {
    if (!tables_.empty() && par->IsCell())
      NewChildParagraph(100);
    else
      lastClosed_ = NewParagraph(100);
  }
  freshParagraph_ = true;
  pendingBlank_ = false;
  atLineStart_ = true;
}

void TQZHTMLReader::DivStart(TQZCustomHTMLTag& tag) {
  divStyles_.push_back(std::make_unique<qz::TQZTextStyle>(Props()));
  qz::TQZTextStyle* style = divStyles_.back().get();
  qz::TParagraph* par = CurrentPar();
  // An empty cell or fresh paragraph is taken by the div directly. Otherwise the paragraph waits
  // until text comes: after some text, two nested divs both set the same flag, and a single
  // paragraph is made, with the inner style.
  const bool reusable = par != nullptr && par->IsEmpty() && !par->IsTable() && !par->IsRow() &&
                        (par->IsCell() || freshParagraph_);
  if (!reusable) paragraphPending_ = true;
  freshParagraph_ = false;
  ApplyClassStyle(style, tag);
  // An empty paragraph with nothing before it and no style yet takes over the div's class style at
  // once.
  if (par != nullptr && par->PrevSibling == nullptr && par->CharCount == 0 && par->GetStyleID() == 0) {
    par->SetStyleID(style->GetStyleID());
    par->AssignAttrRange(style, 0, 255);
  }
  ApplyTagAttributes(tag, style, false);
  par = CurrentPar();
  if (par == nullptr) return;
  if (tag.NameIs("center")) {
    par->SetAttr(qz::attr::Alignment, 1);
  } else if (par->IsCell() && tag.HasParam("align")) {
    const AnsiString align = tag.GetParam("align", "");
    static constexpr const char* kWords[] = {"left", "center", "right", "justify"};
    for (int i = 0; i < 4; ++i)
      if (qz::SameTextAscii(align, kWords[i])) par->SetAttr(qz::attr::Alignment, i);
  }
}

void TQZHTMLReader::ListStart(TQZCustomHTMLTag& tag) {
  qz::TParagraph* par = CurrentPar();
  if (par != nullptr && par->CharCount > 0) {
    if (par->IsCell())
      NewChildParagraph(100);
    else
      NewParagraph(100);
    // The first item can then take this paragraph over instead of leaving it empty above the list.
    freshParagraph_ = true;
  }
  qz::TQZRTFNumberStyleCollection& numbering = Props()->NumberStyles();
  if (tag.NameIs("ul")) {
    ++ulDepth_;
    const char16_t bullet = qz::QZGlobals().DefaultBulletChar;
    lists_.push_back(numbering.FindOrAddNumberStyle(qz::qz_bullet, std::u16string_view(&bullet, 1), u"",
                                                    qz::QZGlobals().DefaultBulletFont, 0, 0, false, kListIndent, 0));
    return;
  }
  // Plain digits are the default. The type's case matters, as "A" and "a" ask for different
  // numberings, and only its first letter is looked at.
  qz::TQZNumberStyle kind = qz::qz_1;
  const AnsiString type = tag.GetParam("type", "");
  if (!type.empty()) {
    switch (type[0]) {
      case 'A': kind = qz::qz_lg_a; break;
      case 'I': kind = qz::qz_lg_i; break;
      case 'a': kind = qz::qz_a; break;
      case 'i': kind = qz::qz_i; break;
      default: break;
    }
  }
  ++olDepth_;
  // Stored negative to mark an ordered list for ParagraphStart.
  lists_.push_back(-numbering.FindOrAddNumberStyle(kind, u"", u")", "", 0, 0, false, kListIndent, 0));
}

void TQZHTMLReader::FontStart(TQZCustomHTMLTag& tag) {
  qz::TQZAttrRecord record;
  // The complete record is saved before anything changes, so FontEnd brings back the exact state,
  // including styles switched on or off inside the element.
  StoredAttr().GetAttrRecord(record);
  fontStack_.push_back(record);
  FlushPendingBlank();
  if (tag.HasParam("class")) {
    if (qz::TQZTextStyle* style = Props()->Styles().FindStyle(TextParam(tag, "class"), {}, qz::kQZAllUsers))
      StoredAttr().AssignStyle(style);
  }
  // The rule works on a record, so the attributes are taken out, changed and put back. It follows
  // the class, which it may override, and precedes the plain attributes, which may override it.
  if (tagRule_) {
    StoredAttr().GetAttrRecord(record);
    tagRule_->ApplyToCharAttr(*Props(), record);
    StoredAttr().SetAttrRecord(record);
  }
  if (tag.HasParam("size")) {
    const AnsiString size = tag.GetParam("size", "");
    const std::size_t pt = qz::LowerCaseAscii(size).find("pt");
    if (pt != AnsiString::npos) {
      // Reads the digits before "pt", stopping at the first other character, so "12.5pt" gives 12.
      // The bound ends the loop before the number can overflow, and a result of zero changes
      // nothing.
      std::int32_t points = 0;
      for (std::size_t i = 0; i < pt && size[i] >= '0' && size[i] <= '9' && points < 100000; ++i)
        points = points * 10 + (size[i] - '0');
      if (points > 0) StoredAttr().SetFontSize(points);
    } else {
      static constexpr int kSizes[] = {8, 10, 12, 14, 18, 24, 36};
      // A bare number from 1 to 7 picks from the table, so 3 gives 12 points. Values outside that
      // range keep the current size.
      const std::int32_t index = tag.GetIntParam("size", 0);
      if (index >= 1 && index <= 7) StoredAttr().SetFontSize(kSizes[index - 1]);
    }
  }
  // A colour text that names nothing leaves the colour as it was.
  try {
    if (tag.HasParam("color")) StoredAttr().SetColorText(tag.GetParam("color", ""));
  } catch (const pw::Exception&) {
  }
  try {
    if (tag.HasParam("bgcolor")) StoredAttr().SetBGColorText(tag.GetParam("bgcolor", ""));
  } catch (const pw::Exception&) {
  }
  if (tag.HasParam("face")) StoredAttr().SetFontName(TextParam(tag, "face"));
}

void TQZHTMLReader::FontEnd() {
  // With no saved record there is nothing to go back to, so the writing attributes are cleared.
  if (fontStack_.empty()) {
    ClearWritingAttrs();
    return;
  }
  StoredAttr().SetAttrRecord(fontStack_.back());
  fontStack_.pop_back();
}

}  // namespace qz::fmt
