// A PDF file of pages painted through the ordinary device context: each page is drawn on an
// image surface at the document's resolution and placed, when it ends, as one picture filling
// a PDF page of the size it was begun with. Text, shapes and copies therefore look exactly as
// on the screen's surfaces; the file is PDF 1.4. With vector text, text goes onto the PDF page
// as glyphs laid over the picture (so that it can be searched and copied): text is then never
// hidden by what is drawn after it on the page. JPEG pictures placed through the device
// context's picture layer go in as their JPEG bytes, over the page's picture.
//
// States: no page -> BeginPage -> drawing on Canvas() -> EndPage -> no page ... -> Finish
// (also run by the destructor). BeginPage ends a page still open; nothing is written after
// Finish.
#ifndef PLATFORM_GFX_PDF_DOCUMENT_H
#define PLATFORM_GFX_PDF_DOCUMENT_H

#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace pw {

class DeviceContext;
class TCanvas;

class TPdfDocument {
 public:
  // dotsPerInch is the resolution pages are drawn at (and what their device contexts report).
  explicit TPdfDocument(const std::string& path, int dotsPerInch = 300, bool vectorText = false);
  ~TPdfDocument();
  TPdfDocument(const TPdfDocument&) = delete;
  TPdfDocument& operator=(const TPdfDocument&) = delete;

  // False when the file cannot be written.
  bool Ok() const;
  int DotsPerInch() const { return dpi_; }
  // A white page of the size in points (1/72 inch); its canvas until EndPage.
  TCanvas& BeginPage(double widthPoints, double heightPoints);
  // The open page's device size in dots.
  int PageWidth() const;
  int PageHeight() const;
  void EndPage();
  void Finish();
  int PageCount() const { return pages_; }

 private:
  int dpi_;
  cairo_surface_t* pdf_ = nullptr;
  cairo_surface_t* page_ = nullptr;
  bool vectorText_ = false;
  cairo_surface_t* textLayer_ = nullptr;  // the open page's glyphs, with vector text
  cairo_surface_t* pictureLayer_ = nullptr;  // the open page's JPEG pictures as their bytes
  std::unique_ptr<DeviceContext> dc_;
  std::unique_ptr<TCanvas> canvas_;
  int pages_ = 0;
  bool finished_ = false;
};

}  // namespace pw

#endif  // PLATFORM_GFX_PDF_DOCUMENT_H
