// A document on its own property store at 1440 pixels per inch (so that layout pixels equal
// twips), with helpers that put paragraphs, tables and line records together.
#ifndef TESTS_RICHTEXT_FORMATTING_FORMATTING_FIXTURE_H
#define TESTS_RICHTEXT_FORMATTING_FORMATTING_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace qz::fmt::testing {

class FormattingTest : public ::testing::Test {
 protected:
  FormattingTest() {
    props.XResolution = props.YResolution = 1440;
    document.SetRTFProps(&props);
    body = document.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
  }

  // The page size and equal margins of the document's page setup, twips.
  void PageSetup(int width, int height, int margin) {
    qz::TQZRTFSectionProps* header = document.GetSectionProps(0);
    header->SetPageWidth(width);
    header->SetPageHeight(height);
    header->SetLeftMargin(margin);
    header->SetRightMargin(margin);
    header->SetTopMargin(margin);
    header->SetBottomMargin(margin);
  }

  TParagraph* Top(doc::TQZRTFDataBlock* block, std::u16string_view text = u"") {
    auto* par = new TParagraph(block);
    if (!text.empty()) par->SetTextWithAttr(text, 0);
    if (TParagraph* last = block->GetLastPar())
      last->InsertAfter(par);
    else
      block->FirstPar = par;
    return par;
  }
  static TParagraph* Child(TParagraph* parent, std::u16string_view text = u"") {
    auto* par = new TParagraph(parent->DataBlock());
    if (!text.empty()) par->SetTextWithAttr(text, 0);
    return parent->AppendChild(par);
  }
  // A table of rows x columns empty cells at the end of the body.
  TParagraph* Table(int rows, int columns) {
    TParagraph* table = Top(body);
    table->SetParType(ptTable);
    for (int r = 0; r < rows; ++r) {
      TParagraph* row = Child(table);
      row->SetParType(ptRow);
      for (int c = 0; c < columns; ++c) Child(row)->IncludeState(parstate::Cell);
    }
    return table;
  }
  // A table at the end of the body with one text per cell, each cell to be measured.
  TParagraph* TextTable(const std::vector<std::vector<std::u16string>>& rows) {
    TParagraph* table = Top(body);
    table->SetParType(ptTable);
    for (const auto& cells : rows) {
      TParagraph* row = Child(table);
      row->SetParType(ptRow);
      for (const std::u16string& text : cells) {
        TParagraph* cell = Child(row, text);
        cell->IncludeState(parstate::Cell);
        cell->MarkChanged();
      }
    }
    return table;
  }
  static TQZVirtPageLineInfo Line(TParagraph* par, int x, int y, int width, int height,
                                  int flags = 0, int lineNumber = 0) {
    TQZVirtPageLineInfo line;
    line.Par = par;
    line.X = static_cast<std::uint16_t>(x);
    line.Y = y;
    line.Width = static_cast<std::uint16_t>(width);
    line.Height = static_cast<std::uint16_t>(height);
    line.Flags = flags;
    line.LineNumber = static_cast<std::uint16_t>(lineNumber);
    return line;
  }

  TQZRTFProps props;
  doc::TQZRTFDataCollection document;
  doc::TQZRTFDataBlock* body = nullptr;
};

}  // namespace qz::fmt::testing

#endif  // TESTS_RICHTEXT_FORMATTING_FORMATTING_FIXTURE_H
