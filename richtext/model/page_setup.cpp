// The page header and the section properties: which object a page property reads and writes,
// the reset to the header's values or to the defaults, the update bracket, the device-unit copy
// and the section text. Sizes read from a section text are held to 0..kMaxPageSize, the range
// the setters keep, so that no stored document can hand the layout a negative or absurd page.
//
//   Changed:     update count 0 -> changed mark, device sizes, reformat request
//                update count > 0 -> update pending only; the outermost EndUpdate runs Changed
#include "richtext/model/page_setup.h"

#include <algorithm>
#include <utility>

#include "platform/core/mul_div.h"
#include "richtext/model/document_services.h"
#include "richtext/model/property_store.h"
#include "richtext/model/string_builder.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/units.h"

namespace qz {
namespace {

constexpr int kSectionTextCapacity = 500;
// GetSectionText and SetSectionText both pass this code page to their builder, so a text is read
// back under the code page it was written with.
constexpr std::uint32_t kSectionTextCodePage = 1252;

// Brings a size read from text into range: -5 becomes 0 and 20000000 becomes 14400000, while 12240
// passes unchanged.
std::int32_t ClampSize(std::int32_t twips) {
  return std::clamp(twips, std::int32_t{0}, TQZRTFSectionProps::kMaxPageSize);
}

}  // namespace

// The row order must follow TQZPageSettings, because the enum value is used directly as the index.
// A new paper size needs its enum value, its row and kQZPageSizeCount changed together.
const TQZPageDef QZPageDefs[kQZPageSizeCount] = {
    {-1, true, 21.0f, 29.0f, "Custom"},
    {1, false, 8.5f, 11.0f, "Letter 8 1/2 x 11 in"},
    {5, false, 8.5f, 14.0f, "Legal 8 1/2 x 14 in"},
    {7, false, 7.25f, 10.5f, "Executive 7.25 x 10.5 in"},
    {-1, true, 59.4f, 84.0f, "DIN A1 594 x 840 mm"},
    {-1, true, 42.0f, 59.4f, "DIN A2 420 x 594 mm"},
    {8, true, 29.7f, 42.0f, "DIN A3 297 x 420 mm"},
    {9, true, 21.0f, 29.7f, "DIN A4 210 x 297 mm"},
    {11, true, 14.8f, 21.0f, "DIN A5 148 x 210 mm"},
    {70, true, 10.5f, 14.8f, "DIN A6 105 x 148 mm"},
};

// Converts by the row's own unit. Letter is an inch row, so 8.5 x 11 gives 12240 x 15840 twips;
// the DIN rows go through the centimetre conversion.
void GetPageDefTwips(TQZPageSettings size, std::int32_t& width, std::int32_t& height) {
  // A value past the table falls back to the Custom row instead of reading beyond the array.
  const TQZPageDef& row = QZPageDefs[size < kQZPageSizeCount ? size : qz_Custom];
  const auto twips = [&row](float value) {
    return row.Metric ? CmToTwips(value) : InchToTwips(value);
  };
  width = twips(row.Width);
  height = twips(row.Height);
}

// ---------------------------------------------------------------- TQZRTFSectionProps

TQZRTFSectionProps::TQZRTFSectionProps(TQZRTFDataCollection* document)
    : document_(document), header_(document != nullptr ? document->Header : nullptr) {}

// The header passes itself as `self`, so header_ points back at the object being built. IsHeader
// relies on exactly that identity. Only the address is stored here, as the TTextHeader part is not
// constructed yet.
TQZRTFSectionProps::TQZRTFSectionProps(TQZRTFDataCollection* document, TTextHeader* self)
    : document_(document), header_(self) {}

TQZRTFSectionProps::~TQZRTFSectionProps() = default;

bool TQZRTFSectionProps::IsHeader() const { return header_ == this; }

// Decides for each group whose layout counts. An object without a header, and the header itself,
// use their own. A section uses its own only if the group's bit is in select_; otherwise the
// header answers. With select_ = 0x02, margins come from the section and the page size from the
// header.
const TQZRTFSectionProps& TQZRTFSectionProps::Source(std::uint8_t group) const {
  if (header_ == nullptr || IsHeader()) return *this;
  // The proxy flag is tested first, so a proxy goes to the header even for groups present in its
  // defined set.
  if (headerProxy_ || (select_ & group) == 0) return *header_;
  return *this;
}

// Setters write where the getters read. Setting a value of a group the section does not define
// therefore changes the header, and with it every section that inherits the group. To give a
// section its own value, put the group in its set with SetSelect first.
TQZRTFSectionProps& TQZRTFSectionProps::Target(std::uint8_t group) {
  return const_cast<TQZRTFSectionProps&>(Source(group));
}

void TQZRTFSectionProps::Assign(const TQZRTFSectionProps& source) {
  if (&source == this) return;
  AssignLayout(source);
  select_ = source.select_;
}

// Copies the source's stored layout, not its effective values: groups the source takes from its
// header arrive as whatever its own layout_ holds. PageSize, PageFrame and the defined set are not
// part of the layout and stay as they are.
void TQZRTFSectionProps::AssignLayout(const TQZRTFSectionProps& source) {
  layout_ = source.layout_;
  Changed();
}

void TQZRTFSectionProps::Reset() {
  PageFrame = 0;
  if (IsHeader()) {
    header_->ResetToDefaults();
  } else {
    // With an empty set the section reads everything from the header. The copies below still
    // matter: they are the starting values once a group is added to the set again.
    select_ = 0;
    if (header_ != nullptr) {
      const TQZRTFSectionProps& h = *header_;
      // The header reports its effective size, already exchanged when it is turned: this
      // section takes that size upright rather than turning it a second time.
      layout_.paperw = h.GetPageWidth();
      layout_.paperh = h.GetPageHeight();
      layout_.margl = h.GetLeftMargin();
      layout_.margr = h.GetRightMargin();
      layout_.margt = h.GetTopMargin();
      layout_.margb = h.GetBottomMargin();
      layout_.marg_header = h.GetMarginHeader();
      layout_.marg_footer = h.GetMarginFooter();
      layout_.deftabstop = static_cast<std::uint32_t>(h.GetDefaultTabstop());
      layout_.landscape = 0;
      layout_.marginmirror = h.GetMarginMirror() ? 1 : 0;
    }
  }
  // Turns a landscape layout into an upright one of the same effective size: 12240 x 15840 with
  // landscape 1 becomes 15840 x 12240 with landscape 0, 15840 wide either way. For the header this
  // is how DefaultLandscape takes effect.
  if (layout_.landscape != 0) SwapOrientation();
  if (document_ != nullptr && document_->Props != nullptr) {
    // Called directly because Changed would put the device sizes off while an update bracket is
    // open, as it is during the header's own Reset.
    UpdateDeviceSizes();
    Changed();
  }
}

// Exchanging the pair and flipping the flag cancel each other out for GetPageWidth and
// GetPageHeight, so the effective size stays. SetLandscape is the call that really turns the page.
// The changed mark is not set here and an open bracket does not delay the work.
void TQZRTFSectionProps::SwapOrientation() {
  std::swap(layout_.paperw, layout_.paperh);
  layout_.landscape = layout_.landscape != 0 ? 0 : 1;
  UpdateDeviceSizes();
}

// Needs the document's property store for the resolution; without one the device copy keeps its
// old values. At 600 dots per inch a 12240 twips wide upright page with side margins of 1880 gives
// 5100 - 783 - 783 = 3534 printable units. The tab stop and the flags are not carried into
// device_.
void TQZRTFSectionProps::UpdateDeviceSizes() {
  if (document_ == nullptr || document_->Props == nullptr) return;
  const TQZRTFProps& props = *document_->Props;
  int h = props.XResolution, v = props.YResolution;
  // With landscape set, paperw is the effective height of the page, so it is scaled by the
  // vertical resolution and paperh by the horizontal one.
  if (layout_.landscape != 0) std::swap(h, v);
  // The minimum is written back to the twips layout, not just to the device copy: a stored
  // distance of 100 becomes 254, and the getters and the section text show 254 from then on.
  layout_.marg_header = std::max(layout_.marg_header, kMinHeaderDistance);
  layout_.marg_footer = std::max(layout_.marg_footer, kMinHeaderDistance);
  device_.paperw = pw::MulDiv(layout_.paperw, h, kTwipsPerInch);
  device_.paperh = pw::MulDiv(layout_.paperh, v, kTwipsPerInch);
  device_.margl = pw::MulDiv(layout_.margl, h, kTwipsPerInch);
  device_.margr = pw::MulDiv(layout_.margr, h, kTwipsPerInch);
  device_.margt = pw::MulDiv(layout_.margt, v, kTwipsPerInch);
  device_.margb = pw::MulDiv(layout_.margb, v, kTwipsPerInch);
  device_.marg_header = pw::MulDiv(layout_.marg_header, v, kTwipsPerInch);
  device_.marg_footer = pw::MulDiv(layout_.marg_footer, v, kTwipsPerInch);
  // Built from the already rounded device values, so that page, margins and printable area add up
  // exactly in device units.
  printableWidth_ = device_.paperw - device_.margl - device_.margr;
  printableHeight_ = device_.paperh - device_.margt - device_.margb;
  document_->RequestReformat(false);
}

// Every setter that affects the layout ends here. Outside a bracket it recalculates at once, and
// UpdateDeviceSizes also asks the document for a reformat; changed_ then stays set until
// ClearChanged.
void TQZRTFSectionProps::Changed() {
  if (updateCount_ > 0) {
    updatePending_ = true;
    return;
  }
  changed_ = true;
  UpdateDeviceSizes();
}

void TQZRTFSectionProps::BeginUpdate() {
  // Only the outermost bracket starts clean. Clearing the flag in an inner one would lose a change
  // already noted by the outer.
  if (updateCount_ == 0) updatePending_ = false;
  ++updateCount_;
}

// Must pair with BeginUpdate. With two nested brackets and one setter call inside, the inner end
// lowers the count to 1 and Changed notes the change again; the outer end reaches 0 and
// recalculates once. An inner end also returns true for a change made earlier in the outer
// bracket.
bool TQZRTFSectionProps::EndUpdate() {
  const bool pending = updatePending_;
  if (updateCount_ > 0) --updateCount_;
  // Inside an outer bracket Changed only notes the change again.
  if (pending) Changed();
  return pending;
}

// Changes only which object answers for a group. No value is copied and Changed is not called, so
// a group added here shows what layout_ already holds.
void TQZRTFSectionProps::SetSelect(std::uint8_t select) {
  if (!IsHeader()) select_ = select;
}

std::int32_t TQZRTFSectionProps::GetSectionPageCount() {
  TQZRTFDataBlock* body = document_ != nullptr ? document_->FindBlock(0, 0, 0, "*") : nullptr;
  if (body == nullptr) {
    PageCount = 0;
    return 0;
  }
  // Without a page list the last known PageCount is kept and returned; a missing body block, by
  // contrast, sets it to 0.
  if (const TQZVirtPageList* pages = body->VirtPages) {
    std::int32_t count = 0;
    for (int i = 0; i < pages->Count(); ++i) {
      const TQZVirtPage* page = pages->GetItem(i);
      if (page != nullptr && page->SectionId == SectionId) ++count;
    }
    PageCount = count;
  }
  return PageCount;
}

// ---------------------------------------------------------------- section text

AnsiString TQZRTFSectionProps::GetSectionText() const {
  TQZStringBuilder text(kSectionTextCapacity, kSectionTextCodePage);
  // Leaving out inherited groups keeps them inherited when the text is read back, since the reader
  // builds the defined set from the items it finds.
  const auto defines = [this](std::uint8_t group) {
    return header_ == nullptr || (select_ & group) != 0;
  };
  if (defines(qzsgPageSize)) {
    // The stored pair goes out with its flag, not the effective size, so reading restores the same
    // state: "landscape:1;paperw:12240;paperh:15840;" is a page 15840 wide.
    text.AddNameValue("landscape", layout_.landscape != 0 ? 1 : 0);
    text.AddNameValue("paperw", layout_.paperw);
    text.AddNameValue("paperh", layout_.paperh);
  }
  if (defines(qzsgMargins)) {
    text.AddNameValue("margr", layout_.margr);
    text.AddNameValue("margl", layout_.margl);
    text.AddNameValue("margt", layout_.margt);
    text.AddNameValue("margb", layout_.margb);
    text.AddNameValue("marg_header", layout_.marg_header);
    text.AddNameValue("marg_footer", layout_.marg_footer);
  }
  if (defines(qzsgTabstop)) text.AddNameValue("deftabstop", static_cast<int>(layout_.deftabstop));
  if (defines(qzsgMarginMirror)) text.AddNameValue("marginmirror", layout_.marginmirror != 0 ? 1 : 0);
  if (defines(qzsgPageNumbering)) text.AddNameValue("pagenumberingmode", layout_.pagenumberingmode);
  // The last three groups have no value in the layout. The item itself carries the bit, and its 1
  // lets the reader tell it from an explicit 0.
  if (defines(qzsgSelectNewHeader)) text.AddNameValue("selectnewhdr", 1);
  if (defines(qzsgResetOutline)) text.AddNameValue("resetoutlnum", 1);
  if (defines(qzsgResetPageNumber)) text.AddNameValue("resetpagnum", 1);
  return text.GetAnsiString();
}

// Layout values that the text does not name keep what they had. Neither Changed nor
// UpdateDeviceSizes runs, so the caller has to bring the device copy up to date afterwards.
void TQZRTFSectionProps::SetSectionText(std::string_view text) {
  struct TSizeItem {
    const char* Name;
    std::int32_t TQZPageLayout::*Field;
    std::uint8_t Group;
  };
  static constexpr TSizeItem kSizes[] = {
      {"paperw", &TQZPageLayout::paperw, qzsgPageSize},
      {"paperh", &TQZPageLayout::paperh, qzsgPageSize},
      {"margr", &TQZPageLayout::margr, qzsgMargins},
      {"margl", &TQZPageLayout::margl, qzsgMargins},
      {"margt", &TQZPageLayout::margt, qzsgMargins},
      {"margb", &TQZPageLayout::margb, qzsgMargins},
      {"marg_header", &TQZPageLayout::marg_header, qzsgMargins},
      {"marg_footer", &TQZPageLayout::marg_footer, qzsgMargins},
  };
  static constexpr std::pair<const char*, std::uint8_t> kFlags[] = {
      {"selectnewhdr", qzsgSelectNewHeader},
      {"resetoutlnum", qzsgResetOutline},
      {"resetpagnum", qzsgResetPageNumber},
  };

  // Cleared before parsing, so a text that yields no items leaves the section inheriting every
  // group.
  select_ = 0;
  TQZStringBuilder items(static_cast<int>(text.size()) + 1, kSectionTextCodePage);
  items.Add(text);
  if (!items.StartItems()) return;
  for (TQZItemKind kind; (kind = items.NextItem()) != qzItemNone;) {
    // Items of another kind are skipped, and an integer item with an unknown name matches nothing
    // below, so foreign items do no more than get passed over.
    if (kind != qzItemInteger) continue;
    const AnsiString& name = items.ItemName();
    const std::int32_t value = items.ItemInteger();
    if (SameTextAscii(name, "landscape")) {
      layout_.landscape = value != 0 ? 1 : 0;
      // One item is enough to define its whole group: a lone "landscape:1;" makes the section use
      // its own paperw and paperh too, as they stand in layout_.
      select_ |= qzsgPageSize;
    } else if (SameTextAscii(name, "deftabstop")) {
      // Clamped while still signed. A stored -1 becomes 0; cast first, it would turn into
      // 4294967295.
      layout_.deftabstop = static_cast<std::uint32_t>(ClampSize(value));
      select_ |= qzsgTabstop;
    } else if (SameTextAscii(name, "marginmirror")) {
      layout_.marginmirror = value != 0 ? 1 : 0;
      select_ |= qzsgMarginMirror;
    } else if (SameTextAscii(name, "pagenumberingmode")) {
      // Keeps the low byte, so 258 is stored as 2.
      layout_.pagenumberingmode = static_cast<std::uint8_t>(value & 0xFF);
      select_ |= qzsgPageNumbering;
    } else {
      for (const TSizeItem& size : kSizes)
        if (SameTextAscii(name, size.Name)) {
          layout_.*size.Field = ClampSize(value);
          select_ |= size.Group;
        }
      for (const auto& [flagName, group] : kFlags)
        if (SameTextAscii(name, flagName)) {
          // The last item for a flag wins: "resetpagnum:1;resetpagnum:0;" leaves the bit clear.
          if (value != 0)
            select_ |= group;
          else
            select_ &= static_cast<std::uint8_t>(~group);
        }
    }
  }
}

// ---------------------------------------------------------------- page properties

std::int32_t TQZRTFSectionProps::GetPageWidth() const {
  // The pair and the flag are taken from one object, so a section's orientation is not mixed with
  // the header's paper.
  const TQZPageLayout& l = Source(qzsgPageSize).layout_;
  return l.landscape != 0 ? l.paperh : l.paperw;
}

std::int32_t TQZRTFSectionProps::GetPageHeight() const {
  const TQZPageLayout& l = Source(qzsgPageSize).layout_;
  return l.landscape != 0 ? l.paperw : l.paperh;
}

// Writes the field that GetPageWidth reads: with landscape set, a width of 15840 goes to paperh.
// Values above 14400000 twips are cut to that limit.
void TQZRTFSectionProps::SetPageWidth(std::int32_t twips) {
  TQZRTFSectionProps& t = Target(qzsgPageSize);
  (t.layout_.landscape != 0 ? t.layout_.paperh : t.layout_.paperw) = std::min(twips, kMaxPageSize);
  t.Changed();
}

void TQZRTFSectionProps::SetPageHeight(std::int32_t twips) {
  TQZRTFSectionProps& t = Target(qzsgPageSize);
  (t.layout_.landscape != 0 ? t.layout_.paperw : t.layout_.paperh) = std::min(twips, kMaxPageSize);
  t.Changed();
}

TQZPageSettings TQZRTFSectionProps::GetPageSize() const { return Source(qzsgPageSize).PageSize; }

// The row's measures become the effective width and height. Each of the two setters runs Changed,
// so wrap the call in BeginUpdate and EndUpdate to recalculate once. Sizes past the table are
// ignored.
void TQZRTFSectionProps::SetPageSize(TQZPageSettings size) {
  if (size >= kQZPageSizeCount) return;
  if (size > qz_Custom) {
    std::int32_t width = 0, height = 0;
    GetPageDefTwips(size, width, height);
    SetPageWidth(width);
    SetPageHeight(height);
  }
  Target(qzsgPageSize).PageSize = size;
}

bool TQZRTFSectionProps::GetLandscape() const {
  return Source(qzsgPageSize).layout_.landscape != 0;
}

// Only the flag changes, so the effective size is exchanged: 12240 x 15840 becomes 15840 x 12240.
// Setting the present orientation again causes no reformat.
void TQZRTFSectionProps::SetLandscape(bool landscape) {
  TQZRTFSectionProps& t = Target(qzsgPageSize);
  if ((t.layout_.landscape != 0) == landscape) return;
  t.layout_.landscape = landscape ? 1 : 0;
  t.Changed();
}

bool TQZRTFSectionProps::GetMarginMirror() const {
  return Source(qzsgMarginMirror).layout_.marginmirror != 0;
}

void TQZRTFSectionProps::SetMarginMirror(bool mirror) {
  TQZRTFSectionProps& t = Target(qzsgMarginMirror);
  t.layout_.marginmirror = mirror ? 1 : 0;
  t.Changed();
}

std::int32_t TQZRTFSectionProps::GetLeftMargin() const { return Source(qzsgMargins).layout_.margl; }
std::int32_t TQZRTFSectionProps::GetRightMargin() const { return Source(qzsgMargins).layout_.margr; }
std::int32_t TQZRTFSectionProps::GetTopMargin() const { return Source(qzsgMargins).layout_.margt; }
std::int32_t TQZRTFSectionProps::GetBottomMargin() const { return Source(qzsgMargins).layout_.margb; }

std::int32_t TQZRTFSectionProps::GetMarginHeader() const {
  return Source(qzsgMargins).layout_.marg_header;
}

std::int32_t TQZRTFSectionProps::GetMarginFooter() const {
  return Source(qzsgMargins).layout_.marg_footer;
}

// The four page margins share this path, so the choice of object and the change note cannot differ
// between them.
void TQZRTFSectionProps::SetMargin(std::int32_t TQZPageLayout::*field, std::int32_t twips) {
  TQZRTFSectionProps& t = Target(qzsgMargins);
  t.layout_.*field = twips;
  t.Changed();
}

void TQZRTFSectionProps::SetLeftMargin(std::int32_t twips) { SetMargin(&TQZPageLayout::margl, twips); }

void TQZRTFSectionProps::SetRightMargin(std::int32_t twips) { SetMargin(&TQZPageLayout::margr, twips); }

void TQZRTFSectionProps::SetTopMargin(std::int32_t twips) { SetMargin(&TQZPageLayout::margt, twips); }

void TQZRTFSectionProps::SetBottomMargin(std::int32_t twips) { SetMargin(&TQZPageLayout::margb, twips); }

// The device copy and the 254 twips minimum follow only with the next UpdateDeviceSizes, so the
// getter can return a smaller value until then.
void TQZRTFSectionProps::SetMarginHeader(std::int32_t twips) {
  Target(qzsgMargins).layout_.marg_header = twips;
}

void TQZRTFSectionProps::SetMarginFooter(std::int32_t twips) {
  Target(qzsgMargins).layout_.marg_footer = twips;
}

std::int32_t TQZRTFSectionProps::GetDefaultTabstop() const {
  return static_cast<std::int32_t>(Source(qzsgTabstop).layout_.deftabstop);
}

void TQZRTFSectionProps::SetDefaultTabstop(std::int32_t twips) {
  TQZRTFSectionProps& t = Target(qzsgTabstop);
  const auto value = static_cast<std::uint32_t>(twips);
  if (t.layout_.deftabstop == value) return;
  t.layout_.deftabstop = value;
  // Without a document the value is stored but no change is marked or noted.
  if (t.document_ != nullptr) t.Changed();
}

std::uint8_t TQZRTFSectionProps::GetPageNumberingMode() const {
  return Source(qzsgPageNumbering).layout_.pagenumberingmode;
}

// ---------------------------------------------------------------- TTextHeader

TTextHeader::TTextHeader(TQZRTFDataCollection* document) : TQZRTFSectionProps(document, this) {
  select_ = 0x1F;
  // The default values are initialised in the class and are therefore ready before this body runs.
  TTextHeader::Reset();
  // ResetToDefaults does not touch the tab stop, so its first value has to be set here; a later
  // Reset keeps the current one.
  layout_.deftabstop = kDefaultTabstop;
}

void TTextHeader::ResetToDefaults() {
  layout_.paperw = DefaultPageWidth;
  layout_.paperh = DefaultPageHeight;
  layout_.margl = DefaultLeftMargin;
  layout_.margr = DefaultRightMargin;
  layout_.margt = DefaultTopMargin;
  layout_.margb = DefaultBottomMargin;
  layout_.marg_header = DefaultMarginHeader;
  layout_.marg_footer = DefaultMarginFooter;
  layout_.landscape = DefaultLandscape ? 1 : 0;
}

// The bracket folds the changes made on the way into one Changed at the end.
void TTextHeader::Reset() {
  BeginUpdate();
  try {
    // The header reads its own layout whatever this set says. The set decides which groups
    // GetSectionText writes for it, and page numbering is not among them after a reset.
    select_ = qzsgPageSize | qzsgMargins | qzsgTabstop | qzsgMarginMirror;
    // Widens the stored default itself so that at least 100 twips remain between the margins: with
    // margins of 1880 each, a default width of 3000 becomes 3860.
    DefaultPageWidth = std::max(DefaultPageWidth, DefaultLeftMargin + DefaultRightMargin + 100);
    DefaultPageHeight = std::max(DefaultPageHeight, DefaultTopMargin + DefaultBottomMargin + 100);
    TQZRTFSectionProps::Reset();
  } catch (...) {
    // Without this the update count would stay raised, and later changes would be noted but not
    // carried out.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Custom records the name and keeps the default measures. The page in use changes only at the next
// Reset.
void TTextHeader::SetDefaultPageSize(TQZPageSettings size) {
  if (size >= kQZPageSizeCount) return;
  if (size > qz_Custom) GetPageDefTwips(size, DefaultPageWidth, DefaultPageHeight);
  DefaultPageSize = size;
}

void TTextHeader::Assign(const TQZRTFSectionProps& source) {
  const auto* other = dynamic_cast<const TTextHeader*>(&source);
  // A plain section has no defaults to offer, so just its layout and defined set are taken.
  // Between two headers the receiving one keeps its own set.
  if (other == nullptr) {
    TQZRTFSectionProps::Assign(source);
    return;
  }
  if (other == this) return;
  AssignLayout(*other);
  DefaultPageWidth = other->DefaultPageWidth;
  DefaultPageHeight = other->DefaultPageHeight;
  DefaultTopMargin = other->DefaultTopMargin;
  DefaultBottomMargin = other->DefaultBottomMargin;
  DefaultRightMargin = other->DefaultRightMargin;
  DefaultLeftMargin = other->DefaultLeftMargin;
  DefaultLandscape = other->DefaultLandscape;
  DefaultMarginHeader = other->DefaultMarginHeader;
  DefaultMarginFooter = other->DefaultMarginFooter;
  DefaultPageSize = other->DefaultPageSize;
  SetDefaultTabstop(other->GetDefaultTabstop());
  PrintHeaderFooterInPageMargins = other->PrintHeaderFooterInPageMargins;
}

}  // namespace qz
