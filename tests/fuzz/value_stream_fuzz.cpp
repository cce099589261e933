// Values and parameter lists read from a stream that may come from a peer. The first byte
// chooses the reader: a parameter list (its own definitions), a list of values, or one value
// whose type the next four bytes give (type, sub-type, declared length, scale). Whatever was
// read is written back and shown as text. A finding is a crash, a sanitizer report, an
// allocation far beyond the input (libFuzzer's -rss_limit_mb and -malloc_limit_mb), or an
// exception other than the engine's own.
#include <cstddef>
#include <cstdint>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/value_lists.h"

namespace {

void ShowAll(kvn::TKVNValues& values) {
  for (std::int32_t i = 0; i < values.Count(); ++i)
    if (kvn::TKVNValue* value = values.Value(i)) (void)value->AsString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  kvn::TKVNMemoryStream stream;
  stream.WriteBuffer(data + 1, static_cast<std::int32_t>(size - 1));
  stream.SetPosition(0);
  kvn::TKVNMemoryStream written;
  try {
    switch (data[0] % 3) {
      case 0: {
        kvn::TKVNParamValues params;
        params.LoadFromStream(stream);
        params.SaveToStream(written);
        ShowAll(params);
        break;
      }
      case 1: {
        // A list of values of types the list itself sets up, as a row's values are.
        kvn::TKVNParamValues values;
        values.LoadOutputValues(stream);
        break;
      }
      default: {
        if (size < 5) return 0;
        static const std::int32_t kSubTypes[] = {0, 130, 140, 150};
        kvn::TKVNContainedValue value;
        value.SetDataType(data[1] % 15);
        value.SetSubType(kSubTypes[data[2] % 4]);
        value.SetLength(data[3]);
        value.SetScale(data[4] % 5);
        stream.SetPosition(4);
        value.LoadFromStream(stream);
        value.SaveToStream(written);
        (void)value.AsString();
        break;
      }
    }
  } catch (const kvn::EKVNException&) {
  }
  return 0;
}
