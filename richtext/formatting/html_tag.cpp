// The tag parser and the parameter decoding.
#include "richtext/formatting/html_tag.h"

#include "richtext/model/string_builder.h"
#include "richtext/model/text_routines.h"

namespace qz::fmt {

namespace {

bool IsBlank(int c) { return c >= 1 && c <= 32; }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameByte(int c) { return c > 32 && c != '!' && c != '/' && c != '>' && c != '\\'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view WithoutQuotes(std::string_view value) {
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
  if (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
  return value;
}

// A whole decimal number that fits 32 bits, with an optional sign.
bool ParseInt(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > 0x80000000LL) return false;
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFFLL) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

// Reads one tag; counts what it consumed so that a refused tag gives every byte back. Bytes the
// input holds ready are read from a window over them and consumed from the input together,
// before any is given back and at the end, so that the input sees the reads it would see byte
// by byte.
class TQZCustomHTMLTag::Parser {
 public:
  Parser(TQZByteInput& input, TQZCustomHTMLTag& tag) : input_(input), tag_(tag) {}

  void Run() {
    ReadTag();
    Flush();
  }

 private:
  void ReadTag() {
    int c = Next();
    if (c == '!') {
      const int b1 = Next();
      const int b2 = Next();
      if (b1 == '[') {
        tag_.type_ = qztagComment;
        tag_.AddText("[");
        for (int x = b2; x != -1 && x != '>'; x = Next()) tag_.AddText(AnsiString(1, static_cast<char>(x)));
        return;
      }
      if (b1 == '-' && b2 == '-') {
        ReadComment();
        return;
      }
      // A declaration ("<!DOCTYPE html>") reads as a tag named by its keyword.
      if (b2 != -1) Unget(1);
      c = b1;
    }
    if (c == '/') {
      tag_.type_ = qztagClosing;
    } else if (c == '?') {
      tag_.type_ = qztagInstruction;
    } else {
      tag_.type_ = qztagOpening;
      if (c != -1) Unget(1);
    }
    ReadNameAndParams();
  }

  int Next() {
    if (at_ == window_.size()) Refill();
    if (at_ < window_.size()) {
      ++consumed_;
      return static_cast<unsigned char>(window_[at_++]);
    }
    const int c = input_.ReadByte();
    if (c >= 0) ++consumed_;
    return c;
  }
  // What the window gave is consumed from the input, and the window is taken again.
  void Refill() {
    Flush();
    window_ = input_.PeekInput();
  }
  void Flush() {
    if (at_ > 0) input_.ConsumeInput(at_);
    window_ = {};
    at_ = 0;
  }
  // Bytes taken from the window since it was last taken are given back by moving back in it:
  // the input has not been told of them yet.
  void Unget(int n) {
    if (n > consumed_) n = consumed_;
    if (n <= 0) return;
    consumed_ -= n;
    if (static_cast<std::size_t>(n) <= at_) {
      at_ -= static_cast<std::size_t>(n);
      return;
    }
    Flush();
    input_.UngetBytes(n);
  }
  // The rest of a quoted value, up to and with its closing quote, appended to `value`; the
  // bytes the input holds ready are taken a run at a time. Answers the quote, or -1 at the end.
  int ReadQuoted(char quote, AnsiString& value) {
    for (;;) {
      if (at_ == window_.size()) Refill();
      if (at_ == window_.size()) break;
      const std::string_view ready = window_.substr(at_);
      const std::size_t close = ready.find(quote);
      const std::size_t n = close == std::string_view::npos ? ready.size() : close + 1;
      value.append(ready.data(), n);
      at_ += n;
      consumed_ += static_cast<int>(n);
      if (close != std::string_view::npos) return static_cast<unsigned char>(quote);
    }
    for (int c = Next(); c != -1; c = Next()) {
      value += static_cast<char>(c);
      if (c == static_cast<unsigned char>(quote)) return c;
    }
    return -1;
  }
  int Peek() {
    const int c = Next();
    if (c >= 0) Unget(1);
    return c;
  }
  void Refuse() {
    tag_.type_ = qztagNone;
    tag_.values_.clear();
    tag_.names_.clear();
    Unget(consumed_);
  }

  void ReadComment() {
    const int d = Next();
    const int o = Next();
    if (d == 'D' && o == 'O') {
      tag_.type_ = qztagDO;
      tag_.AddText("DO");
      for (int x = Next(); x != -1 && x != '>'; x = Next()) tag_.AddText(AnsiString(1, static_cast<char>(x)));
      return;
    }
    if (o != -1) Unget(1);
    if (d != -1) Unget(1);
    tag_.type_ = qztagComment;
    AnsiString text;
    for (int x = Next(); x != -1; x = Next()) {
      text += static_cast<char>(x);
      if (text.size() >= 3 && text.compare(text.size() - 3, 3, "-->") == 0) {
        text.resize(text.size() - 3);
        break;
      }
    }
    for (std::size_t at = 0; at < text.size(); at += kCommentPiece)
      tag_.AddText(std::string_view(text).substr(at, kCommentPiece));
    if (qz::SameTextAscii(text, "startfragment")) tag_.type_ = qztagStartFragment;
    if (qz::SameTextAscii(text, "endfragment")) tag_.type_ = qztagEndFragment;
  }

  void ReadNameAndParams() {
    AnsiString name;
    int c = Next();
    while (IsNameByte(c)) {
      if (static_cast<int>(name.size()) == kMaxNameLength) {
        Refuse();
        return;
      }
      name += static_cast<char>(c);
      c = Next();
    }
    if (name.empty()) {
      // Nothing after "<" names a tag: all of it is text again.
      Refuse();
      return;
    }
    tag_.SetName(name);
    if (c == '/') tag_.type_ = qztagClosedInItself;
    ReadParams(c);
  }

  // From the byte after the name to the end of the tag.
  void ReadParams(int c) {
    for (;;) {
      while (IsBlank(c)) c = Next();
      if (c == -1 || c == '>') return;
      if (c == '/') {
        c = Next();
        if (c == '>' || c == -1) {
          tag_.type_ = qztagClosedInItself;
          return;
        }
        continue;
      }
      if (c == '?') {
        c = Next();
        if (c == '>') return;
        continue;
      }
      if (!IsLetter(c)) {
        c = Next();
        continue;
      }
      AnsiString name;
      while (IsLetter(c)) {
        if (static_cast<int>(name.size()) < kMaxNameLength) name += static_cast<char>(c);
        c = Next();
      }
      c = ReadValueOf(name, c);
      if (c == kTagDone) return;
    }
  }

  static constexpr int kTagDone = -2;

  // After a parameter name: its value, if any. Answers the next byte to look at, or kTagDone.
  int ReadValueOf(const AnsiString& name, int c) {
    while (IsBlank(c)) c = Next();
    if (c == '[' && Peek() == '[') {
      Next();
      AddParam(name, ReadBracketed());
      return Next();
    }
    if (c != '=') {
      tag_.AddParam(name, "");
      return c;
    }
    c = Next();
    while (IsBlank(c)) c = Next();
    AnsiString value;
    // "=[[...]]" holds attribute text, blanks and nested pairs included; the value keeps its
    // brackets, as a bare one would.
    if (c == '[' && Peek() == '[') {
      Next();
      AddParam(name, "[[" + ReadBracketed() + "]]");
      return Next();
    }
    if (c == '"' || c == '\'') {
      const int quote = c;
      value.reserve(48);  // quoted values are mostly style texts: grown once, not three times
      value += static_cast<char>(c);
      c = ReadQuoted(static_cast<char>(quote), value);
      AddParam(name, std::move(value));
      return c == -1 ? kTagDone : Next();
    }
    while (c != -1 && !IsBlank(c) && c != '>') {
      value += static_cast<char>(c);
      c = Next();
    }
    if (c == '>' && !value.empty() && (value.back() == '/' || value.back() == '?')) {
      if (value.back() == '/') tag_.type_ = qztagClosedInItself;
      value.pop_back();
    }
    AddParam(name, std::move(value));
    return c == '>' || c == -1 ? kTagDone : c;
  }

  // The text up to the "]]" that closes "[[" (nested pairs included), without the brackets;
  // to the end of the input when none does.
  AnsiString ReadBracketed() {
    AnsiString value;
    int level = 1;
    for (int c = Next(); c != -1; c = Next()) {
      if (c == '[' && Peek() == '[') {
        Next();
        if (Peek() != ']') ++level;
        value += "[[";
        continue;
      }
      if (c == ']' && Peek() == ']') {
        Next();
        if (Peek() == ']') {
          // "]]]": the first bracket is text, the last two may close.
          value += ']';
          Unget(1);
          continue;
        }
        if (--level == 0) return value;
        value += "]]";
        continue;
      }
      value += static_cast<char>(c);
    }
    return value;
  }

  void AddParam(const AnsiString& name, AnsiString&& value) {
    if (value.empty()) return;
    tag_.AddParam(name, {});
    tag_.values_.back() = std::move(value);
  }

  TQZByteInput& input_;
  TQZCustomHTMLTag& tag_;
  int consumed_ = 0;  // bytes read since "<" and not given back
  std::string_view window_;  // bytes the input held ready
  std::size_t at_ = 0;       // of them read, not yet consumed from the input
};

std::unique_ptr<TQZCustomHTMLTag> TQZCustomHTMLTag::CreateNamed(std::string_view name, TQZTagType type) {
  auto tag = std::make_unique<TQZCustomHTMLTag>();
  tag->SetName(name);
  tag->type_ = type;
  return tag;
}

std::unique_ptr<TQZCustomHTMLTag> TQZCustomHTMLTag::CreateFromReader(TQZByteInput& input) {
  auto tag = std::make_unique<TQZCustomHTMLTag>();
  ReadFromReader(input, *tag);
  return tag;
}

void TQZCustomHTMLTag::ReadFromReader(TQZByteInput& input, TQZCustomHTMLTag& tag) {
  tag.Clear();
  Parser(input, tag).Run();
}

void TQZCustomHTMLTag::Clear() {
  type_ = qztagNone;
  name_.clear();
  lowerName_.clear();
  values_.clear();
  names_.clear();
  SavedPar = nullptr;
  SavedLevel = 0;
}

void TQZCustomHTMLTag::SetName(std::string_view name) {
  name_ = AnsiString(name);
  lowerName_ = qz::LowerCaseAscii(name);
}

int TQZCustomHTMLTag::IndexOf(std::string_view name) const {
  // The names are kept in lower case; readers ask for several per tag, so no copy is made.
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (qz::SameTextAscii(names_[i], name)) return static_cast<int>(i);
  return -1;
}

bool TQZCustomHTMLTag::HasParam(std::string_view name) const { return IndexOf(name) >= 0; }

AnsiString TQZCustomHTMLTag::GetParamName(int i) const {
  if (i < 0 || i >= ParamCount()) return {};
  return names_[static_cast<std::size_t>(i)];
}

AnsiString TQZCustomHTMLTag::GetParam(std::string_view name, std::string_view def) const {
  const int i = IndexOf(name);
  if (i < 0) return AnsiString(def);
  return AnsiString(WithoutQuotes(values_[static_cast<std::size_t>(i)]));
}

bool TQZCustomHTMLTag::ParamIs(std::string_view name, std::string_view text) const {
  return qz::SameTextAscii(GetParam(name, ""), text);
}

std::int32_t TQZCustomHTMLTag::GetIntParam(std::string_view name, std::int32_t def) const {
  return GetIntParamAt(IndexOf(name), def);
}

std::int32_t TQZCustomHTMLTag::GetIntParamAt(int index, std::int32_t def) const {
  if (index < 0 || index >= ParamCount()) return def;
  std::int32_t value = def;
  if (!ParseInt(WithoutQuotes(WithoutQuotes(values_[static_cast<std::size_t>(index)])), value)) return def;
  return value;
}

AnsiString TQZCustomHTMLTag::GetDecodedParam(std::string_view name, std::string_view def) const {
  return DecodeReferences(GetParam(name, def), true);
}

AnsiString TQZCustomHTMLTag::DecodeReferences(std::string_view raw, bool percentEscapes) {
  if (raw.find('&') == std::string_view::npos && (!percentEscapes || raw.find('%') == std::string_view::npos))
    return AnsiString(raw);
  constexpr std::size_t kLongestEntity = 32;
  qz::TQZStringBuilder out(static_cast<int>(raw.size()), 1252);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char ch = raw[i];
    if (ch == '&') {
      const std::size_t semicolon = raw.find(';', i + 1);
      if (semicolon != AnsiString::npos && semicolon - i - 1 <= kLongestEntity) {
        const std::int32_t code = qz::HTMLEntityToCode(std::string_view(raw).substr(i + 1, semicolon - i - 1));
        if (code >= 0) {
          // Characters beyond 8 bits go through the code page ("&euro;" is byte 128), not
          // cut to their low byte.
          if (code <= 0xFF)
            out.AddByte(static_cast<char>(code));
          else if (code <= 0xFFFF)
            out.AddWideChar(static_cast<char16_t>(code));
          else
            out.AddChar('?');
          i = semicolon;
          continue;
        }
      }
      out.AddByte(ch);
      continue;
    }
    if (!percentEscapes) {
      out.AddByte(ch);
      continue;
    }
    if (ch == '%' && i + 1 < raw.size() && raw[i + 1] == '%') {
      out.AddByte('%');
      ++i;
      continue;
    }
    if (ch == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
      out.AddByte(static_cast<char>(HexValue(raw[i + 1]) << 4 | HexValue(raw[i + 2])));
      i += 2;
      continue;
    }
    out.AddByte(ch);
  }
  return out.GetAnsiString();
}

void TQZCustomHTMLTag::AddParam(std::string_view name, std::string_view value) {
  // Most tags carry a few parameters: room for them at once instead of growing twice.
  if (names_.empty()) {
    names_.reserve(4);
    values_.reserve(4);
  }
  names_.push_back(qz::LowerCaseAscii(name));
  values_.emplace_back(value);
}

}  // namespace qz::fmt
