// What a query reads of its statement's shape from the SQL text: the default order of its
// ORDER BY and the one table it names. A finding is a crash, a sanitizer report, any exception,
// an order with an empty field name or a descending field that is not among its fields.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/foundation/cursor.h"
#include "dbengine/session/query_component.h"
#include "platform/data/field_defs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kvn::TKVNQuery query;
  query.SetSQL(text);
  (void)query.PSGetTableName();
  const std::unique_ptr<pw::TIndexDef> order = query.PSGetDefaultOrder();
  if (order == nullptr) return 0;
  const std::string fields = ";" + order->Fields + ";";
  for (const std::string& name : pw::SplitFieldNames(order->Fields))
    if (name.empty()) __builtin_trap();
  if (fields.find(";;") != std::string::npos) __builtin_trap();
  for (const std::string& name : pw::SplitFieldNames(order->DescFields))
    if (fields.find(";" + name + ";") == std::string::npos) __builtin_trap();
  return 0;
}
