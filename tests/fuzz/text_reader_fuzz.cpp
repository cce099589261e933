// Documents reach the reader base as untrusted bytes: its scanners, the double-byte code pages,
// child levels, groups and tags must never read past the input, and reading in place from
// memory must build the same text as reading through the 8 KB buffer. The first byte chooses
// the code page and the pair mode.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/memory_stream.h"
#include "platform/core/stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formatting/html_tag.h"
#include "richtext/formatting/text_reader.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace {

// Bytes behind the plain stream interface, so that the reader buffers them.
class PlainStream : public pw::TStream {
 public:
  // Keeps only a view, so the caller's bytes must outlive the stream.
  explicit PlainStream(std::string_view bytes) : bytes_(bytes) {}
  std::int32_t Read(void* buffer, std::int32_t count) override {
    // Clamps the request to what is left: with 10 bytes, position 8 and count 4, n is 2. At the
    // end n is 0, and the line below returns 0 without copying.
    const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(bytes_.size()) - position_);
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return static_cast<std::int32_t>(n);
  }
  std::int32_t Write(const void*, std::int32_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, pw::TSeekOrigin origin) override {
    if (origin == pw::TSeekOrigin::soCurrent) offset += position_;
    if (origin == pw::TSeekOrigin::soEnd) offset += static_cast<std::int64_t>(bytes_.size());
    // A target equal to the size is accepted, since that is the end of the input. A reader that
    // seeks before the start or beyond the end stops the run here instead of being clamped.
    if (offset < 0 || offset > static_cast<std::int64_t>(bytes_.size())) __builtin_trap();
    position_ = offset;
    return position_;
  }
  void SetSize(std::int64_t) override {}

 private:
  std::string_view bytes_;
  std::int64_t position_ = 0;
};

class FuzzReader : public qz::fmt::TQZCustomTextReader {
 public:
  using TQZCustomTextReader::TQZCustomTextReader;
  // The input acts as a small command language: marker bytes pick a reader operation, other bytes
  // go in as text in the current code page. A negative ReadByte ends the loop.
  qz::doc::TQZRTFDataBlock* Parse(pw::TStream& stream) override {
    qz::doc::TQZRTFDataBlock* block = TQZCustomTextReader::Parse(stream);
    SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    NewParagraph(10);
    for (int c = ReadByte(); c >= 0; c = ReadByte()) {
      pw::AnsiString text;
      int value = 0;
      switch (c) {
        case '<': {
          auto tag = qz::fmt::TQZCustomHTMLTag::CreateFromReader(*this);
          // Type qztagNone means no tag was recognised, so the bracket itself is kept as text.
          if (tag->Type() == qz::fmt::qztagNone) AddChar(u'<');
          else AddTextObj(2, tag->GetDecodedParam("name", ""), true, tag->Type() == qz::fmt::qztagClosing, "");
          break;
        }
        case '#': AddCharCode(ReadInteger()); break;
        case '$': if (ReadHexByte(value)) AddAnsiCharCode(value, CodePage); break;
        case '%': if (ReadUntil(';', text)) AddAnsiString(text); break;
        case '&': if (LookAheadText("ab", 3)) HoldChar(u'*'); break;
        case '\n': NewParagraph(10); break;
        case '{': NewChildParagraph(10); break;
        case '}': CloseChildLevel(); break;
        // Steps back over the '~' just read and reads it again. Without that second read the loop
        // would meet the same '~' for ever.
        case '~': UngetBytes(1); ReadByte(); break;
        default: AddAnsiChar(static_cast<std::uint8_t>(c), CodePage);
      }
      // Checked after every operation, so an overrun is caught at the marker that caused it.
      if (GetInputPosition() > TotalSize()) __builtin_trap();
    }
    SyncStreamPosition();
    return block;
  }
};

qz::doc::TQZRTFDataCollection& Document() {
  // Declared before the document that points to it, so it is destroyed after it.
  static qz::TQZRTFProps props;
  static qz::doc::TQZRTFDataCollection document;
  static const bool ready = [] {
    document.SetRTFProps(&props);
    return true;
  }();
  (void)ready;
  return document;
}

// Both runs share one document, so the text is copied out before the block is deleted.
std::u16string ReadAll(pw::TStream& stream, std::int32_t codePage, bool pairMode) {
  FuzzReader reader(&Document());
  reader.CodePage = codePage;
  reader.PairMode = pairMode;
  qz::doc::TQZRTFDataBlock* block = reader.Parse(stream);
  std::u16string text;
  for (qz::TParagraph* par = block->FirstPar; par != nullptr; par = par->NextParInDocument()) {
    text.append(par->Text.data(), static_cast<std::size_t>(par->CharCount));
    // Marks paragraph ends, so "ab" in one paragraph ("ab\n") differs from "a" and "b" in two
    // ("a\nb\n").
    text += u'\n';
  }
  Document().DeleteBlock(block);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no option byte, and size - 1 below would wrap.
  if (size == 0) return 0;
  static constexpr std::int32_t kCodePages[] = {1252, 932, 936, 949, 950, 1251, 0, 65001};
  // The low three bits index the eight entries and bit 3 sets the pair mode: 0x0B gives entry 3,
  // code page 949, with pair mode on.
  const std::int32_t codePage = kCodePages[data[0] & 7];
  const bool pairMode = (data[0] & 8) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  pw::TMemoryStream memory;
  memory.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  PlainStream plain(bytes);
  if (ReadAll(memory, codePage, pairMode) != ReadAll(plain, codePage, pairMode)) __builtin_trap();
  return 0;
}
