// Printing: page lists, page ranges in either direction and the print job that may span several
// calls. The job state lives in the environment, so that all editors print into one printer
// document while a job is open. Before a page the printer's device mode can follow the page's
// paper, orientation, duplex and paper source.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/date_time.h"
#include "platform/core/exception.h"
#include "platform/core/number_text.h"
#include "platform/core/str_convert.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/printer.h"
#include "richtext/document/character_attr.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/print_parameter.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/editor/page_list.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/units.h"
#include "richtext/paint/page_paint_types.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/par_draw.h"
#include "richtext/paint/text_run.h"

namespace qz::editor {

namespace {

using doc::TQZPrintOption;

constexpr const char* kPrintRecursion = "Illegal Recursion in PrintPages()!";
// A paper matches a page within one twip; one within 89 twips is taken when none matches.
constexpr int kPrintPaperExact = 1;
constexpr int kPrintPaperNear = 89;
// The printer's page already has the page's size within 10 twips.
constexpr int kPrintPhysicalSlack = 10;
// The selected paper's size is kept when within 15 tenths of a millimetre.
constexpr int kPrintDevModeSlack = 15;

// Set when the last set-up chose a paper source: later set-ups keep looking at sources.
bool printPaperSourceSet = false;

std::uint16_t PrintOptionBits(doc::TQZPrintOptions options) { return static_cast<std::uint16_t>(options.Bits()); }

// The enumerator's ordinal is the bit number: an option with ordinal 3 is tested with mask 8.
// Reordering the enumeration would therefore change what stored job options mean.
bool HasPrintOption(std::uint16_t bits, TQZPrintOption option) {
  return (bits & (1u << static_cast<unsigned>(option))) != 0;
}

// A tenth of a millimetre is a hundredth of a centimetre, hence the factor 100: 12240 twips are
// 21.59 cm and give 2159.
int TwipsToTenthsMm(int twips) { return static_cast<int>(std::lround(TwipsToCm(twips) * 100.0)); }

std::int32_t PrintStrToInt(const std::string& text) {
  std::int32_t value = 0;
  // Thrown through PrintPageList, where it ends the whole list; pages of earlier items have been
  // printed by then, and the layout is still put back.
  if (!pw::TryStrToInt(text, value)) throw pw::EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace

// ---------------------------------------------------------------- page lists

std::vector<std::string> QZSplitPageList(const std::string& list) {
  // Commas, blanks and control characters separate items, while a quoted item keeps them: 1,3-5 "7
  // - 9" gives the three items 1, 3-5 and 7 - 9. A quote that is not closed takes the rest of the
  // list.
  std::vector<std::string> items;
  std::size_t i = 0;
  const auto separator = [](char c) { return c == ',' || static_cast<unsigned char>(c) <= ' '; };
  while (i < list.size()) {
    while (i < list.size() && separator(list[i])) ++i;
    if (i >= list.size()) break;
    std::string item;
    if (list[i] == '"') {
      ++i;
      while (i < list.size()) {
        if (list[i] == '"') {
          // A doubled quote inside a quoted item stands for one quote character and does not end
          // the item.
          if (i + 1 < list.size() && list[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += list[i++];
      }
    } else {
      while (i < list.size() && !separator(list[i])) item += list[i++];
    }
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// ---------------------------------------------------------------- the environment's printer

pw::TPdfPrinter& TScrivloEnviroment::PdfPrinter() {
  // Made on first use and owned by the environment; later calls return the same object.
  if (pdfPrinter_ == nullptr) pdfPrinter_ = std::make_unique<pw::TPdfPrinter>();
  return *pdfPrinter_;
}

// A printer that was set wins, otherwise the PDF printer steps in, so the result is not null.
pw::TPrinter* TScrivloEnviroment::Printer() { return printer_ != nullptr ? printer_ : &PdfPrinter(); }

void TScrivloEnviroment::SetPrinter(pw::TPrinter* printer) {
  printer_ = printer;
  // Forgets whose papers were read. SetupPrinterForPage compares this with the printer's handle
  // and, on a mismatch outside a running document, reads the list again.
  PrinterPapersHandle = 0;
}

// ---------------------------------------------------------------- printing a list

int TQZCustomRtfEdit::PrintPageCount() {
  // With a master editor its engine holds the pages that count, as in SetupPrinterForPage.
  return (masterEditor_ != nullptr ? masterEditor_->Engine() : Engine()).DesktopPageCount();
}

bool TQZCustomRtfEdit::PrintPageList(const AnsiString& pageList) {
  // PrintPages takes the same lock further down on this thread, which works only because the mutex
  // is recursive.
  const std::lock_guard<std::recursive_mutex> lock(QZPrintLock());
  doc::TQZPrintParameter& parameters = PrintParameter();
  const doc::TQZPageSides savedSides = parameters.PageSides;
  std::string list = pageList;
  // The odd and even markers become a page side with an empty list, and so reach the stepping loop
  // below. The default marker uses the stored list only when the page range asks for a list;
  // otherwise the list is empty and the current PageSides decide.
  if (list == "@@ODD@@") {
    parameters.PageSides = doc::TQZPageSides::qzsOdd;
    list.clear();
  } else if (list == "@@EVEN@@") {
    parameters.PageSides = doc::TQZPageSides::qzsEven;
    list.clear();
  } else if (list == "@@DEFAULT@@") {
    list = parameters.PageRange == doc::TQZPageRange::qzrPageList ? std::string(parameters.PageList) : std::string();
  }

  // Lines are broken at the pages' width, not the window's, and insert points are hidden
  // when the options say so.
  const bool wordWrap = GetWordWrap();
  const bool hideMarkers = parameters.PrintOptions.Contains(TQZPrintOption::qzAlwaysHideFieldmarkers);
  doc::TCharacterAttr* insertPoints = GetRTFData() != nullptr ? GetRTFData()->DisplayAttr(doc::qzdkInsertPoint) : nullptr;
  bool hidPoints = false;
  if (wordWrap || (insertPoints != nullptr && !insertPoints->GetHidden() && hideMarkers)) {
    if (hideMarkers && insertPoints != nullptr && !insertPoints->GetHidden()) {
      insertPoints->SetHidden(true);
      hidPoints = true;
    }
    SetWordWrap(false);
    // SetWordWrap returns at once when wrapping is already off, so this call does the layout when
    // only the insert points were hidden.
    ReformatAll(false, false);
  } else if (GetRTFData() != nullptr && GetRTFData()->NeedReformat()) {
    ReformatAll(false, false);
  }

  bool printed = false;
  bool jobBegun = false;
  // The outer job opens at the first item that can print, and the jobs of the PrintPages calls
  // nest in it, so all items land in one printer document. A list holding just 0 opens no job.
  const auto beginOnce = [&] {
    if (!jobBegun) BeginPrintJob(AnsiString(), 0);
    jobBegun = true;
  };
  // Runs on both the normal and the failing path. The job ends first, then the layout returns to
  // the window's form; visible insert points need a reformat even if wrapping was off.
  const auto restore = [&] {
    if (jobBegun) EndPrintJob();
    if (hidPoints) {
      if (wordWrap) SetWordWrap(true);
      insertPoints->SetHidden(false);
      ReformatAll(false, false);
    } else if (wordWrap) {
      SetWordWrap(true);
      ReformatAll(false, false);
    }
    parameters.PageSides = savedSides;
  };
  try {
    if (!list.empty()) {
      for (const std::string& raw : QZSplitPageList(list)) {
        const std::string item = pw::TrimText(raw);
        const auto dash = item.find('-');
        if (dash == std::string::npos) {
          const int n = PrintStrToInt(item);
          // Numbers below 1 are passed over without an error.
          if (n > 0) {
            beginOnce();
            if (PrintPages(n, n)) printed = true;
          }
        } else {
          const int a = PrintStrToInt(item.substr(0, dash));
          const int b = PrintStrToInt(pw::TrimText(item.substr(dash + 1)));
          if (a > 0 || b > 0) {
            beginOnce();
            // A range in a list prints upwards whichever way it is written: 8-5 prints pages 5 to
            // 8. With 0-3 one end is positive, so PrintPages gets 0 and raises it to 1.
            if (PrintPages(std::min(a, b), std::max(a, b))) printed = true;
          }
        }
      }
    } else if (parameters.PageSides == doc::TQZPageSides::qzsAll) {
      // PrintPages cuts the upper end down to the page count and opens its own job, so no outer
      // one is needed.
      printed = PrintPages(1, INT_MAX);
    } else {
      // Every page is printed; the result says whether all of them were.
      const int count = PrintPageCount();
      const int start = parameters.PageSides == doc::TQZPageSides::qzsOdd ? 1 : 2;
      // With five pages, odd prints 1, 3, 5 and even prints 2, 4. Even pages of a one-page
      // document start past the end: no job is opened and the result stays false.
      if (start <= count) {
        beginOnce();
        printed = true;
        for (int page = start; page <= count; page += 2)
          if (!PrintPages(page, page)) printed = false;
      }
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  // The job's file was written only when the printer could both begin and end it.
  return printed && !QZEditorStartup()->PrintJobFailed;
}

// ---------------------------------------------------------------- page ranges

bool TQZCustomRtfEdit::PrintPages(int first, int last) {
  if (NoPrinterInstalled) return false;
  TScrivloEnviroment* environment = QZEditorStartup();
  // The recursive lock below would let the same thread in again, so this flag is what stops a
  // nested call.
  if (environment->PrintPagesRunning) throw pw::Exception(kPrintRecursion);
  const std::lock_guard<std::recursive_mutex> lock(QZPrintLock());
  environment->PrintPagesRunning = true;
  // Clears the flag on each way out, including the early return for an empty range and exceptions;
  // a flag left set would block later printing.
  struct RunningGuard {
    TScrivloEnviroment* environment;
    ~RunningGuard() { environment->PrintPagesRunning = false; }
  } running{environment};
  pw::TPrinter* printer = environment->Printer();

  // Without pages the range could not be clamped, so a count of zero forces a layout as well.
  if ((GetRTFData() != nullptr && GetRTFData()->NeedReformat()) || PrintPageCount() == 0) ReformatAll(false, false);
  // Inside an open job the options recorded when it began apply, so that changing the print
  // parameters between calls does not mix settings within one document.
  const std::uint16_t options =
      environment->PrintJobNesting > 0 ? environment->PrintJobOptions : PrintOptionBits(PrintParameter().PrintOptions);
  // A set-up handler gets its call for each page even when the options forbid changing the
  // printer's defaults.
  const bool setUp =
      static_cast<bool>(OnSetupPrinterEvent) || !HasPrintOption(options, TQZPrintOption::qzDoNotChangePrinterDefaults);

  const int count = PrintPageCount();
  // The order of the arguments gives the direction. Of ten pages, 12 to 8 prints 10, 9, 8, and 3
  // to 0 prints 3, 2, 1.
  const bool backwards = last < first;
  if (backwards) {
    first = std::min(first, count);
    if (last == 0) last = 1;
  } else {
    last = std::min(last, count);
    if (first == 0) first = 1;
  }
  // No page in the range: nothing is printed, which is no success (and starts no job that
  // would leave a blank page behind).
  if (backwards ? first < last : first > last) return false;
  const int step = backwards ? -1 : 1;

  // A page left open by an earlier call in the same job is closed first, so that the set-up below
  // falls between two pages.
  if (environment->PrintPageOpen) {
    printer->EndPage();
    environment->PrintPageOpen = false;
  }
  if (setUp) SetupPrinterForPage(printer, first - 1, 0, 0);

  bool result = true;
  // The job's first page is painted without asking for a new one. That holds when this call opens
  // the job, and also when an outer job is open but has no page yet; in a job that already has
  // pages, even the first one here needs a new page.
  bool newPage = !BeginPrintJob(AnsiString(), 0) && !environment->PrintFirstPage;
  try {
    for (int page = first;; page += step) {
      ++environment->PrintedPageCount;
      // The first page was set up before the job began; doing it here again would come after
      // BeginDoc.
      if (setUp && page != first) SetupPrinterForPage(printer, page - 1, 0, 0);
      if (newPage) {
        // With set-up each page is started and ended separately, which leaves a gap for changing
        // the device mode. Without it NewPage does both in one step.
        if (setUp) {
          printer->StartPage();
          environment->PrintPageOpen = true;
        } else {
          printer->NewPage();
        }
      }
      // The negative offsets move the origin from the printable area to the paper's corner, so
      // positions on the page count from the sheet's edge.
      if (!PrintPage(page, -printer->PhysicalOffsetX(), -printer->PhysicalOffsetY(),
                     static_cast<std::uint8_t>(environment->PrintJobOptions)))
        result = false;
      environment->PrintFirstPage = false;
      environment->PrintPageOpen = true;
      newPage = true;
      // Testing for equality is enough: the range was checked for its direction, so steps of one
      // land exactly on the last page.
      if (page == last) break;
      if (setUp) {
        printer->EndPage();
        environment->PrintPageOpen = false;
      }
    }
  } catch (...) {
    // Keeps the nesting count balanced; otherwise the count could not return to zero and the
    // document would stay open.
    EndPrintJob();
    throw;
  }
  EndPrintJob();
  // In a nested call the document is not ended yet, so the outer caller has to test PrintJobFailed
  // again after its own EndPrintJob.
  return result && !environment->PrintJobFailed;
}

// ---------------------------------------------------------------- the job

bool TQZCustomRtfEdit::BeginPrintJob(const AnsiString& jobTitle, int pageIndex) {
  if (NoPrinterInstalled) return false;
  TScrivloEnviroment* environment = QZEditorStartup();
  pw::TPrinter* printer = environment->Printer();
  doc::TQZPrintParameter& parameters = PrintParameter();
  std::string title = jobTitle;
  // A title is made up only when neither the caller nor the printer has one; the print parameters
  // come before the time of day.
  if (title.empty() && printer->Title().empty()) {
    title = parameters.PrintTitle;
    if (title.empty()) title = "Printing " + pw::TimeToStr(pw::Now());
  }
  // Characters with a meaning in paths become underscores, so a time such as 12:30 turns into
  // 12_30.
  for (char& c : title)
    if (c == '*' || c == '/' || c == ':' || c == '?' || c == '\\') c = '_';

  if (GetRTFData() != nullptr) ++GetRTFData()->PrintJobCount;
  ++PrintJobCount;
  // True goes to the call that opens the document. False from a nested call is no failure: the
  // counters were raised before this test, so it needs its EndPrintJob all the same.
  if (++environment->PrintJobNesting != 1) return false;
  environment->PrintJobFailed = false;
  // Each print run numbers the pictures it embeds afresh, so that a picture shown on several
  // pages of one run goes into the printed file once.
  static std::int32_t printRuns = 0;
  if (GetRTFData() != nullptr) GetRTFData()->RenderContext = ++printRuns;

  doc::TQZPrintOptions jobOptions = parameters.PrintOptions;
  // A job that PrintPages opens for itself drops this option. One opened beforehand, as
  // PrintPageList does, keeps it for all the pages inside.
  if (environment->PrintPagesRunning) jobOptions.Exclude(TQZPrintOption::qzUsePrintPageNumber);
  environment->PrintJobOptions = PrintOptionBits(jobOptions);
  if (GetRTFData() != nullptr && GetRTFData()->NeedReformat()) ReformatAll(false, false);
  if (!title.empty()) printer->SetTitle(title);
  // PrintPages has already set the printer up for its first page, so only a job begun from
  // elsewhere does it here. It has to come before BeginDoc, while the device mode can still be set
  // directly.
  if (!environment->PrintPagesRunning &&
      (OnSetupPrinterEvent || !jobOptions.Contains(TQZPrintOption::qzDoNotChangePrinterDefaults)))
    SetupPrinterForPage(printer, pageIndex, 0, 0);
  // A job whose file cannot be made (a missing folder) still runs, so that nesting stays
  // balanced, but no caller may take it for printed.
  if (!printer->BeginDoc()) environment->PrintJobFailed = true;
  environment->PrintFirstPage = true;
  environment->PrintPageOpen = false;
  environment->PrintedPageCount = 0;
  return true;
}

// Only the call that brings the nesting back to zero ends the document. For a list, the outer job
// counts 1, each PrintPages goes to 2 and back to 1, and the final call reaches 0. Nested calls
// return false, which just says that the job is still open.
bool TQZCustomRtfEdit::EndPrintJob() {
  if (NoPrinterInstalled) return false;
  TScrivloEnviroment* environment = QZEditorStartup();
  bool result = true;
  --environment->PrintJobNesting;
  --PrintJobCount;
  // A surplus call must not leave the count negative, or the next BeginPrintJob would not reach 1
  // and would open no document.
  if (environment->PrintJobNesting < 0) {
    environment->PrintJobNesting = 0;
  } else if (environment->PrintJobNesting > 0) {
    result = false;
  } else {
    try {
      if (!environment->Printer()->EndDoc()) environment->PrintJobFailed = true;
    } catch (...) {
      // A printer document that cannot be ended is lost; the job is over all the same.
      environment->PrintJobFailed = true;
    }
    environment->PrintFirstPage = true;
    environment->PrintPageOpen = false;
  }
  if (GetRTFData() != nullptr) --GetRTFData()->PrintJobCount;
  return result;
}

// ---------------------------------------------------------------- the device mode

void TQZCustomRtfEdit::ReadPrinterPapers(pw::TPrinter* printer) {
  TScrivloEnviroment* environment = QZEditorStartup();
  environment->PrinterPaperIds.clear();
  environment->PrinterPaperSizes.clear();
  // Stored before the papers are read, so a printer whose list fails is not asked again for each
  // page.
  environment->PrinterPapersHandle = printer->Handle();
  try {
    for (const pw::TPrinterPaperInfo& paper : printer->Papers()) {
      if (paper.Width <= 0 || paper.Height < 1) continue;
      environment->PrinterPaperIds.push_back(paper.Id);
      // Papers come in tenths of a millimetre: 2100 is 21 cm, about 11906 twips. Ids and sizes are
      // parallel lists, so an index found in one must fit the other.
      environment->PrinterPaperSizes.emplace_back(CmToTwips(paper.Width / 100.0), CmToTwips(paper.Height / 100.0));
    }
  } catch (...) {
    // Both lists are emptied together to keep their indexes matched. With no papers,
    // SetupPrinterForPage falls back to a user-defined size.
    environment->PrinterPaperIds.clear();
    environment->PrinterPaperSizes.clear();
  }
}

// Works in two stages: it first gathers in a mask what the page needs, then writes only those
// device mode fields that differ. The page index counts from 0, and a page without a record leaves
// the printer as it is.
void TQZCustomRtfEdit::SetupPrinterForPage(pw::TPrinter* printer, int pageIndex, int width, int height) {
  if (printer == nullptr) return;
  paint::DesktopPageRec* record = nullptr;
  qz::TQZVirtPage* page = nullptr;
  paint::TQZRTFEnginePaint& engine = masterEditor_ != nullptr ? masterEditor_->Engine() : Engine();
  if (!engine.GetPageRecord(pageIndex, record, page) || record == nullptr) return;
  TScrivloEnviroment* environment = QZEditorStartup();
  doc::TQZPrintParameter& parameters = PrintParameter();
  pw::TDeviceMode mode = printer->DevMode();
  bool written = false, changed = false;

  if (!printer->Printing() && printer->Handle() != environment->PrinterPapersHandle) ReadPrinterPapers(printer);
  const int resX = std::max(printer->ResolutionX(), 1), resY = std::max(printer->ResolutionY(), 1);
  // The remembered flag lets a source be taken back: after both settings return to 0, one more
  // pass writes 0 and then clears the flag.
  std::uint8_t needed =
      printPaperSourceSet || parameters.FirstPagePaperSource != 0 || parameters.AllPagePaperSource != 0 ? qzPaperTay : 0;
  // Callers that pass no size get the page's own. Twips are preferred; otherwise pixels are
  // converted, so 816 pixels at 96 dpi give 12240 twips.
  if (width < 1 || height < 1) {
    const int screen = std::max(engine.ScreenResolution, 1);
    width = record->PageWidthTW != 0 ? record->PageWidthTW : record->PageWidth * 1440 / screen;
    height = record->PageHeightTW != 0 ? record->PageHeightTW : record->PageHeight * 1440 / screen;
  }
  bool landscape = false;
  if (doc::TQZRTFDataCollection* document = GetRTFData()) {
    // A section's own properties decide the orientation; without them the document's header does.
    const std::int32_t section = page != nullptr ? page->SectionId : 0;
    qz::TQZRTFSectionProps* props = section > 0 ? document->GetSectionProps(section) : nullptr;
    landscape = props != nullptr ? props->GetLandscape() : document->PageHeader().GetLandscape();
  }

  // The sheet in twips, to compare with the page: 5100 pixels at 600 dpi give 12240. The product
  // is formed in 64 bits and narrowed after the division.
  const int physicalWidth = static_cast<int>(static_cast<long long>(printer->PhysicalWidth()) * 1440 / resX);
  const int physicalHeight = static_cast<int>(static_cast<long long>(printer->PhysicalHeight()) * 1440 / resY);
  const auto near = [](int a, int b, int slack) { return std::abs(a - b) <= slack; };
  // When the orientations differ, the sides are compared crosswise: a portrait sheet of 11906 by
  // 16838 suits a landscape page of 16838 by 11906 once it is turned, so only the orientation is
  // needed and not another paper.
  if ((printer->Orientation() == pw::DMORIENT_LANDSCAPE) == landscape) {
    needed |= near(physicalWidth, width, kPrintPhysicalSlack) && near(physicalHeight, height, kPrintPhysicalSlack)
                  ? 0
                  : qzPageSize;
  } else {
    needed |= near(physicalWidth, height, kPrintPhysicalSlack) && near(physicalHeight, width, kPrintPhysicalSlack)
                  ? qzOrientation
                  : qzPageSize | qzOrientation;
  }
  // From here the size is that of the upright sheet, as papers are listed; the orientation is a
  // field of its own. The comparison above needed the unswapped sides, so this cannot move up.
  if (landscape) std::swap(width, height);
  if (parameters.DuplexMode != doc::TQZDuplexMode::qzdDontChangeDuplex && printer->SupportsDuplex())
    needed |= qzDuplexMode;

  if (OnSetupPrinterEvent) {
    // Stays null when the page is not one the formatter laid out; the cast also copes with a null
    // page.
    TParagraph* startPar = nullptr;
    int startPos = 0;
    if (auto* laidOut = dynamic_cast<fmt::TQZVirtPage*>(page)) startPar = laidOut->GetFirstParagraphPos(startPos, false);
    OnSetupPrinterEvent(this, parameters, printer, !printer->Printing(), mode, pageIndex, startPar, startPos, record,
                        page, needed);
  }

  if ((needed & qzPageSize) != 0) {
    int found = -1;
    const auto& sizes = environment->PrinterPaperSizes;
    // A match within one twip ends the search. Until then each near match replaces the one before,
    // so the last near paper is used when there is no exact one.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (near(sizes[i].first, width, kPrintPaperExact) && near(sizes[i].second, height, kPrintPaperExact)) {
        found = static_cast<int>(i);
        break;
      }
      if (near(sizes[i].first, width, kPrintPaperNear) && near(sizes[i].second, height, kPrintPaperNear))
        found = static_cast<int>(i);
    }
    const int tenthsWidth = TwipsToTenthsMm(width), tenthsLength = TwipsToTenthsMm(height);
    const std::int16_t id =
        found >= 0 ? environment->PrinterPaperIds[static_cast<std::size_t>(found)] : pw::DMPAPER_USER;
    const bool sameSize = near(mode.PaperWidth, tenthsWidth, kPrintDevModeSlack) &&
                          near(mode.PaperLength, tenthsLength, kPrintDevModeSlack);
    // The same paper id with a size more than 15 tenths of a millimetre off is written too, but
    // does not count as a change.
    if (id != mode.PaperSize || !sameSize) {
      if (id != mode.PaperSize) changed = true;
      mode.PaperSize = id;
      // The fields hold 16 bits, so the sizes are kept from 1 to 32767.
      mode.PaperWidth = static_cast<std::int16_t>(std::clamp(tenthsWidth, 1, 32767));
      mode.PaperLength = static_cast<std::int16_t>(std::clamp(tenthsLength, 1, 32767));
      mode.Fields |= pw::DM_PAPERSIZE | pw::DM_PAPERLENGTH | pw::DM_PAPERWIDTH;
      written = true;
    }
  }
  if ((needed & qzOrientation) != 0) {
    const std::int16_t orientation = landscape ? pw::DMORIENT_LANDSCAPE : pw::DMORIENT_PORTRAIT;
    if (orientation != mode.Orientation) {
      mode.Orientation = orientation;
      mode.Fields |= pw::DM_ORIENTATION;
      changed = written = true;
    }
  }
  if ((needed & qzDuplexMode) != 0) {
    const std::int16_t duplex = parameters.DuplexMode == doc::TQZDuplexMode::qzdNone         ? pw::DMDUP_SIMPLEX
                                : parameters.DuplexMode == doc::TQZDuplexMode::qzdHorizontal ? pw::DMDUP_HORIZONTAL
                                                                                             : pw::DMDUP_VERTICAL;
    if (duplex != mode.Duplex) {
      mode.Duplex = duplex;
      mode.Fields |= pw::DM_DUPLEX;
      changed = written = true;
    }
  }
  if ((needed & qzPaperTay) != 0) {
    // With duplex the first sheet carries page indexes 0 and 1, so both take the first page's
    // source; otherwise only index 0 does. This reads the duplex field after the step above has
    // updated it, so the order matters.
    const int firstSides = mode.Duplex == pw::DMDUP_VERTICAL || mode.Duplex == pw::DMDUP_HORIZONTAL ? 2 : 1;
    int source = parameters.AllPagePaperSource;
    if (pageIndex < firstSides && parameters.FirstPagePaperSource != 0) source = parameters.FirstPagePaperSource;
    if (source != mode.DefaultSource) {
      mode.DefaultSource = static_cast<std::int16_t>(source);
      mode.Fields |= pw::DM_DEFAULTSOURCE;
      changed = written = true;
    }
    printPaperSourceSet = source != 0;
  }

  // A corrected size of the selected paper is written but is no change of its own.
  if (!written) return;
  // A running document can take a new mode only by resetting its device context; before the job
  // the mode is simply set.
  if (printer->Printing() && changed)
    printer->ResetDC(mode);
  else
    printer->SetDevMode(mode);
}

// ---------------------------------------------------------------- one page

bool TQZCustomRtfEdit::PrintPage(int page, int xOffset, int yOffset, std::uint8_t options) {
  // Pages count from 1 for callers and from 0 in the engine. A page outside this editor's own
  // range returns false, which PrintPages turns into a failed run.
  const int index = page - 1;
  paint::TQZRTFEnginePaint& engine = Engine();
  if (index < 0 || index >= engine.DesktopPageCount()) return false;
  pw::TPrinter* printer = QZEditorStartup()->Printer();
  // Each print option becomes a paint mode bit, so the engine that paints the screen can paint the
  // printer's canvas at the printer's resolution.
  paint::TQZPaintModes modes = paint::qzpOutputToPrinter | paint::qzpWhiteIsTransparent;
  const auto has = [options](TQZPrintOption option) { return HasPrintOption(options, option); };
  if (has(TQZPrintOption::qzIgnoreBorders)) modes |= paint::qzpNoParLines;
  if (has(TQZPrintOption::qzIgnoreShading)) modes |= paint::qzpNoParShading;
  if (has(TQZPrintOption::qzIgnoreText)) modes |= paint::qzpNoTextAtAll;
  if (has(TQZPrintOption::qzIgnoreGraphics)) modes |= paint::qzpNoImages;
  if (has(TQZPrintOption::qzUsePrintPageNumber)) modes |= paint::qzpUsePrintPageNumberFromEnviroment;
  if (has(TQZPrintOption::qzDontPrintWatermark)) modes |= paint::qzpNoWatermarks;
  engine.PaintPage(index, xOffset, yOffset, 0, 0, printer->Canvas(), modes, printer->ResolutionX(),
                   printer->ResolutionY(), -1, -1, 0);
  return true;
}

}  // namespace qz::editor
