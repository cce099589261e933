// Markup tags come with documents and the clipboard: any bytes after "<" must give a tag or
// type 0 without reading past the input or giving back more than was read, and a refused tag
// must leave the input where it was.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "richtext/formatting/html_tag.h"

namespace {

class Input : public qz::fmt::TQZByteInput {
 public:
  explicit Input(std::string_view bytes) : bytes_(bytes) {}
  int ReadByte() override {
    if (position_ >= bytes_.size()) return -1;
    return static_cast<unsigned char>(bytes_[position_++]);
  }
  void UngetBytes(int n) override {
    if (n < 0 || static_cast<std::size_t>(n) > position_) __builtin_trap();
    position_ -= static_cast<std::size_t>(n);
  }
  std::size_t Position() const { return position_; }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(std::string_view(reinterpret_cast<const char*>(data), size));
  // Tag after tag, as a reader meets them, up to the end of the input.
  while (input.Position() < size) {
    const std::size_t before = input.Position();
    auto tag = qz::fmt::TQZCustomHTMLTag::CreateFromReader(input);
    if (tag->Type() == qz::fmt::qztagNone) {
      if (input.Position() != before) __builtin_trap();
      input.ReadByte();  // the reader takes "<" as text and goes on
      continue;
    }
    for (int i = 0; i < tag->ParamCount(); ++i) {
      const pw::AnsiString name = tag->GetParamName(i);
      (void)tag->GetDecodedParam(name, "");
      (void)tag->GetIntParamAt(i, 0);
      if (!tag->HasParam(name)) __builtin_trap();
    }
  }
  return 0;
}
