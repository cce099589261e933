// PDF pages drawn on image surfaces and placed whole on the PDF surface's pages.
#include "platform/gfx/pdf_document.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"

namespace pw {

namespace {

// Keeps a page of absurd size from asking for gigabytes of pixels.
constexpr int kMaxPageDots = 20000;

// A partial dot rounds up to a whole one: 595 points at 300 dpi come to 2479.17 and give 2480. The
// lower bound of 1 keeps the surface from having no pixels.
int Dots(double points, int dpi) {
  const double dots = std::ceil(points / 72.0 * dpi);
  return static_cast<int>(std::clamp(dots, 1.0, static_cast<double>(kMaxPageDots)));
}

}  // namespace

// The resolution is raised to at least 1 because EndPage divides by it. The 612 by 792 size is
// only a start, as BeginPage sets the size of each page.
TPdfDocument::TPdfDocument(const std::string& path, int dotsPerInch, bool vectorText)
    : dpi_(std::max(dotsPerInch, 1)), vectorText_(vectorText) {
  pdf_ = cairo_pdf_surface_create(path.c_str(), 612, 792);
  if (cairo_surface_status(pdf_) == CAIRO_STATUS_SUCCESS)
    cairo_pdf_surface_restrict_to_version(pdf_, CAIRO_PDF_VERSION_1_4);
}

TPdfDocument::~TPdfDocument() {
  Finish();
  cairo_surface_destroy(pdf_);
}

// Turns false once Finish has run, even after a good write, so a caller must ask before finishing.
bool TPdfDocument::Ok() const { return !finished_ && cairo_surface_status(pdf_) == CAIRO_STATUS_SUCCESS; }

TCanvas& TPdfDocument::BeginPage(double widthPoints, double heightPoints) {
  EndPage();
  widthPoints = std::max(widthPoints, 1.0);
  heightPoints = std::max(heightPoints, 1.0);
  page_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Dots(widthPoints, dpi_), Dots(heightPoints, dpi_));
  dc_ = std::make_unique<DeviceContext>(page_);
  dc_->SetLogPixels(dpi_, dpi_);
  const cairo_rectangle_t extents{0, 0, static_cast<double>(dc_->SurfaceWidth()),
                                  static_cast<double>(dc_->SurfaceHeight())};
  // The layers share the image's extents in dots, so EndPage can place all of them under one
  // scale.
  pictureLayer_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  dc_->SetPictureLayer(pictureLayer_);
  if (vectorText_) {
    textLayer_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    dc_->SetTextLayer(textLayer_);
  }
  dc_->FillRect(Rect(0, 0, dc_->SurfaceWidth(), dc_->SurfaceHeight()), {TBrushStyle::bsSolid, clWhite});
  canvas_ = std::make_unique<TCanvas>();
  canvas_->SetHandle(dc_.get());
  // Cairo applies the size to the current PDF page, so this must follow the EndPage above and come
  // before anything is painted on the new page.
  if (Ok()) cairo_pdf_surface_set_size(pdf_, widthPoints, heightPoints);
  return *canvas_;
}

int TPdfDocument::PageWidth() const { return dc_ ? dc_->SurfaceWidth() : 0; }
int TPdfDocument::PageHeight() const { return dc_ ? dc_->SurfaceHeight() : 0; }

void TPdfDocument::EndPage() {
  if (page_ == nullptr) return;
  // The canvas draws through the device context, and that on the surfaces, so they are released in
  // this order. The reference BeginPage returned ends here.
  canvas_.reset();
  dc_.reset();
  // When the PDF surface has failed, the page is dropped uncounted, but its surfaces are still
  // freed below.
  if (Ok()) {
    cairo_surface_flush(page_);
    cairo_t* cr = cairo_create(pdf_);
    // Dots become points: at 300 dpi, 2550 dots fill 612 points. Later paints cover earlier ones,
    // hence image, then pictures, then text.
    cairo_scale(cr, 72.0 / dpi_, 72.0 / dpi_);
    cairo_set_source_surface(cr, page_, 0, 0);
    cairo_paint(cr);
    cairo_surface_flush(pictureLayer_);
    cairo_set_source_surface(cr, pictureLayer_, 0, 0);
    cairo_paint(cr);
    if (textLayer_ != nullptr) {
      cairo_surface_flush(textLayer_);
      cairo_set_source_surface(cr, textLayer_, 0, 0);
      cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_show_page(pdf_);
    ++pages_;
  }
  cairo_surface_destroy(page_);
  page_ = nullptr;
  if (textLayer_ != nullptr) cairo_surface_destroy(textLayer_);
  textLayer_ = nullptr;
  cairo_surface_destroy(pictureLayer_);
  pictureLayer_ = nullptr;
}

void TPdfDocument::Finish() {
  if (finished_) return;
  // The open page must end before finished_ is set, since Ok() would then be false and the page
  // would be lost.
  EndPage();
  cairo_surface_finish(pdf_);
  finished_ = true;
}

}  // namespace pw
