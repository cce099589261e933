// What the reader and writer tests share: the document tests' document, a stream that
// is not a memory stream (so that input goes through the reader's buffer), a stream that takes
// only so many bytes, and a small line format built on the bases: one paragraph per line,
// "<obj name>" and "</obj>" as paired text objects, everything else as text in the reader's
// code page. The format is registered only here.
#ifndef TESTS_RICHTEXT_FORMATTING_FORMAT_FIXTURE_H
#define TESTS_RICHTEXT_FORMATTING_FORMAT_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/core/stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formatting/html_tag.h"
#include "richtext/formatting/text_reader.h"
#include "richtext/formatting/text_writer.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::fmt::testing {

// Bytes behind the plain stream interface; `limit` caps what one write may take.
class ByteStream : public pw::TStream {
 public:
  explicit ByteStream(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  std::int32_t Read(void* buffer, std::int32_t count) override {
    const auto n = static_cast<std::int32_t>(
        std::min<std::int64_t>(count, static_cast<std::int64_t>(bytes_.size()) - position_));
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    ++reads;
    return n;
  }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    const std::int32_t n = std::min(count, limit);
    limit -= n;
    const auto at = static_cast<std::size_t>(position_);
    if (bytes_.size() < at + static_cast<std::size_t>(n)) bytes_.resize(at + static_cast<std::size_t>(n));
    std::memcpy(bytes_.data() + at, buffer, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  std::int64_t Seek(std::int64_t offset, pw::TSeekOrigin origin) override {
    if (origin == pw::TSeekOrigin::soCurrent) offset += position_;
    if (origin == pw::TSeekOrigin::soEnd) offset += static_cast<std::int64_t>(bytes_.size());
    position_ = std::max<std::int64_t>(offset, 0);
    return position_;
  }
  void SetSize(std::int64_t size) override { bytes_.resize(static_cast<std::size_t>(size)); }
  const std::string& Bytes() const { return bytes_; }

  std::int32_t limit = INT32_MAX;
  int reads = 0;

 private:
  std::string bytes_;
  std::int64_t position_ = 0;
};

// The test-only line format.
class LineReader : public TQZCustomTextReader {
 public:
  using TQZCustomTextReader::TQZCustomTextReader;
  qz::doc::TQZRTFDataBlock* Parse(pw::TStream& stream) override {
    qz::doc::TQZRTFDataBlock* block = TQZCustomTextReader::Parse(stream);
    SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    NewParagraph(10);
    for (int c = ReadByte(); c >= 0; c = ReadByte()) {
      if (c == '\n') {
        NewParagraph(10);
      } else if (c == '<') {
        auto tag = TQZCustomHTMLTag::CreateFromReader(*this);
        if (tag->Type() == qztagNone)
          AddChar(u'<');
        else if (tag->NameIs("obj"))
          AddTextObj(qz::qzobjHyperlink, tag->GetParam("name", ""), true,
                     tag->Type() == qztagClosing, "");
      } else {
        AddAnsiChar(static_cast<std::uint8_t>(c), CodePage);
      }
    }
    SyncStreamPosition();
    return block;
  }
};

// The line format's writer: paragraphs on lines of their own, objects as tags.
class LineWriter : public TQZCustomTextWriter {
 public:
  using TQZCustomTextWriter::TQZCustomTextWriter;
  bool ParagraphStart(TParagraph*, std::uint8_t, qz::TQZTextStyle*) override {
    return !std::exchange(started_, true) || WriteByte('\n');
  }
  bool WriteTextObject(qz::TQZTextObj* obj, TParagraph*, int) override {
    if ((obj->Mode & qz::kQZObjModeClosing) != 0) return WriteString("</obj>");
    return WriteString("<obj name=") && WriteString(obj->Name) && WriteByte('>');
  }

 private:
  bool started_ = false;
};

// The descriptors a test registers with an environment.
class LineReaderClass : public TQZReaderClass {
 public:
  AnsiString ClassName() const override { return "TLineReader"; }
  bool AcceptsFormatName(std::string_view name) const override {
    return name == "LINES" || TQZReaderClass::AcceptsFormatName(name);
  }
  bool RecognizesHeader(std::string_view head) const override { return head.substr(0, 6) == "lines:"; }
  std::unique_ptr<TQZCustomTextReader> Create(TQZRTFDataCollection* document) const override {
    return std::make_unique<LineReader>(document);
  }
};
class LineWriterClass : public TQZWriterClass {
 public:
  AnsiString ClassName() const override { return "TLineWriter"; }
  bool AcceptsFormatName(std::string_view name) const override { return name == "LINES"; }
  std::unique_ptr<TQZCustomTextWriter> Create(TQZRTFDataCollection* document) const override {
    return std::make_unique<LineWriter>(document);
  }
};

// The document tests' document, with its body block made.
class FormatTest : public qz::doc::testing::DocumentTest {
 protected:
  FormatTest() { body = document.GetOrAddBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, ""); }

  // The paragraph's characters as they are, object characters included.
  static std::u16string Text(const TParagraph* par) {
    return std::u16string(par->Text.data(), static_cast<std::size_t>(par->CharCount));
  }

  qz::doc::TQZRTFDataBlock* body = nullptr;
};

}  // namespace qz::fmt::testing

#endif  // TESTS_RICHTEXT_FORMATTING_FORMAT_FIXTURE_H
