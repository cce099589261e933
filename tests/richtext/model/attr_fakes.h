// Stand-ins for the attribute interfaces' surroundings: a cursor whose selection walk visits the
// paragraphs and characters of its range in document order and whose applier records the
// change lists it is handed, an engine with the undo and default switches, and a fixture with
// a document, a body block and the document's two owned attribute sets.
#ifndef TESTS_RICHTEXT_MODEL_ATTR_FAKES_H
#define TESTS_RICHTEXT_MODEL_ATTR_FAKES_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/selection_attr.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz {

// Change records compare and print field by field in test expectations.
inline bool operator==(const TQZChangeRecord& a, const TQZChangeRecord& b) {
  return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.Kind == b.Kind;
}
inline std::ostream& operator<<(std::ostream& out, const TQZChangeRecord& r) {
  return out << "{kind " << int(r.Kind) << ": " << r.X << ", " << r.Y << ", " << r.Z << "}";
}

}  // namespace qz

namespace qz::testing {

class SelectionCursor : public TQZRTFDataCursor {
 public:
  struct Applied {
    bool HadRange;
    TQZTextRange Range;
    int HighIndex;
    std::vector<TQZChangeRecord> Records;
  };
  TQZRTFEngineBasis* Engine = nullptr;
  std::vector<std::uint32_t> WalkOptions;  // one entry per walk
  std::vector<Applied> AppliedLists;

  TQZRTFDataBlock* GetRTFDataBlock() override { return nullptr; }
  TQZRTFEngineBasis* GetRTFEngine() override { return Engine; }

  void IterateSelection(void*, std::uint32_t options, const TQZTextRange* range,
                        const TQZIterTextProc&, const TQZIterCharProc& onChar,
                        const TQZIterParProc& onPar) override {
    WalkOptions.push_back(options);
    const TQZTextRange r = range != nullptr ? *range
                                            : TQZTextRange{SelAnchorPar, SelAnchorPos, SelEndPar, SelEndPos};
    for (TParagraph* par = r.StartPar; par != nullptr; par = par->NextParInDocument()) {
      if (onPar) onPar(par);
      const int from = par == r.StartPar ? r.StartPos : 0;
      const int to = par == r.EndPar ? r.EndPos : par->CharCount;
      for (int i = from; i < to; ++i) {
        std::uint32_t none = 0;
        std::uint32_t& word =
            static_cast<std::size_t>(i) < par->CharAttr.size() ? par->CharAttr[static_cast<std::size_t>(i)] : none;
        if (onChar) onChar(par, i, word);
      }
      if (par == r.EndPar) break;
    }
  }

  void ApplyChangeList(bool, bool, const TQZTextRange* range, int count, int highIndex,
                       const TQZChangeRecord* list, int) override {
    AppliedLists.push_back({range != nullptr, range != nullptr ? *range : TQZTextRange{}, highIndex,
                            std::vector<TQZChangeRecord>(list, list + count)});
  }
};

// A record of (id, value) pairs.
inline TQZAttrRecord Rec(std::initializer_list<std::pair<int, int>> items) {
  TQZAttrRecord record;
  for (const auto& [id, value] : items) record.Set(id, static_cast<std::uint16_t>(value));
  return record;
}

// A document with a body block, a cursor, an engine, the writing and default attributes and
// the cursor's own interfaces.
class AttrTest : public ::testing::Test {
 protected:
  AttrTest() {
    document.Props = &props;
    document.Cursor = &cursor;
    cursor.Owner = &document;
    cursor.Engine = &engine;
    document.Blocks.push_back(&body);
    writing = std::make_unique<TQZOwnedCharAttrInterface>(
        &document, [this](TQZOwnedCharAttrInterface*, const TQZAttrRecord& written) {
          WritingReports.push_back(written);
        });
    defaults = std::make_unique<TQZOwnedCharAttrInterface>(&document, nullptr);
    document.WritingAttr = writing.get();
    document.DefaultAttr = defaults.get();
    caret = std::make_unique<TQZCursorCharAttrInterface>(&cursor);
    cursor.CaretAttr = caret.get();
  }

  // A new paragraph at the end of the body holding the text, every character with `word`.
  TParagraph* Par(std::u16string_view text, std::uint32_t word = 0) {
    auto* par = new TParagraph(&body);
    if (!text.empty()) par->SetTextWithAttr(text, word);
    if (TParagraph* last = body.GetLastPar())
      last->InsertAfter(par);
    else
      body.FirstPar = par;
    return par;
  }
  std::uint32_t Word(const TQZAttrRecord& record) { return props.AttrCache().AddCharAttr(record); }
  TQZAttrRecord RecordOf(std::uint32_t word) {
    TQZAttrRecord record;
    props.AttrCache().GetCharAttr(word, record);
    return record;
  }
  int Font(const char* name) { return props.GetFontNr(name); }
  void Select(TParagraph* from, int fromPos, TParagraph* to, int toPos) {
    cursor.SelAnchorPar = from;
    cursor.SelAnchorPos = fromPos;
    cursor.SelEndPar = to;
    cursor.SelEndPos = toPos;
  }
  void Caret(TParagraph* par, int pos) {
    cursor.ActivePar = par;
    cursor.CaretPos = pos;
  }

  TQZRTFProps props;
  FakeEngine engine;
  SelectionCursor cursor;
  TreeDocument document;
  TreeBlock body{&props, &document};
  std::vector<TQZAttrRecord> WritingReports;
  std::unique_ptr<TQZOwnedCharAttrInterface> writing;
  std::unique_ptr<TQZOwnedCharAttrInterface> defaults;
  std::unique_ptr<TQZCursorCharAttrInterface> caret;
};

}  // namespace qz::testing

#endif  // TESTS_RICHTEXT_MODEL_ATTR_FAKES_H
