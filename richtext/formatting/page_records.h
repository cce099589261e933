// The page records of data blocks: a body block's records are made on demand and set up for the
// page's header and footer under the print parameters and sections; every other block has one
// record, set up lazily for the current section's page. Installed into the document layer as its
// page-record source, so that every record of the program comes from GetVirtPage.
#ifndef RICHTEXT_FORMATTING_PAGE_RECORDS_H
#define RICHTEXT_FORMATTING_PAGE_RECORDS_H

#include <cstdint>
#include <functional>

namespace qz::doc {
class TQZRTFDataBlock;
}

namespace qz::fmt {

class TQZVirtPage;

// The most records one GetVirtPage call adds.
constexpr int kMaxPagesPerRequest = 1000000;

// Formats a header or footer block for a page geometry (twips) and returns its height in
// pixels. The block layout installs it; without one a block measures 0.
using TQZSpecialTextMeasure =
    std::function<int(doc::TQZRTFDataBlock& block, int xRes, int yRes, bool ignoreTrailing,
                      std::int32_t pageWidth, std::int32_t pageHeight, std::int32_t left,
                      std::int32_t top, std::int32_t right, std::int32_t bottom)>;
void SetSpecialTextMeasure(TQZSpecialTextMeasure measure);
int GetSpecialTextHeight(doc::TQZRTFDataBlock& block, int xRes, int yRes, bool ignoreTrailing,
                         std::int32_t pageWidth, std::int32_t pageHeight, std::int32_t left,
                         std::int32_t top, std::int32_t right, std::int32_t bottom);

// No first paragraph, or one without successor, children or characters.
bool IsBlockEmpty(doc::TQZRTFDataBlock& block);

// Record n of the block (n < 0 counts as 0), making missing body records; none beyond.
TQZVirtPage* GetVirtPage(doc::TQZRTFDataBlock& block, int n);
// Sets a new body record up for page number pageNumber (from 1).
void InitPage(doc::TQZRTFDataBlock& block, TQZVirtPage& page, int pageNumber);

// Makes the document layer hand out records through GetVirtPage above; idempotent.
void InstallPageRecords();

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_PAGE_RECORDS_H
