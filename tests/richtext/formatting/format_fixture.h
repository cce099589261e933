// What the reader and writer tests share: the document tests' document with a body block,
// and the test line format.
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
#include "tests/richtext/line_format.h"

namespace qz::fmt::testing {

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
