// The text finder takes its find text from the user: the pattern (with its wildcards) and the
// replacement come from the input as well as the text searched. Byte 0 is an absolute stop
// position (255: none), byte 1 the stop character, then the pattern line, the replacement line
// and one line per paragraph. Every combination of the whole-word, case, end-at-word,
// end-at-blank and stop-character options is run forwards, backwards and through ReplaceAll.
// A finding: a found range outside its paragraph, across a paragraph end, empty, or past the
// stop position; a search that finds the same range twice in a row; a ReplaceAll that does
// not end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/code_page.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_finder.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace {

constexpr int kMaxSearches = 256;

struct Input {
  int Stop = -1;
  char16_t StopChar = 0;
  std::string Pattern, Replacement;
  std::vector<std::string> Lines;
};

Input Parse(std::string_view text) {
  Input input;
  if (text.size() < 2) return input;
  input.Stop = static_cast<unsigned char>(text[0]) == 255 ? -1 : static_cast<unsigned char>(text[0]);
  input.StopChar = static_cast<unsigned char>(text[1]);
  text.remove_prefix(2);
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t end = text.find('\n');
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (parts.size() < 3) return input;
  input.Pattern = parts[0];
  input.Replacement = parts[1];
  input.Lines.assign(parts.begin() + 2, parts.end());
  return input;
}

// The found range lies inside one paragraph of the block, is not empty, and (forwards) ends
// before the stop position.
void CheckRange(qz::doc::TQZTextFinder& finder, qz::doc::TQZRTFDataBlock* block, bool forward) {
  const qz::TQZTextPos start = finder.FoundStart(), end = finder.FoundEnd();
  if (start.Par == nullptr || end.Par != start.Par || !block->ContainsPar(start.Par)) __builtin_trap();
  if (start.Pos < 0 || start.Pos >= end.Pos || end.Pos > start.Par->CharCount) __builtin_trap();
  const qz::TQZTextPos stop = finder.StopPosition();
  if (forward && stop.Par != nullptr &&
      (qz::doc::PositionBefore(stop.Par, stop.Pos, start.Par, start.Pos) || (stop.Par == start.Par && end.Pos > stop.Pos)))
    __builtin_trap();
}

void Run(const Input& input, unsigned options) {
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
  document.SetRTFProps(&props);
  auto* body = document.GetOrAddBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
  body->Clear(true);
  qz::TParagraph* last = nullptr;
  for (const std::string& line : input.Lines) {
    auto* par = new qz::TParagraph(body);
    const std::u16string text = pw::AnsiToWide(line);
    if (!text.empty()) par->SetTextWithAttr(text, 0);
    if (last == nullptr)
      body->FirstPar = par;
    else
      last->InsertAfter(par);
    last = par;
  }
  qz::doc::TQZRTFDataCursor& cursor = document.GetCursor();
  cursor.SetRTFDataBlock(body);
  qz::doc::TQZTextFinder& finder = cursor.Finder();
  finder.WholeWords = (options & 1) != 0;
  finder.CaseSensitive = (options & 2) != 0;
  finder.EndAtWord = (options & 4) != 0;
  finder.EndAtBlank = (options & 8) != 0;
  finder.StopChar = (options & 16) != 0 ? input.StopChar : 0;

  finder.PrepareForward();
  finder.SetStopCharPosition(input.Stop);
  qz::TQZTextPos previous;
  for (int n = 0; n < kMaxSearches && finder.FindNext(input.Pattern); ++n) {
    CheckRange(finder, body, true);
    const qz::TQZTextPos now = finder.FoundStart();
    if (now.Par == previous.Par && now.Pos == previous.Pos) __builtin_trap();
    previous = now;
  }

  finder.PrepareBackward();
  previous = {};
  for (int n = 0; n < kMaxSearches && finder.FindPrevious(input.Pattern); ++n) {
    CheckRange(finder, body, false);
    const qz::TQZTextPos now = finder.FoundStart();
    if (now.Par == previous.Par && now.Pos == previous.Pos) __builtin_trap();
    previous = now;
  }

  finder.PrepareForward();
  finder.SetStopCharPosition(input.Stop);
  int before = 0;
  for (qz::TParagraph* par = body->FirstPar; par != nullptr; par = par->NextPar()) before += par->CharCount;
  const int count = finder.ReplaceAll(input.Pattern, input.Replacement);
  // Every replacement consumed at least one character of the old text.
  if (count < 0 || count > before) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  const Input input = Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (input.Lines.empty()) return 0;
  for (unsigned options = 0; options < 32; ++options) Run(input, options);
  return 0;
}
