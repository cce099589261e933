// CUPS destinations behind the printer interface: a job is drawn into a temporary PDF file and
// sent whole to the destination when it ends. One CUPS job has one medium, so the first page's
// paper, orientation and sides go with it; later pages keep their own page size in the file.
#include <cups/cups.h>
#include <cups/pwg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/gfx/printer.h"

namespace pw {

namespace {

// Media a destination may list before the rest is ignored.
constexpr int kMaxCupsMedia = 1000;
// Ids of media that no standard paper matches start here.
constexpr int kFirstCupsPaperId = 1000;

// The server answers within two seconds or is taken as absent.
http_t* ConnectCupsServer() {
  return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 2000, nullptr);
}

class TCupsPrinter : public TPrinter {
 public:
  TCupsPrinter(std::string name, bool duplex, std::vector<TPrinterPaperInfo> papers)
      : name_(std::move(name)), duplex_(duplex), papers_(std::move(papers)) {}
  std::string Name() const override { return name_; }
  bool SupportsDuplex() const override { return duplex_; }
  std::vector<TPrinterPaperInfo> Papers() const override { return papers_.empty() ? StandardPapers() : papers_; }

 protected:
  std::string JobFile() override {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return std::string();
    std::string pattern = (folder / "pagewell-print-XXXXXX.pdf").string();
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) return std::string();
    close(fd);
    return pattern;
  }

  bool Deliver(const std::string& file, const TDeviceMode& firstPage) override {
    int width = firstPage.PaperWidth, length = firstPage.PaperLength;
    if ((firstPage.Fields & (DM_PAPERWIDTH | DM_PAPERLENGTH)) == 0)
      for (const TPrinterPaperInfo& paper : Papers())
        if (paper.Id == firstPage.PaperSize) {
          width = paper.Width;
          length = paper.Height;
        }
    cups_option_t* options = nullptr;
    int count = 0;
    if (pwg_media_t* media = pwgMediaForSize(width * 10, length * 10))
      count = cupsAddOption(CUPS_MEDIA, media->pwg, count, &options);
    count = cupsAddOption(CUPS_ORIENTATION,
                          firstPage.Orientation == DMORIENT_LANDSCAPE ? CUPS_ORIENTATION_LANDSCAPE
                                                                      : CUPS_ORIENTATION_PORTRAIT,
                          count, &options);
    if (duplex_ && (firstPage.Fields & DM_DUPLEX) != 0)
      count = cupsAddOption(CUPS_SIDES,
                            firstPage.Duplex == DMDUP_VERTICAL     ? CUPS_SIDES_TWO_SIDED_PORTRAIT
                            : firstPage.Duplex == DMDUP_HORIZONTAL ? CUPS_SIDES_TWO_SIDED_LANDSCAPE
                                                                   : CUPS_SIDES_ONE_SIDED,
                            count, &options);
    const std::string title = Title().empty() ? std::string("Document") : Title();
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, name_.c_str(), file.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return job > 0;
  }

 private:
  std::string name_;
  bool duplex_;
  std::vector<TPrinterPaperInfo> papers_;
};

// The destination's media, with the id of the standard paper of the same size (within a
// millimetre) or one of their own.
std::vector<TPrinterPaperInfo> CupsMedia(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
  std::vector<TPrinterPaperInfo> papers;
  const int count = std::min(cupsGetDestMediaCount(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT), kMaxCupsMedia);
  for (int i = 0; i < count; ++i) {
    cups_size_t size{};
    if (!cupsGetDestMediaByIndex(http, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) continue;
    TPrinterPaperInfo paper;
    paper.Width = size.width / 10;
    paper.Height = size.length / 10;
    if (paper.Width <= 0 || paper.Height <= 0) continue;
    paper.Name = size.media;
    paper.Id = static_cast<std::int16_t>(kFirstCupsPaperId + i);
    for (const TPrinterPaperInfo& standard : StandardPapers())
      if (std::abs(standard.Width - paper.Width) <= 10 && std::abs(standard.Height - paper.Height) <= 10) {
        paper.Id = standard.Id;
        break;
      }
    papers.push_back(paper);
  }
  return papers;
}

}  // namespace

TPrinterList Printers() {
  TPrinterList list;
  list.Items.push_back(std::make_unique<TPdfPrinter>());
  http_t* http = ConnectCupsServer();
  if (http == nullptr) {
    list.Status = kNoCupsServer;
    return list;
  }
  list.CupsServer = true;
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http, &dests);
  for (int i = 0; i < count; ++i) {
    cups_dest_t* dest = &dests[i];
    // Instances are the same queue with other saved options: the queue is listed once.
    if (dest->name == nullptr || *dest->name == '\0' || dest->instance != nullptr) continue;
    const std::string name = dest->name;
    bool duplex = false;
    std::vector<TPrinterPaperInfo> papers;
    if (cups_dinfo_t* info = cupsCopyDestInfo(http, dest)) {
      duplex = cupsCheckDestSupported(http, dest, info, CUPS_SIDES, CUPS_SIDES_TWO_SIDED_PORTRAIT) != 0;
      papers = CupsMedia(http, dest, info);
      cupsFreeDestInfo(info);
    }
    list.Items.push_back(std::make_unique<TCupsPrinter>(name, duplex, std::move(papers)));
  }
  cupsFreeDests(count, dests);
  httpClose(http);
  if (list.Items.size() == 1) list.Status = "The CUPS server has no printers: the PDF printer is the only printer.";
  return list;
}

}  // namespace pw
