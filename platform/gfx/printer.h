// Printers. A printer takes one job at a time: BeginDoc opens the job and its first page,
// StartPage/EndPage (or NewPage) bracket the pages that follow, EndDoc finishes the job. Every
// job is drawn into one PDF file through Cairo; each page gets the paper of the device mode in
// force when the page is first drawn on (or ended blank), so one job can mix paper sizes.
//
// The device mode keeps the numbers of the original platform's printer settings: paper ids
// (256 = a size of the user's own), width and length in tenths of a millimetre, orientation
// 1 portrait / 2 landscape, duplex 1 none / 2 long edge / 3 short edge, the default paper
// source, and the mask of the fields a caller set.
//
// TPdfPrinter keeps the file (in its output folder, named after the job title); a CUPS
// destination sends the finished file to the CUPS server and removes it. Printers() lists the
// PDF printer first and then the CUPS destinations, when a CUPS server answers.
#ifndef PLATFORM_GFX_PRINTER_H
#define PLATFORM_GFX_PRINTER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pw {

class TBitmap;
class TCanvas;
class TPdfDocument;

constexpr std::uint32_t DM_ORIENTATION = 0x00000001;
constexpr std::uint32_t DM_PAPERSIZE = 0x00000002;
constexpr std::uint32_t DM_PAPERLENGTH = 0x00000004;
constexpr std::uint32_t DM_PAPERWIDTH = 0x00000008;
constexpr std::uint32_t DM_DEFAULTSOURCE = 0x00000200;
constexpr std::uint32_t DM_DUPLEX = 0x00001000;
constexpr std::int16_t DMORIENT_PORTRAIT = 1;
constexpr std::int16_t DMORIENT_LANDSCAPE = 2;
constexpr std::int16_t DMPAPER_LETTER = 1;
constexpr std::int16_t DMPAPER_A4 = 9;
constexpr std::int16_t DMPAPER_USER = 256;
constexpr std::int16_t DMDUP_SIMPLEX = 1;
constexpr std::int16_t DMDUP_VERTICAL = 2;
constexpr std::int16_t DMDUP_HORIZONTAL = 3;

struct TDeviceMode {
  std::uint32_t Fields = 0;
  std::int16_t Orientation = DMORIENT_PORTRAIT;
  std::int16_t PaperSize = DMPAPER_A4;
  std::int16_t PaperLength = 2970;  // tenths of a millimetre
  std::int16_t PaperWidth = 2100;
  std::int16_t DefaultSource = 0;
  std::int16_t Duplex = DMDUP_SIMPLEX;
};

// A paper the printer offers; sizes portrait, in tenths of a millimetre.
struct TPrinterPaperInfo {
  std::int16_t Id = 0;
  int Width = 0;
  int Height = 0;
  std::string Name;
};

// The papers every printer of this system knows by id.
const std::vector<TPrinterPaperInfo>& StandardPapers();

class TPrinter {
 public:
  // Pages are drawn at dotsPerInch (text stays vector text whatever it is).
  explicit TPrinter(int dotsPerInch = 300);
  virtual ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  virtual std::string Name() const = 0;
  // Different for every printer object of the process: what a paper list was read for.
  std::uintptr_t Handle() const { return reinterpret_cast<std::uintptr_t>(this); }

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  bool Printing() const { return pdf_ != nullptr; }
  // Opens the job and its first page; false (and no job) when its file cannot be made.
  bool BeginDoc();
  // Ends the open page and the job and hands the file on; false when that failed or when no
  // page of the job was drawn on (then no file remains).
  bool EndDoc();
  void StartPage();
  void EndPage();
  void NewPage();
  bool PageOpen() const { return pageOpen_; }
  int PageNumber() const { return pages_; }  // pages begun in this job
  // The open page's canvas; outside a page one at the printer's resolution that prints nothing.
  TCanvas& Canvas();

  int ResolutionX() const { return dpi_; }
  int ResolutionY() const { return dpi_; }
  // The device mode's paper, oriented, in device pixels; PDF pages have no unprintable border.
  int PhysicalWidth() const;
  int PhysicalHeight() const;
  int PhysicalOffsetX() const { return 0; }
  int PhysicalOffsetY() const { return 0; }
  int Orientation() const { return devMode_.Orientation; }
  void SetOrientation(int orientation);

  const TDeviceMode& DevMode() const { return devMode_; }
  // Hands a changed device mode back to the printer (outside a job).
  virtual void SetDevMode(const TDeviceMode& mode) { devMode_ = mode; }
  // During a job: the pages begun from now on use the device mode (the open page too while
  // nothing was drawn on it).
  virtual void ResetDC(const TDeviceMode& mode) { devMode_ = mode; }
  virtual bool SupportsDuplex() const { return false; }
  virtual std::vector<TPrinterPaperInfo> Papers() const { return StandardPapers(); }

 protected:
  // The file the job is drawn into; empty when none can be made.
  virtual std::string JobFile() = 0;
  // The job's file is complete: keep or send it. False when that failed.
  virtual bool Deliver(const std::string& file, const TDeviceMode& firstPage) = 0;

 private:
  void MaterializePage();
  std::string title_;
  int dpi_ = 300;
  TDeviceMode devMode_;
  TDeviceMode firstPageMode_;
  std::unique_ptr<TPdfDocument> pdf_;
  std::string jobFile_;
  bool pageOpen_ = false;
  bool drawnOn_ = false;  // some page's canvas was asked for
  TCanvas* pageCanvas_ = nullptr;  // the PDF page's, once drawn on
  int pages_ = 0;
  std::unique_ptr<TBitmap> idleCanvas_;
};

// The printer that writes each job as a PDF file into its output folder.
class TPdfPrinter : public TPrinter {
 public:
  using TPrinter::TPrinter;
  std::string Name() const override { return "PDF"; }
  // The folder job files go into (the user's home folder, else the temporary folder, unless
  // set); a job title only ever names the file inside it.
  std::string OutputFolder;
  // A file chosen for the next job (by the print dialog); used once, then cleared.
  std::string OutputFile;
  // The file the last job wrote.
  const std::string& LastFile() const { return lastFile_; }

 protected:
  std::string JobFile() override;
  bool Deliver(const std::string& file, const TDeviceMode& firstPage) override;

 private:
  std::string lastFile_;
};

// The file name a job title gives: separators and control characters become underscores,
// an empty or dot-only title becomes "Document", at most 200 bytes, ".pdf" appended.
std::string PrintFileName(const std::string& title);

// The printers of the machine: the PDF printer first, then the CUPS destinations.
struct TPrinterList {
  std::vector<std::unique_ptr<TPrinter>> Items;
  bool CupsServer = false;
  std::string Status;  // says when the PDF printer is the only printer, and why
};
TPrinterList Printers();

constexpr const char* kNoCupsServer = "No CUPS server answers: the PDF printer is the only printer.";

}  // namespace pw

#endif  // PLATFORM_GFX_PRINTER_H
