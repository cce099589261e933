// The one clipboard of the process and the registry of format names.
#include "platform/ui/clipboard.h"

#include <algorithm>

#include "platform/core/code_page.h"

namespace pw {

namespace {

std::map<std::string, std::uint32_t>& FormatIds() {
  static std::map<std::string, std::uint32_t> ids;
  return ids;
}

std::string WideBlock(std::u16string_view text) {
  std::string block(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  block.append(2, '\0');
  return block;
}

}  // namespace

std::uint32_t RegisterClipboardFormat(const std::string& name) {
  auto& ids = FormatIds();
  const auto found = ids.find(name);
  if (found != ids.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(kFirstRegisteredFormat + ids.size());
  ids.emplace(name, id);
  return id;
}

std::string ClipboardFormatName(std::uint32_t format) {
  for (const auto& [name, id] : FormatIds())
    if (id == format) return name;
  return {};
}

std::string ClipboardBytesToZero(const std::string& data) { return data.substr(0, data.find('\0')); }

std::u16string ClipboardWideToZero(const std::string& data) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                            (static_cast<unsigned char>(data[i + 1]) << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

void TClipboard::Open() { ++openCount_; }

void TClipboard::Close() {
  if (openCount_ == 0) return;
  if (--openCount_ > 0) return;
  otherFormatsKnown_ = false;
  if (!changed_) return;
  changed_ = false;
  if (bridge_ != nullptr) bridge_->Claim();
}

void TClipboard::Empty() {
  data_.clear();
  changed_ = true;
}

void TClipboard::SetData(std::uint32_t format, std::string data) {
  data_[format] = std::move(data);
  changed_ = true;
}

bool TClipboard::ReadsFromOther() { return bridge_ != nullptr && !changed_ && bridge_->OtherOwner(); }

bool TClipboard::GetRaw(std::uint32_t format, std::string& data) {
  if (ReadsFromOther()) return bridge_->OtherData(format, data);
  const auto found = data_.find(format);
  if (found == data_.end()) return false;
  data = found->second;
  return true;
}

std::vector<std::uint32_t> TClipboard::Formats() {
  std::vector<std::uint32_t> formats;
  if (ReadsFromOther()) {
    // Asking another program costs a round trip: one answer serves while the clipboard is open.
    if (!otherFormatsKnown_ || openCount_ == 0) otherFormats_ = bridge_->OtherFormats();
    otherFormatsKnown_ = openCount_ > 0;
    formats = otherFormats_;
  } else {
    for (const auto& [format, data] : data_) formats.push_back(format);
  }
  // Either text format stands for both.
  const bool text = std::find(formats.begin(), formats.end(), CF_TEXT) != formats.end();
  const bool wide = std::find(formats.begin(), formats.end(), CF_UNICODETEXT) != formats.end();
  if (text && !wide) formats.push_back(CF_UNICODETEXT);
  if (wide && !text) formats.push_back(CF_TEXT);
  return formats;
}

bool TClipboard::HasFormat(std::uint32_t format) {
  const std::vector<std::uint32_t> formats = Formats();
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

bool TClipboard::GetData(std::uint32_t format, std::string& data) {
  data.clear();
  if (GetRaw(format, data)) return true;
  std::string other;
  if (format == CF_UNICODETEXT && GetRaw(CF_TEXT, other)) {
    data = WideBlock(AnsiToWide(ClipboardBytesToZero(other)));
    return true;
  }
  if (format == CF_TEXT && GetRaw(CF_UNICODETEXT, other)) {
    data = WideToAnsi(ClipboardWideToZero(other));
    data.push_back('\0');
    return true;
  }
  return false;
}

bool TClipboard::HasText() { return HasFormat(CF_TEXT); }

AnsiString TClipboard::AsText() {
  std::string data;
  if (!GetData(CF_TEXT, data)) return {};
  return ClipboardBytesToZero(data);
}

void TClipboard::SetAsText(const AnsiString& text) {
  Open();
  Empty();
  std::string block = text;
  block.push_back('\0');
  SetData(CF_TEXT, std::move(block));
  Close();
}

void TClipboard::Clear() {
  Open();
  Empty();
  Close();
}

void TClipboard::OwnershipLost() {
  if (openCount_ > 0) return;  // the process is filling it again
  data_.clear();
}

}  // namespace pw
