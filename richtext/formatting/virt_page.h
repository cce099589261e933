// TQZVirtPage: one formatted page of a data block. It holds the page geometry in twips and in
// layout pixels, the text areas (one, or a grid of label cells), the line records the reformat
// lays out, the header/footer/footnote placements, the images placed on the page and the hover
// rectangles the painter registers. Nothing here is stored in a file: every reformat rebuilds it.
// Positions are pixels from the page's top-left corner at the page's own resolutions; twips
// become pixels with MulDiv(value, resolution, 1440). Out-of-range indexes answer false or
// nothing; no operation raises on them.
#ifndef RICHTEXT_FORMATTING_VIRT_PAGE_H
#define RICHTEXT_FORMATTING_VIRT_PAGE_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "richtext/model/document_services.h"

namespace pw {
class TCanvas;
class TObject;
}  // namespace pw

namespace qz::doc {
class TQZRTFDataCollection;
class TQZTextObj;
}  // namespace qz::doc

namespace qz::fmt {

// A measure cut to the 0..65535 range of the layout's 16-bit fields.
inline int Clamp16(int value) { return std::clamp(value, 0, 65535); }

// Line flags this layer and its readers use; the reformat sets further bits.
constexpr std::int32_t kLineFrame = 0x2;            // box of a table, row, cell or frame
constexpr std::int32_t kLineCountsAsText = 0x10;    // a frame line that counts as text
constexpr std::int32_t kLineRowContinues = 0x10000;
constexpr std::int32_t kLineSkipped = 0x40000;      // ignored by every search
constexpr std::int32_t kLineRowContinuation = 0x100000;

// Flags of a page image.
constexpr std::uint8_t kImageBehindText = 1;
constexpr std::uint8_t kImageTextLeft = 2;
constexpr std::uint8_t kImageTextRight = 4;
constexpr std::uint8_t kImageTextBoth = 6;
constexpr std::uint8_t kImageNoTextBeside = 16;
constexpr std::uint8_t kImagePlaced = 0x20;

// Codes of FindTableGrip.
constexpr int kGripCellLeft = 2049;
constexpr int kGripCellRight = 2050;
constexpr int kGripCellBetween = 2;
constexpr int kGripCellCorner = 16;
constexpr int kGripRowBottom = 8;
constexpr int kGripLastRow = 0x800;
constexpr int kGripTableTop = 2052;

struct TQZVirtPageLineInfo {
  TParagraph* Par = nullptr;    // none for a line without text
  std::int32_t Flags = 0;
  std::int32_t Y = 0;
  std::int32_t Reserved = 0;    // the reformat's
  std::uint16_t LineNumber = 0; // index in the paragraph's own line list
  std::uint16_t X = 0;
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint16_t Extra[4] = {0, 0, 0, 0};  // the reformat's and the line painter's

  int Bottom() const { return Y + Height; }
  int Right() const { return X + Width; }
  bool IsFrame() const { return (Flags & kLineFrame) != 0; }
  bool IsSkipped() const { return (Flags & kLineSkipped) != 0; }
};

// A placement of a header, footer or footnote block on a page.
struct TQZSpecialTextInfo {
  qz::TQZRTFDataBlock* Block = nullptr;
  std::int16_t Reserved = 0;
  std::int32_t XOffset = 0;    // the shift of a mirrored header or footer
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t Y = 0;
  std::int16_t PaintLayer = 0;
  std::int32_t Reserved2 = 0;
};

// One text area: the single area of a page or a label cell.
struct TQZTextArea {
  std::int32_t X = 0, Y = 0, Width = 0;
  std::int32_t ImageHeightLimit = 0;  // an image that does not fit shrinks to this
  std::int32_t AvailHeight = 0;
  std::int32_t AreaLimit = 0;         // the first label cell: sheet height less bottom margin, twips
  std::uint8_t Own[5] = {0, 0, 0, 0, 0};
};

class TQZVirtPage;

// One image placed on a page.
class TQZVirtPageImage {
 public:
  std::int32_t X = 0, Y = 0, Width = 0, Height = 0;
  TQZVirtPage* AnchorPage = nullptr;  // set for positioned images
  std::int32_t AnchorValue = 0;
  std::int32_t AnchorOffset = 0;
  doc::TQZTextObj* TextObj = nullptr;
  std::uint8_t Flags = 0;

  bool BehindText() const { return (Flags & kImageBehindText) != 0; }
};

class TQZPageHoverRects {
 public:
  qz::TQZRTFEngineBasis* Engine = nullptr;
  std::uint8_t Kind = 0;
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

  bool Contains(int x, int y) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }
};

// What a custom line-paint handler gets: one parameter may span several paragraphs.
struct TQZVirtPagePaintParam {
  TQZVirtPageLineInfo Line;
  pw::TCanvas* Canvas = nullptr;
  TQZVirtPage* Page = nullptr;
  int Value = 0;
  bool Flag = false;
  TParagraph* CurrentPar = nullptr;
  TParagraph* FirstPar = nullptr;
  TParagraph* FirstRef = nullptr;    // the handler may set both references
  TParagraph* SecondRef = nullptr;
  bool Closed = false;
  bool WantsFinalCall = false;       // the handler sets it
  std::int32_t FirstLeft = 0, FirstTop = 0, FirstWidth = 0, FirstHeight = 0;
  std::int32_t LineLeft = 0, LineTop = 0, LineWidth = 0, LineHeight = 0;
};
using TQZVirtPagePaintEvent = std::function<void(pw::TObject* sender, qz::TQZRTFEngineBasis* engine,
                                                 TQZVirtPagePaintParam& param, bool endOfPageRun)>;

class TQZVirtPage : public qz::TQZVirtPage {
 public:
  explicit TQZVirtPage(qz::TQZRTFDataBlock* block);
  ~TQZVirtPage() override;
  TQZVirtPage(const TQZVirtPage&) = delete;
  TQZVirtPage& operator=(const TQZVirtPage&) = delete;

  // ---- owned by the reformat
  std::uint8_t FormatFlags = 0;
  std::uint8_t FormatState = 0;
  std::int32_t FormatIndex = -1;
  std::vector<std::int32_t> FormatValues;
  std::vector<void*> FormatList;       // emptied by Setup
  std::int32_t OwnerValue = 0;         // the largest int32 after Setup
  TParagraph* FirstPar = nullptr;
  TParagraph* OtherPar = nullptr;      // the last paragraph placed on the page
  // Page numbers: DisplayedNumber is set (from 1) while a section restarts page numbering,
  // SectionPageNumber counts the pages of the current section; NumberingStart is the page
  // index at which the current numbering run began.
  std::int32_t DisplayedNumber = 0;
  std::int32_t SectionPageNumber = 0;
  std::int32_t NumberingStart = 0;
  std::int32_t HeaderRowsHeight = 0;   // of the table header rows repeated on the page
  std::int32_t TextBottom = 0;         // the lowest text bottom when an area was left
  std::int32_t SecondIndex = -1;

  // ---- geometry
  std::int32_t PageWidthTW = 0, PageHeightTW = 0;
  std::int32_t LeftTW = 0, RightTW = 0, TopTW = 0, BottomTW = 0;
  std::int32_t AreaTop = 0;            // of the single-area layout, pixels
  std::int32_t AreaHeight = 0;
  std::int32_t ImagesBottom = 0;       // of all positioned images
  std::int32_t ImagesRight = 0;
  std::int32_t HeaderPushDown = 0;     // by which a tall header pushes the body down, pixels
  bool BelowAllLines = false;          // written by FindLineAt

  // Geometry and text areas for a page number (-1 for header, footer and footnote blocks);
  // twips in, resolutions in pixels per inch.
  void Setup(int pageNumber, int xRes, int yRes, std::int32_t pageWidth, std::int32_t pageHeight,
             std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  bool IsLastPage() const;

  // ---- text areas
  int AreaCount() const { return static_cast<int>(areas_.size()); }
  const TQZTextArea& Area(int index) const { return areas_[static_cast<std::size_t>(index)]; }
  TQZTextArea& Area(int index) { return areas_[static_cast<std::size_t>(index)]; }

  // ---- lines
  int AddLine(const TQZVirtPageLineInfo& line);  // the new line's index
  bool GetLineInfo(int index, TQZVirtPageLineInfo& line) const;
  bool SetLineInfo(int index, const TQZVirtPageLineInfo& line);  // false outside the lines
  int LineCount() const { return lineCount_; }
  int LineCapacity() const { return static_cast<int>(lines_.size()); }
  void SetLineCount(int count);  // cuts back; no record is cleared
  bool ClipLineHeights(int limit);
  int FindParLine(const TParagraph* par, int lineNumber) const;
  int GetFirstTextLine() const;
  bool GetFirstTextPos(TParagraph*& par, int& lineNumber) const;
  int GetLastTextLine() const;
  // The first text line's paragraph and the position its line starts at; none: nil and 0.
  TParagraph* GetFirstParagraphPos(int& position, bool skipBands) const;
  TParagraph* FindParStartAbove(int yLimit, int& y, bool skipBands) const override;
  TParagraph* LastTextPar() const override;  // of the lowest text line
  int FindLineAt(int x, int y, bool yOnly);
  // -1 or the grip's line; code receives the grip kind.
  int FindTableGrip(int x, int y, int modes, int& code) const;
  bool HoldsLine(const TParagraph* par, int line) const override;

  // ---- special texts
  int AddSpecialText(const TQZSpecialTextInfo& info);
  bool GetSpecialTextInfo(int index, TQZSpecialTextInfo& info) const;
  int SpecialTextCount() const { return static_cast<int>(specialTexts_.size()); }
  void SetSpecialTextCount(int count);
  void DeleteSpecialText(int index);
  qz::TQZRTFDataBlock* FindSpecialTextAt(int& x, int& y) const;
  bool GetSpecialTextPos(const qz::TQZRTFDataBlock* block, int& x, int& y) const;
  qz::TQZRTFDataBlock* FindSpecialTextByKind(int kind, int& x, int& y) const;

  // ---- images
  TQZVirtPageImage* AddImage(doc::TQZTextObj* obj, std::uint8_t flags, int x, int y, int width,
                             int height, int& index);
  TQZVirtPageImage* AddPositionedImage(doc::TQZTextObj* obj, int anchorY, int anchorValue, int& index);
  void SetWrapMode(const doc::TQZTextObj* obj, TQZVirtPageImage& image) const;
  bool SetImagePosition(const doc::TQZTextObj* obj, int x, int y);
  TQZVirtPageImage* FindImage(const doc::TQZTextObj* obj) const;
  int GetImageCount() const { return static_cast<int>(images_.size()); }
  TQZVirtPageImage* GetImage(int index) const;
  void CutImages(int count);
  void TrimImages(int count);
  void ClearImages() { images_.clear(); }
  TQZVirtPageImage* FindImageAt(int x, int y, int mode) const;
  bool HitTestObjects(qz::TQZRTFEngineBasis* engine, int x, int y, int mode,
                      TQZPageHoverRects*& hover, TQZVirtPageImage*& image) const;
  // Results: 0 nothing beside, 1 wrapping images but none in the way, 2 the line must move
  // below an image (nextY), 3 the line's x (left) or right end was moved.
  int FindWrapLeft(int& x, int rightLimit, int top, int minWidth, int height, int& nextY) const;
  int FindWrapRight(int& x, int rightLimit, int top, int height) const;

  // ---- hover rectangles
  TQZPageHoverRects* AddHoverRect(const TQZPageHoverRects& rect);
  TQZPageHoverRects* FindHoverRect(int x, int y, bool anyKind, std::uint8_t kind,
                                   const qz::TQZRTFEngineBasis* engine) const;
  void RemoveHoverRects(const qz::TQZRTFEngineBasis* engine, bool all);
  int HoverRectCount() const { return static_cast<int>(hovers_.size()); }

  // Calls the handler for the lines whose 0x10 flag equals frameLines (see the source).
  void DoLinePaintEvents(pw::TObject* control, qz::TQZRTFEngineBasis* engine, bool frameLines,
                         int offsetY, int offsetX, int value, pw::TCanvas* canvas, bool flag,
                         const TQZVirtPagePaintEvent& event);

 private:
  doc::TQZRTFDataCollection* Document() const;
  bool IsTextLine(const TQZVirtPageLineInfo& line, bool skipBands) const;

  std::vector<TQZTextArea> areas_;
  std::vector<TQZVirtPageLineInfo> lines_;  // the allocated records; lineCount_ are in use
  int lineCount_ = 0;
  std::vector<TQZSpecialTextInfo> specialTexts_;
  std::vector<std::unique_ptr<TQZVirtPageImage>> images_;
  std::vector<std::unique_ptr<TQZPageHoverRects>> hovers_;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_VIRT_PAGE_H
