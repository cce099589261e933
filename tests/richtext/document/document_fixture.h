// A document on its own property store with an engine that records every notification, and
// helpers that build paragraph trees (tables included) in a block.
#ifndef TESTS_RICHTEXT_DOCUMENT_DOCUMENT_FIXTURE_H
#define TESTS_RICHTEXT_DOCUMENT_DOCUMENT_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace qz::doc::testing {

// Stands in for the formatting engine and the editor behind it: it only writes down what the
// document tells it, and may run an action when a code arrives.
class RecordingEngine : public qz::TQZRTFEngineBasis {
 public:
  struct Note {
    int Code;
    void* Obj;
  };
  std::vector<Note> Notes;
  std::function<void(int code)> OnNotify;

  void InitializePar(qz::TQZRTFDataBlock*, TParagraph*, int) override {}
  void SizeObject(int, TParagraph*, qz::TQZTextObj*, int&, int&, int, int, int) override {}
  void DocumentNotify(int code, void* obj) override {
    Notes.push_back({code, obj});
    if (OnNotify) OnNotify(code);
  }
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const Note& note : Notes) codes.push_back(note.Code);
    return codes;
  }
};

class DocumentTest : public ::testing::Test {
 protected:
  DocumentTest() {
    document.SetRTFProps(&props);
    document.AttachEngine(&engine, true);
  }
  ~DocumentTest() override { document.AttachEngine(&engine, false); }

  // A new paragraph with the text at the end of the block's top level.
  TParagraph* Top(TQZRTFDataBlock* block, std::u16string_view text = u"") {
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
  // A table at the end of the block whose cells hold the given texts, row by row.
  TParagraph* Table(TQZRTFDataBlock* block, const std::vector<std::vector<std::u16string>>& rows) {
    TParagraph* table = Top(block);
    table->SetParType(ptTable);
    for (const auto& cells : rows) {
      TParagraph* row = Child(table);
      row->SetParType(ptRow);
      for (const std::u16string& text : cells) Child(row, text)->IncludeState(parstate::Cell);
    }
    return table;
  }
  static std::string Text(const TParagraph* par) {
    if (par == nullptr) return "(none)";
    const auto text = par->GetPlainText();
    return std::string(text.begin(), text.end());
  }

  TQZRTFProps props;
  TQZRTFDataCollection document;
  RecordingEngine engine;
};

}  // namespace qz::doc::testing

#endif  // TESTS_RICHTEXT_DOCUMENT_DOCUMENT_FIXTURE_H
