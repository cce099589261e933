// Page setup of a document, in twips: the page header TTextHeader (page size, orientation,
// margins, header and footer distances and default tab stop, with the defaults it resets to) and
// the section properties TQZRTFSectionProps that override groups of those values per section and
// ask the header for the rest. Each object keeps a device-unit copy of its layout for the
// resolution of the document's property store, brought up to date by Changed. Invariants: page
// width and height never exceed 14400000 twips once set; the stored pair (paperw, paperh) is the
// portrait pair and `landscape` exchanges it for the effective width and height.
#ifndef RICHTEXT_MODEL_PAGE_SETUP_H
#define RICHTEXT_MODEL_PAGE_SETUP_H

#include <cstdint>
#include <string_view>

#include "platform/core/ansi_string.h"

namespace qz {

using pw::AnsiString;

class TQZRTFDataCollection;
class TQZObject;
class TTextHeader;

// Paper chosen by name; the ordinal indexes QZPageDefs.
enum TQZPageSettings : std::uint8_t {
  qz_Custom, qz_Letter, qz_Legal, qz_Executive, qz_DinA1, qz_DinA2, qz_DinA3, qz_DinA4, qz_DinA5,
  qz_DinA6,
};
constexpr int kQZPageSizeCount = 10;

struct TQZPageDef {
  std::int32_t PaperNumber;  // the printer's paper number; -1 = none
  bool Metric;               // sizes in centimetres, else inches
  float Width;
  float Height;
  const char* Name;
};
extern const TQZPageDef QZPageDefs[kQZPageSizeCount];
// The size of a row in twips.
void GetPageDefTwips(TQZPageSettings size, std::int32_t& width, std::int32_t& height);

enum TQZUnit : std::uint8_t { UnitCm, UnitIn, UnitPt, UnitPix };

// The groups of values a section defines itself (its defined set).
enum TQZSectionGroup : std::uint8_t {
  qzsgPageSize = 0x01,         // paperw, paperh, landscape
  qzsgMargins = 0x02,          // the four margins, header and footer distances
  qzsgTabstop = 0x04,
  qzsgMarginMirror = 0x08,
  qzsgPageNumbering = 0x10,
  qzsgSelectNewHeader = 0x20,  // the section has a header and footer of its own
  qzsgResetOutline = 0x40,     // outline numbering starts again
  qzsgResetPageNumber = 0x80,  // page numbering starts again
};

// The page geometry, in twips or, in the device copy, in device units.
struct TQZPageLayout {
  std::int32_t paperw = 0;   // the stored (portrait) pair
  std::int32_t paperh = 0;
  std::int32_t margl = 0;
  std::int32_t margr = 0;
  std::int32_t margt = 0;
  std::int32_t margb = 0;
  std::uint32_t deftabstop = 0;
  std::int32_t marg_header = 0;
  std::int32_t marg_footer = 0;
  std::uint8_t landscape = 0;         // 1: effective width is paperh, height paperw
  std::uint8_t titlepg = 0;           // the first page has its own header and footer
  std::uint8_t spare = 0;             // copied along, otherwise unused
  std::uint8_t marginmirror = 0;
  std::uint8_t pagenumberingmode = 0;
};

class TQZRTFSectionProps {
 public:
  static constexpr std::int32_t kMaxPageSize = 14400000;  // twips
  static constexpr std::int32_t kMinHeaderDistance = 254;

  explicit TQZRTFSectionProps(TQZRTFDataCollection* document);
  virtual ~TQZRTFSectionProps();
  TQZRTFSectionProps(const TQZRTFSectionProps&) = delete;
  TQZRTFSectionProps& operator=(const TQZRTFSectionProps&) = delete;

  // The layout and the defined set of another section.
  virtual void Assign(const TQZRTFSectionProps& source);
  // Back to the header's values (the header: to its defaults); the defined set empties.
  virtual void Reset();
  void AssignLayout(const TQZRTFSectionProps& source);  // the twips layout, then Changed
  // Exchanges paperw and paperh and flips landscape.
  void SwapOrientation();
  // The device layout and printable size for the store's resolution; asks for a reformat.
  void UpdateDeviceSizes();
  // Marks the change, or only notes it while updates are locked.
  void Changed();
  void BeginUpdate();
  // Whether a change happened inside the bracket; the outermost end runs Changed for it.
  bool EndUpdate();

  std::uint8_t Select() const { return select_; }
  void SetSelect(std::uint8_t select);  // ignored on the header itself
  // The pages of the body that carry this section's id, at the last layout.
  std::int32_t GetSectionPageCount();

  // "name:value;" items of the groups this object defines (all groups without a header).
  AnsiString GetSectionText() const;
  // Reads such items; the defined set becomes the groups read. Device sizes are left alone.
  void SetSectionText(std::string_view text);

  // ---- page properties: the own layout for the header, an object without header and a
  // group in the defined set; the header's otherwise (always for the header proxy).
  std::int32_t GetPageWidth() const;   // effective: landscape exchanges
  std::int32_t GetPageHeight() const;
  void SetPageWidth(std::int32_t twips);
  void SetPageHeight(std::int32_t twips);
  TQZPageSettings GetPageSize() const;
  void SetPageSize(TQZPageSettings size);  // qz_Custom keeps the size
  bool GetLandscape() const;
  void SetLandscape(bool landscape);  // the stored pair stays
  bool GetMarginMirror() const;
  void SetMarginMirror(bool mirror);
  std::int32_t GetLeftMargin() const;
  std::int32_t GetRightMargin() const;
  std::int32_t GetTopMargin() const;
  std::int32_t GetBottomMargin() const;
  std::int32_t GetMarginHeader() const;
  std::int32_t GetMarginFooter() const;
  void SetLeftMargin(std::int32_t twips);
  void SetRightMargin(std::int32_t twips);
  void SetTopMargin(std::int32_t twips);
  void SetBottomMargin(std::int32_t twips);
  void SetMarginHeader(std::int32_t twips);  // no Changed
  void SetMarginFooter(std::int32_t twips);  // no Changed
  std::int32_t GetDefaultTabstop() const;
  void SetDefaultTabstop(std::int32_t twips);
  std::uint8_t GetPageNumberingMode() const;

  // The same, by their published names.
  std::int32_t PageWidth() const { return GetPageWidth(); }
  std::int32_t PageHeight() const { return GetPageHeight(); }
  std::int32_t LeftMargin() const { return GetLeftMargin(); }
  std::int32_t RightMargin() const { return GetRightMargin(); }
  std::int32_t DefaultTabstop() const { return GetDefaultTabstop(); }

  TQZRTFDataCollection* Document() const { return document_; }
  TTextHeader* Header() const { return header_; }
  bool IsHeader() const;
  bool HeaderProxy() const { return headerProxy_; }
  void SetHeaderProxy(bool proxy) { headerProxy_ = proxy; }
  bool IsChanged() const { return changed_; }
  void ClearChanged() { changed_ = false; }
  bool UpdatePending() const { return updatePending_; }
  const TQZPageLayout& Layout() const { return layout_; }
  // Readers set it from the text; a load clears it first.
  void SetTitlePage(bool on) { layout_.titlepg = on ? 1 : 0; }
  const TQZPageLayout& DeviceLayout() const { return device_; }
  std::int32_t PrintableWidth() const { return printableWidth_; }
  std::int32_t PrintableHeight() const { return printableHeight_; }

  TQZPageSettings PageSize = qz_Custom;  // of this object's own layout
  std::int32_t PageCount = 0;            // at the last GetSectionPageCount
  std::int32_t SectionId = 0;
  std::uint8_t PageFrame = 0;
  TQZObject* BackgroundObject = nullptr;  // not owned
  std::uint8_t BackgroundMode = 0;

 protected:
  // For the header, which is its own header.
  TQZRTFSectionProps(TQZRTFDataCollection* document, TTextHeader* self);

  TQZPageLayout layout_;  // twips
  std::uint8_t select_ = 0;

 private:
  // The object whose layout a property of the group uses.
  const TQZRTFSectionProps& Source(std::uint8_t group) const;
  TQZRTFSectionProps& Target(std::uint8_t group);
  void SetMargin(std::int32_t TQZPageLayout::*field, std::int32_t twips);  // then Changed

  TQZRTFDataCollection* document_;  // not owned
  TTextHeader* header_;             // the document's header; the header itself for it
  std::int32_t updateCount_ = 0;
  bool updatePending_ = false;
  bool headerProxy_ = false;
  bool changed_ = false;
  std::int32_t printableWidth_ = 0;   // device units
  std::int32_t printableHeight_ = 0;
  TQZPageLayout device_;
};

// The page header of a document: its page setup and the defaults Reset restores.
class TTextHeader : public TQZRTFSectionProps {
 public:
  static constexpr std::int32_t kDefaultPageWidth = 12240;   // 8.5 inches
  static constexpr std::int32_t kDefaultPageHeight = 15840;  // 11 inches
  static constexpr std::int32_t kDefaultSideMargin = 1880;
  static constexpr std::int32_t kDefaultTopMargin = 1440;
  static constexpr std::int32_t kDefaultHeaderDistance = 720;
  static constexpr std::int32_t kDefaultTabstop = 720;

  explicit TTextHeader(TQZRTFDataCollection* document = nullptr);

  // From another header: layout, defaults, tab stop and PrintHeaderFooterInPageMargins.
  void Assign(const TQZRTFSectionProps& source) override;
  void Reset() override;
  void SetDefaultPageSize(TQZPageSettings size);  // no reset

  std::int32_t DefaultPageWidth = kDefaultPageWidth;
  std::int32_t DefaultPageHeight = kDefaultPageHeight;
  std::int32_t DefaultTopMargin = kDefaultTopMargin;
  std::int32_t DefaultBottomMargin = kDefaultTopMargin;
  std::int32_t DefaultRightMargin = kDefaultSideMargin;
  std::int32_t DefaultLeftMargin = kDefaultSideMargin;
  bool DefaultLandscape = false;
  std::int32_t DefaultMarginHeader = kDefaultHeaderDistance;
  std::int32_t DefaultMarginFooter = kDefaultHeaderDistance;
  TQZPageSettings DefaultPageSize = qz_Custom;
  TQZUnit UsedUnit = UnitCm;
  char DecimalTabChar = '\0';
  bool PrintHeaderFooterInPageMargins = true;

 private:
  friend class TQZRTFSectionProps;
  void ResetToDefaults();  // the twips layout from the defaults
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_PAGE_SETUP_H
