// The key layouts of the manual's indexes as the catalog defines them, with their table's
// index page size. Kept apart from the page tests, since the catalog's column header and the
// row-buffer header both name the row header's size.
#ifndef TESTS_DBENGINE_STORAGE_MANUAL_INDEX_LAYOUTS_H
#define TESTS_DBENGINE_STORAGE_MANUAL_INDEX_LAYOUTS_H

#include <cstdint>
#include <vector>

#include "dbengine/storage/index_key_layout.h"

namespace kvn::testing {

struct ManualIndexLayout {
  TKVNIndexKeyLayout Layout;
  std::int32_t PageSize = 0;          // the table's index page size
  std::int32_t CatalogKeySize = 0;    // the catalog's own count
};

std::vector<ManualIndexLayout> ManualIndexLayouts();

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_STORAGE_MANUAL_INDEX_LAYOUTS_H
