// The database double's table lookup.
#include "session_services_double.h"

#include <algorithm>
#include <cctype>

namespace kvn::testing {

// Upper-cases the name byte by byte before the lookup, so the set's entries must already be upper
// case: "Items" matches only "ITEMS".
bool DatabaseServicesDouble::TableInTransaction(const std::string& table_name) {
  std::string upper = table_name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return TablesInTransaction.count(upper) != 0;
}

}  // namespace kvn::testing
