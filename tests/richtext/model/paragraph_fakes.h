// Stand-ins for what paragraph trees live in: a document with data blocks, tag names and
// sections, a block that frees its paragraphs, text objects and attached records that count
// what happens to them, and a fixture that builds trees with tables.
#ifndef TESTS_RICHTEXT_MODEL_PARAGRAPH_FAKES_H
#define TESTS_RICHTEXT_MODEL_PARAGRAPH_FAKES_H

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "richtext/model/document_services.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "tests/richtext/model/fake_document.h"

namespace qz::testing {

class TreeDocument : public FakeDocument {
 public:
  std::vector<TQZRTFDataBlock*> Blocks;
  std::deque<TQZRTFSectionProps> Sections;
  int ReformatRequests = 0;
  std::uint32_t WritingIndex = 0;

  int BlockCount() const override { return static_cast<int>(Blocks.size()); }
  TQZRTFDataBlock* GetItem(int index) override { return Blocks[static_cast<std::size_t>(index)]; }
  TParagraph* GetFirstPar() override { return Blocks.empty() ? nullptr : Blocks.front()->FirstPar; }
  int AddTagName(const AnsiString& tag) override {
    for (std::size_t i = 0; i < CustomTagNames.size(); ++i)
      if (CustomTagNames[i] == tag) return static_cast<int>(i) + 1;
    CustomTagNames.push_back(tag);
    return static_cast<int>(CustomTagNames.size());
  }
  void GetTagName(int number, AnsiString& tag) override {
    tag = number >= 1 && number <= static_cast<int>(CustomTagNames.size())
              ? CustomTagNames[static_cast<std::size_t>(number) - 1]
              : AnsiString();
  }
  void RequestReformat(bool) override { ++ReformatRequests; }
  std::uint32_t GetWritingAttrIndex() override { return WritingIndex; }
  TQZRTFSectionProps* AddSectionProps() override {
    TQZRTFSectionProps& section = Sections.emplace_back(this);
    section.SectionId = static_cast<std::int32_t>(Sections.size());
    return &section;
  }
  TQZRTFSectionProps* GetSectionProps(std::int32_t id) override {
    for (TQZRTFSectionProps& section : Sections)
      if (section.SectionId == id) return &section;
    return nullptr;
  }
};

// Frees its paragraphs with itself; its last paragraph is found by walking the top level.
class TreeBlock : public TQZRTFDataBlock {
 public:
  TreeBlock(TQZRTFProps* props, TQZRTFDataCollection* document) {
    Props = props;
    Document = document;
  }
  ~TreeBlock() override { Clear(); }
  void Clear() override {
    while (FirstPar != nullptr) FirstPar->DeletePar();
  }
  TParagraph* GetLastPar() override { return FirstPar != nullptr ? FirstPar->LastSibling() : nullptr; }
  int GetPageCount() const override { return 0; }
  void Reformat(int, int) override { ++Reformats; }
  TQZVirtPage* GetVirtPage(int) override { return nullptr; }

  int Reformats = 0;
};

class FakeTextObj : public TQZTextObj {
 public:
  explicit FakeTextObj(std::uint8_t type, int* freed = nullptr) : freed_(freed) { ObjType = type; }
  ~FakeTextObj() override {
    if (freed_ != nullptr) ++*freed_;
  }
  int Attach(TParagraph* par) override {
    if (par == nullptr) throw pw::Exception("par=nil in TQZTextObj.Attach()");
    return par->AttachTextObject(this);
  }
  TQZTextObj* Clone() const override {
    auto* copy = new FakeTextObj(ObjType, freed_);
    copy->Mode = Mode;
    copy->Name = Name;
    return copy;
  }
  TQZTextObj* CloneFor(TParagraph*) const override { return Clone(); }
  TQZObject* GetObjRef() const override { return nullptr; }
  void SetObjRef(TQZObject*) override {}
  bool IsPictureObj() const override { return false; }
  void SetUseOwnStyle(bool) override {}

 private:
  int* freed_;
};

// Counts invalidations and frees in counters the test owns.
class FakeAttachment : public TQZParAttachment {
 public:
  FakeAttachment(std::int32_t key, int& invalidated, int& freed)
      : invalidated_(invalidated), freed_(freed) {
    Key = key;
  }
  ~FakeAttachment() override { ++freed_; }
  void Invalidate() override { ++invalidated_; }
  TQZParAttachment* Clone() const override { return new FakeAttachment(Key, invalidated_, freed_); }

 private:
  int& invalidated_;
  int& freed_;
};

// One document with a body block, a cursor and a property store; paragraphs built here are
// freed with the body.
class ParagraphTreeTest : public ::testing::Test {
 protected:
  ParagraphTreeTest() {
    document.Props = &props;
    document.Cursor = &cursor;
    cursor.Owner = &document;
    document.Blocks.push_back(&body);
  }

  // A free paragraph of the body holding the text.
  TParagraph* New(std::u16string_view text = u"") {
    auto* par = new TParagraph(&body);
    if (!text.empty()) par->SetTextWithAttr(text, 0);
    return par;
  }
  // A new paragraph at the end of the body's top level.
  TParagraph* Top(std::u16string_view text = u"") {
    TParagraph* par = New(text);
    if (TParagraph* last = body.GetLastPar())
      last->InsertAfter(par);
    else
      body.FirstPar = par;
    return par;
  }
  // A new last child of the parent.
  TParagraph* Child(TParagraph* parent, std::u16string_view text = u"") {
    return parent->AppendChild(New(text));
  }
  // A free table of rows x columns whose cells hold "r<row>c<column>".
  TParagraph* Table(int rows, int columns) {
    TParagraph* table = New();
    table->SetParType(ptTable);
    for (int r = 0; r < rows; ++r) {
      TParagraph* row = Child(table);
      row->SetParType(ptRow);
      for (int c = 0; c < columns; ++c) {
        const std::string name = "r" + std::to_string(r) + "c" + std::to_string(c);
        TParagraph* cell = Child(row, std::u16string(name.begin(), name.end()));
        cell->IncludeState(parstate::Cell);
      }
    }
    return table;
  }
  static std::string Utf8(const TParagraph* par) {
    const WideString text = par->GetPlainText();
    return std::string(text.begin(), text.end());
  }
  // A paragraph's plain text, or its kind name in angle brackets when it has none.
  static std::string Show(const TParagraph* par) {
    if (par == nullptr) return "(none)";
    const std::string text = Utf8(par);
    return text.empty() ? "<" + std::string(QZParTypeNames[par->ParType]) + ">" : text;
  }
  // The paragraphs of the body in document order, "|" between them.
  std::string Order() const {
    std::string out;
    for (const TParagraph* par = body.FirstPar; par != nullptr; par = par->NextPar())
      out += (out.empty() ? "" : "|") + Show(par);
    return out;
  }

  TQZRTFProps props;
  FakeCursor cursor;
  TreeDocument document;
  TreeBlock body{&props, &document};
};

}  // namespace qz::testing

#endif  // TESTS_RICHTEXT_MODEL_PARAGRAPH_FAKES_H
