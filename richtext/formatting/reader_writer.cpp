// The reader/writer base: construction on a document, option strings, number maps and the
// objects collected for writing.
#include "richtext/formatting/reader_writer.h"

#include <algorithm>

#include "richtext/document/data_collection.h"
#include "richtext/formatting/html_tag.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/document_services.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz::fmt {

namespace {

constexpr int kDefaultCharset = 1;

// Ties an option text to the member flag it sets, so SetOptions can handle the flags in one loop
// and a new flag option needs only a row in the table below.
struct FlagOption {
  std::string_view text;
  bool TScrivloReaderWriter::*flag;
};

// Matched as substrings of the lower-cased options; the trailing comma is part of the text
// where there is one, so "-nostyles," does not match "-nostylesheet".
constexpr FlagOption kFlagOptions[] = {
    {"-listimages,", &TScrivloReaderWriter::ListImages},
    {"-onlybody,", &TScrivloReaderWriter::OnlyBody},
    {"-nocompression,", &TScrivloReaderWriter::NoCompression},
    {"-writeheaderfooter,", &TScrivloReaderWriter::WriteHeaderFooter},
    {"-inheritparattr,", &TScrivloReaderWriter::InheritParAttr},
    {"-ignorefonts,", &TScrivloReaderWriter::IgnoreFonts},
    {"-clipboardoperation,", &TScrivloReaderWriter::ClipboardOperation},
    {"-ignorefontsize,", &TScrivloReaderWriter::IgnoreFontSize},
    {"-nostyles,", &TScrivloReaderWriter::NoStyles},
    {"-nonumstyles,", &TScrivloReaderWriter::NoNumStyles},
    {"-noimages,", &TScrivloReaderWriter::NoImages},
    {"-basetext,", &TScrivloReaderWriter::BaseText},
    {"-nomergefields,", &TScrivloReaderWriter::NoMergeFields},
    {"-nohyperlinks,", &TScrivloReaderWriter::NoHyperlinks},
    {"-nobookmarks,", &TScrivloReaderWriter::NoBookmarks},
    {"-novariables,", &TScrivloReaderWriter::NoVariables},
    {"-nobinary,", &TScrivloReaderWriter::NoBinary},
    {"-nopageinfo,", &TScrivloReaderWriter::NoPageInfo},
    {"-nopagebreaks,", &TScrivloReaderWriter::NoPageBreaks},
    {"-nodefaultfont,", &TScrivloReaderWriter::NoDefaultFont},
    {"-ignorekeepn,", &TScrivloReaderWriter::IgnoreKeepN},
    {"-ignorecollapsedpar,", &TScrivloReaderWriter::IgnoreCollapsedPar},
    {"-alwaysembed,", &TScrivloReaderWriter::AlwaysEmbed},
    {"-dontaddrtfvariables", &TScrivloReaderWriter::DontAddRTFVariables},
    {"-nostarttags", &TScrivloReaderWriter::NoStartTags},
    {"-noafsprotected", &TScrivloReaderWriter::NoAfsProtected},
    {"-utf8", &TScrivloReaderWriter::UTF8},
    {"-dontnesttable,", &TScrivloReaderWriter::DontNestTable},
};

// Takes a quoted path option ("-imgpath:\"...\"") out of the working text so that no option
// inside the path can match, and answers the path from the original text, case kept (file
// names are case-sensitive here). `found` tells whether the option was there at all.
AnsiString TakePathOption(std::string& lowered, std::string& original, std::string_view key,
                          bool& found) {
  // The position is found in the lowered text but used on both, so the two strings must match
  // character for character in length.
  const std::size_t at = lowered.find(key);
  found = at != std::string::npos;
  if (!found) return {};
  const std::size_t start = at + key.size();
  std::size_t end = lowered.find('"', start);
  // Without a closing quote the path takes everything to the end, and no later option is seen.
  if (end == std::string::npos) end = lowered.size();
  AnsiString path = original.substr(start, end - start);
  // Both texts lose the same range, which keeps their offsets aligned for the next call. From
  // -imgpath:"Pics",-utf8, the path Pics is cut at offsets 10 to 13, leaving -imgpath:"",-utf8, to
  // be matched.
  lowered.erase(start, end - start);
  original.erase(start, end - start);
  return path;
}

}  // namespace

TScrivloReaderWriter::TScrivloReaderWriter(TQZRTFDataCollection* document)
    : document_(document), props_(document != nullptr ? document->Props : nullptr) {
  // The check comes before the two objects below, which are both built on the property store.
  if (document_ == nullptr || props_ == nullptr)
    throw EQZReaderWriterError("We neeed a DataCollection and RTFProperties");
  storedAttr_ = std::make_unique<qz::TQZStoredCharAttrInterface>(props_);
  workStyle_ = std::make_unique<qz::TQZTextStyle>(props_);
  workStyle_->SetFlags(workStyle_->Flags() | 1u);
  const std::uint32_t codePage = qz::CharsetToCodePage(kDefaultCharset);
  // A result of 0 or 1 is replaced by 1252; anything higher is kept.
  CodePage = codePage < 2 ? 1252 : static_cast<std::int32_t>(codePage);
}

TScrivloReaderWriter::~TScrivloReaderWriter() {
  // Letting go of shared helpers here, before the vector is destroyed, keeps its unique_ptrs from
  // deleting objects that someone else frees.
  for (auto& helper : helpers_)
    if (helper && helper->Shared) (void)helper.release();
}

// Calls add up: a flag set by an earlier call stays set unless an option here clears it. The paths
// must be taken out before the flags are matched.
void TScrivloReaderWriter::SetOptions(std::string_view options) {
  const std::size_t dash = options.find('-');
  if (dash == std::string_view::npos) return;
  std::string original(options.substr(dash));
  // The added comma lets the last option match a text that ends in one: "-nostyles" becomes
  // "-nostyles,".
  original += ',';
  std::string lowered = qz::LowerCaseAscii(original);

  bool found = false;
  AnsiString path = TakePathOption(lowered, original, "-imgpath:\"", found);
  if (found) {
    // Cleared even when the quoted path is empty; ImagePath then keeps its former value.
    ImagesBesideOutput = false;
    if (!path.empty()) ImagePath = path;
  }
  path = TakePathOption(lowered, original, "-csspath:\"", found);
  if (found && !path.empty()) CSSPath = path;

  for (const FlagOption& option : kFlagOptions)
    if (lowered.find(option.text) != std::string::npos) this->*option.flag = true;
  // Runs after the loop, so this option wins over "-nonumstyles," whichever comes first in the
  // string.
  if (lowered.find("-usenumstyles,") != std::string::npos) NoNumStyles = false;

  const std::size_t codePageAt = lowered.find("-codepage");
  if (codePageAt != std::string::npos) {
    // Digits are read directly behind the nine characters of the option name: "-codepage1252,"
    // builds 1, 12, 125, 1252 and stops at the comma.
    std::int32_t value = 0;
    // Five digits hold every code page; longer numbers are no code page and stop there.
    for (std::size_t i = codePageAt + 9; i < lowered.size() && i < codePageAt + 9 + 5; ++i) {
      const char ch = lowered[i];
      if (ch < '0' || ch > '9') break;
      value = value * 10 + (ch - '0');
    }
    CodePage = value;
    CodePageGiven = true;
  }
}

// Duplicates are not checked. A second pair for the same old number is stored but has no effect,
// as MapNumber stops at the first.
void TScrivloReaderWriter::AddNumMap(std::int32_t oldNumber, std::int32_t newNumber) {
  auto map = std::make_unique<TQZCustomIONumMap>();
  map->OldNumber = oldNumber;
  map->NewNumber = newNumber;
  numMaps_.push_back(std::move(map));
}

// Maps one step only: with 1 to 2 and 2 to 3 added, 1 gives 2, not 3.
std::int32_t TScrivloReaderWriter::MapNumber(std::int32_t number) const {
  for (const auto& map : numMaps_)
    if (map->OldNumber == number) return map->NewNumber;
  return number;
}

// Keeps a bare pointer, so the object must outlive its use through GetObject. An object collected
// twice is listed twice.
void TScrivloReaderWriter::CollectObject(const qz::TQZTextObj* textObj) {
  if (textObj == nullptr) return;
  if (qz::TQZObject* object = textObj->GetObjRef()) objects_.push_back(object);
}

qz::TQZObject* TScrivloReaderWriter::GetObject(int index) const {
  // The range is tested while the index is still signed; a negative one would turn into a huge
  // position in the cast.
  if (index < 0 || index >= GetObjectCount()) return nullptr;
  return objects_[static_cast<std::size_t>(index)];
}

// Takes ownership, but Shared is read only in the destructor, so it may still be changed until
// then. A null helper is tolerated there.
void TScrivloReaderWriter::AddHelper(std::unique_ptr<TQZReaderWriterHelper> helper) {
  helpers_.push_back(std::move(helper));
}

}  // namespace qz::fmt
