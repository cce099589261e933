// Print jobs drawn into PDF files, and the printer that keeps them.
#include "platform/gfx/printer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/pdf_document.h"

namespace pw {

namespace {

constexpr std::size_t kMaxFileNameBytes = 200;
// Files named after one title before the folder counts as full.
constexpr int kMaxSameNamedFiles = 1000;

int TenthsMmToDots(int tenths, int dpi) { return static_cast<int>(tenths * static_cast<long long>(dpi) / 254); }

bool EndsWithPdf(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".pdf";
}

}  // namespace

const std::vector<TPrinterPaperInfo>& StandardPapers() {
  static const std::vector<TPrinterPaperInfo> papers{
      {DMPAPER_LETTER, 2159, 2794, "Letter"}, {5, 2159, 3556, "Legal"},        {7, 1842, 2667, "Executive"},
      {8, 2970, 4200, "A3"},                  {DMPAPER_A4, 2100, 2970, "A4"},  {11, 1480, 2100, "A5"},
      {13, 1820, 2570, "B5 (JIS)"},           {20, 1048, 2413, "Envelope #10"}, {27, 1100, 2200, "Envelope DL"},
      {28, 1620, 2290, "Envelope C5"},
  };
  return papers;
}

std::string PrintFileName(const std::string& title) {
  std::string name;
  for (const char ch : title) {
    const auto c = static_cast<unsigned char>(ch);
    name += (c < 0x20 || c == 0x7f || c == '/' || c == '\\') ? '_' : ch;
  }
  const auto first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name.find_first_not_of('.') == std::string::npos) name = "Document";
  if (name.size() > kMaxFileNameBytes) {
    name.resize(kMaxFileNameBytes);
    // Never end inside a multi-byte character.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  if (!EndsWithPdf(name)) name += ".pdf";
  return name;
}

// ---------------------------------------------------------------- the job

TPrinter::TPrinter(int dotsPerInch) : dpi_(std::clamp(dotsPerInch, 72, 1200)) {}

// A job still open when its printer goes is dropped with its file: nothing can deliver it.
TPrinter::~TPrinter() {
  if (!Printing()) return;
  pdf_.reset();
  std::error_code ignored;
  std::filesystem::remove(jobFile_, ignored);
}

bool TPrinter::BeginDoc() {
  if (Printing()) return false;
  jobFile_ = JobFile();
  if (jobFile_.empty()) return false;
  pdf_ = std::make_unique<TPdfDocument>(jobFile_, dpi_, true);
  if (!pdf_->Ok()) {
    pdf_.reset();
    std::error_code ignored;
    std::filesystem::remove(jobFile_, ignored);
    return false;
  }
  pages_ = 0;
  drawnOn_ = false;
  firstPageMode_ = devMode_;
  StartPage();
  return true;
}

bool TPrinter::EndDoc() {
  if (!Printing()) return false;
  EndPage();
  // A job nothing was drawn in leaves no file of blank pages behind.
  const bool written = pdf_->Ok() && drawnOn_;
  pdf_->Finish();
  pdf_.reset();
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(jobFile_, ignored);
    return false;
  }
  return Deliver(jobFile_, firstPageMode_);
}

void TPrinter::StartPage() {
  if (!Printing()) return;
  if (pageOpen_) EndPage();
  pageOpen_ = true;
  ++pages_;
}

void TPrinter::EndPage() {
  if (!pageOpen_) return;
  MaterializePage();
  pdf_->EndPage();
  pageOpen_ = false;
  pageCanvas_ = nullptr;
}

void TPrinter::NewPage() { StartPage(); }

// The PDF page is made when it is first drawn on, so that a device mode reset after the page
// was started still gives it its paper.
void TPrinter::MaterializePage() {
  if (!pageOpen_ || pageCanvas_ != nullptr) return;
  if (pages_ == 1) firstPageMode_ = devMode_;
  const double w = PhysicalWidth() * 72.0 / dpi_;
  const double h = PhysicalHeight() * 72.0 / dpi_;
  pageCanvas_ = &pdf_->BeginPage(w, h);
}

TCanvas& TPrinter::Canvas() {
  if (pageOpen_) {
    MaterializePage();
    drawnOn_ = true;
    return *pageCanvas_;
  }
  if (idleCanvas_ == nullptr) {
    idleCanvas_ = std::make_unique<TBitmap>(16, 16);
    idleCanvas_->DC().SetLogPixels(dpi_, dpi_);
  }
  return idleCanvas_->Canvas();
}

namespace {

// The device mode's portrait paper in tenths of a millimetre: its own width and length when
// they were set or the id is none the printer knows, else the paper of the id.
void PaperOf(const TDeviceMode& mode, const std::vector<TPrinterPaperInfo>& papers, int& width, int& height) {
  width = mode.PaperWidth;
  height = mode.PaperLength;
  if ((mode.Fields & (DM_PAPERWIDTH | DM_PAPERLENGTH)) == 0 && mode.PaperSize != DMPAPER_USER) {
    for (const TPrinterPaperInfo& paper : papers)
      if (paper.Id == mode.PaperSize) {
        width = paper.Width;
        height = paper.Height;
        break;
      }
  }
  if (width <= 0 || height <= 0) {
    width = 2100;
    height = 2970;
  }
}

}  // namespace

int TPrinter::PhysicalWidth() const {
  int w = 0, h = 0;
  PaperOf(devMode_, Papers(), w, h);
  return TenthsMmToDots(devMode_.Orientation == DMORIENT_LANDSCAPE ? h : w, dpi_);
}

int TPrinter::PhysicalHeight() const {
  int w = 0, h = 0;
  PaperOf(devMode_, Papers(), w, h);
  return TenthsMmToDots(devMode_.Orientation == DMORIENT_LANDSCAPE ? w : h, dpi_);
}

void TPrinter::SetOrientation(int orientation) {
  devMode_.Orientation = orientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  devMode_.Fields |= DM_ORIENTATION;
}

// ---------------------------------------------------------------- the PDF printer

std::string TPdfPrinter::JobFile() {
  if (!OutputFile.empty()) {
    std::string chosen = OutputFile;
    OutputFile.clear();
    return chosen;
  }
  std::filesystem::path folder = OutputFolder;
  if (folder.empty()) {
    const char* home = std::getenv("HOME");
    std::error_code error;
    folder = home != nullptr && *home != '\0' ? std::filesystem::path(home)
                                              : std::filesystem::temp_directory_path(error);
  }
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return std::string();
  const std::string name = PrintFileName(Title());
  std::filesystem::path path = folder / name;
  const std::string stem = name.substr(0, name.size() - 4);
  for (int n = 2; std::filesystem::exists(path, error); ++n) {
    if (n > kMaxSameNamedFiles) return std::string();
    path = folder / (stem + " (" + std::to_string(n) + ")" + name.substr(name.size() - 4));
  }
  return path.string();
}

bool TPdfPrinter::Deliver(const std::string& file, const TDeviceMode&) {
  lastFile_ = file;
  return true;
}

}  // namespace pw
