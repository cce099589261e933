// Markup tags come with documents and the clipboard: any bytes after "<" must give a tag or
// type 0 without reading past the input or giving back more than was read, and a refused tag
// must leave the input where it was. Read from bytes offered a piece at a time, as the text
// readers offer their buffer, the tags must be those read byte by byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "richtext/formatting/html_tag.h"

namespace {

// Input over the bytes; with a piece size it offers the bytes ahead, that many at most.
class Input : public qz::fmt::TQZByteInput {
 public:
  Input(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  int ReadByte() override {
    if (position_ >= bytes_.size()) return -1;
    return static_cast<unsigned char>(bytes_[position_++]);
  }
  void UngetBytes(int n) override {
    if (n < 0 || static_cast<std::size_t>(n) > position_) __builtin_trap();
    position_ -= static_cast<std::size_t>(n);
  }
  std::string_view PeekInput() override { return bytes_.substr(position_, piece_); }
  void ConsumeInput(std::size_t n) override {
    if (n > piece_ || n > bytes_.size() - position_) __builtin_trap();
    position_ += n;
  }
  std::size_t Position() const { return position_; }

 private:
  std::string_view bytes_;
  std::size_t piece_;
  std::size_t position_ = 0;
};

// Reads tag after tag, as a reader meets them, up to the end of the input; answers what the
// tags held, as one text to compare.
std::string ReadTags(std::string_view bytes, std::size_t piece) {
  Input input(bytes, piece);
  std::string seen;
  while (input.Position() < bytes.size()) {
    const std::size_t before = input.Position();
    auto tag = qz::fmt::TQZCustomHTMLTag::CreateFromReader(input);
    if (tag->Type() == qz::fmt::qztagNone) {
      if (input.Position() != before) __builtin_trap();
      input.ReadByte();  // the reader takes "<" as text and goes on
      continue;
    }
    seen += std::to_string(tag->Type()) + tag->Name() + '\n';
    for (const pw::AnsiString& text : tag->Strings()) seen += text + '\n';
    for (int i = 0; i < tag->ParamCount(); ++i) {
      const pw::AnsiString name = tag->GetParamName(i);
      seen += name + '=' + tag->GetDecodedParam(name, "") + '\n';
      (void)tag->GetIntParamAt(i, 0);
      if (!tag->HasParam(name)) __builtin_trap();
    }
    seen += std::to_string(input.Position()) + '\n';
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string byByte = ReadTags(bytes, 0);
  if (ReadTags(bytes, 5) != byByte) __builtin_trap();
  if (ReadTags(bytes, bytes.size()) != byByte) __builtin_trap();
  return 0;
}
