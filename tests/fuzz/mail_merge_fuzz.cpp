// Mail merge runs over document text that holds merge fields with their command and condition
// lines, and inserts values that come from data sources. The input is both: its first line is
// the field's name, lines "@name=value" are the handler's answers, "@name#state" a value
// state, "%hex" option bits the handler sets; every other line is an extra line of the field.
// Whatever they say, the merge must neither read nor write outside the text, and every object
// character must still point to its object afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/mail_merge.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace {

struct Input {
  std::string Name;
  std::vector<pw::AnsiString> Extra;
  std::map<std::string, std::string> Texts;
  std::map<std::string, int> States;
  std::uint32_t Options = 0;
};

Input Parse(std::string_view text) {
  Input input;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (first) {
      input.Name = std::string(line);
      first = false;
    } else if (!line.empty() && line.front() == '@') {
      const std::size_t eq = line.find('=');
      const std::size_t hash = line.find('#');
      if (eq != std::string_view::npos)
        input.Texts[std::string(line.substr(1, eq - 1))] = std::string(line.substr(eq + 1));
      else if (hash != std::string_view::npos && hash + 1 < line.size())
        input.States[std::string(line.substr(1, hash - 1))] = (line[hash + 1] - '0') & 3;
    } else if (!line.empty() && line.front() == '%') {
      input.Options = static_cast<std::uint32_t>(std::strtoul(std::string(line.substr(1)).c_str(), nullptr, 16));
    } else {
      input.Extra.emplace_back(line);
    }
  }
  return input;
}

qz::doc::TQZTextObj* AddField(qz::TParagraph* par, const std::string& name, const std::vector<pw::AnsiString>& extra) {
  auto* open = new qz::doc::TQZTextObj();
  open->ObjType = qz::doc::qzobjMergeField;
  open->Mode = qz::kQZObjModePaired | qz::kQZObjModeOpening;
  open->Name = name;
  const std::int32_t pair = open->NewPairNumber();
  par->InsertObject(par->CharCount, open, qz::doc::kOpeningObj, 0);
  par->InsertText(par->CharCount, u"old", 0);
  auto* close = new qz::doc::TQZTextObj();
  close->ObjType = qz::doc::qzobjMergeField;
  close->Mode = qz::kQZObjModePaired | qz::kQZObjModeClosing;
  close->SetPairNumber(pair);
  par->InsertObject(par->CharCount, close, qz::doc::kClosingObj, 0);
  if (!extra.empty()) {
    open->SetUseExtra(true);
    *open->Extra() = extra;
  }
  return open;
}

void CheckObjects(qz::doc::TQZRTFDataBlock* block) {
  for (qz::TParagraph* par = block->FirstPar; par != nullptr; par = par->NextPar())
    for (int i = 0; i < par->CharCount; ++i) {
      const char16_t ch = par->Text[static_cast<std::size_t>(i)];
      if ((ch == qz::doc::kOpeningObj || ch == qz::doc::kClosingObj) && par->ObjectAt(i) == nullptr) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const Input input = Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  // No file is ever read: the merge-data folder does not exist.
  qz::doc::QZMailMergeDataFolder() = "/nonexistent-merge-data";
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
  document.SetRTFProps(&props);
  auto* body = document.GetOrAddBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
  document.GetCursor().SetRTFDataBlock(body);
  body->Clear(true);
  auto* first = new qz::TParagraph(body);
  body->FirstPar = first;
  first->InsertText(0, u"Dear ", 0);
  AddField(first, input.Name, input.Extra);
  auto* second = new qz::TParagraph(body);
  first->InsertAfter(second);
  AddField(second, input.Name, input.Extra);
  second->InsertText(second->CharCount, u" end", 0);
  document.GetCursor().PlaceCaret(first, 0);

  const auto handler = [&input](pw::TObject*, const pw::AnsiString& name, qz::doc::TQZMMInsertTextContents* contents) {
    const auto text = input.Texts.find(name);
    if (text != input.Texts.end()) contents->SetText(text->second);
    const auto state = input.States.find(name);
    if (state != input.States.end()) contents->ValueState = static_cast<std::uint8_t>(state->second);
    contents->Options |= input.Options;
  };
  qz::doc::MergeFields(body, nullptr, false, handler, {}, {}, nullptr, nullptr, {}, qz::doc::qzobjMergeField,
                       input.Options & qz::doc::kQZMergeSniffFormats);
  CheckObjects(body);
  return 0;
}
