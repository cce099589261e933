// A document of letter pages for the rich-text benchmarks: one-inch margins, paragraphs of the
// same 10 point Arial text measured at the screen's 96 dots per inch through a reference image
// surface, and a paint engine bound to it. The benchmark lays it out as it needs.
#ifndef BENCH_LETTER_DOCUMENT_H
#define BENCH_LETTER_DOCUMENT_H

#include <cairo.h>

#include <string>

#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace qz::bench {

// Builds a document in memory and wires it to its engine, leaving the layout to the caller. The
// constructor links the property store, reference canvas, document and engine by raw pointers to
// sibling members, then sets up the page and chains the paragraphs. Declaration order matters:
// members die in reverse, so props outlives the document that points to it. The destructor resets
// hooks that belong to no single document, so two of these should not be alive at once.
struct LetterDocument {
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
  qz::doc::TQZRTFDataBlock* body = nullptr;
  cairo_surface_t* reference = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
  pw::DeviceContext referenceDC{reference};
  pw::TCanvas referenceCanvas;
  qz::paint::TQZRTFEnginePaint engine{nullptr};

  LetterDocument(int paragraphs, const std::u16string& text) {
    qz::fmt::InstallBlockLayout();
    props.XResolution = props.YResolution = 96;
    referenceCanvas.SetHandle(&referenceDC);
    props.CanvasOverride = &referenceCanvas;
    document.SetRTFProps(&props);
    body = document.GetOrAddBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    engine.SetDocument(&document, nullptr);
    engine.LayoutResX = engine.LayoutResY = 96;
    engine.ScreenResolution = 96;
    document.ActiveEngine = &engine;
    qz::TQZRTFSectionProps* section = document.GetSectionProps(0);
    // Page sizes and margins are in twips, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches,
    // and the margins leave 9360 twips, or 624 pixels at 96 dots per inch, for text.
    section->SetPageWidth(12240);
    section->SetPageHeight(15840);
    section->SetLeftMargin(1440);
    section->SetRightMargin(1440);
    section->SetTopMargin(1440);
    section->SetBottomMargin(1440);
    qz::TQZAttrRecord record;
    record.Set(qz::attr::CharFont, static_cast<std::uint16_t>(props.GetFontNr("Arial")));
    // The size is in hundredths of a point.
    record.Set(qz::attr::CharFontSize, 1000);
    // One attribute word from this store's cache serves every paragraph.
    const std::uint32_t word = props.AttrCache().AddCharAttr(record);
    qz::TParagraph* last = nullptr;
    for (int i = 0; i < paragraphs; ++i) {
      auto* par = new qz::TParagraph(body);
      par->SetTextWithAttr(text, word);
      par->MarkChanged();
      if (last != nullptr)
        last->InsertAfter(par);
      else
        body->FirstPar = par;
      last = par;
    }
    engine.SetActiveBlock(body);
  }
  ~LetterDocument() {
    // The engine is destroyed before the document, so the two are unlinked first.
    engine.DetachDocument();
    document.ActiveEngine = nullptr;
    // The canvas lets go of the device context before its surface is destroyed.
    referenceCanvas.SetHandle(nullptr);
    cairo_surface_destroy(reference);
    qz::doc::SetBlockReformat(nullptr);
    qz::fmt::SetSpecialTextMeasure(nullptr);
    qz::doc::SetPageRecordSource(nullptr);
  }
  // A copy would destroy the same surface twice and keep pointers into the original.
  LetterDocument(const LetterDocument&) = delete;
  LetterDocument& operator=(const LetterDocument&) = delete;
};

}  // namespace qz::bench

#endif  // BENCH_LETTER_DOCUMENT_H
