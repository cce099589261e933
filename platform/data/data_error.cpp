// Raising the layer's database errors, and the names of the field types in their messages.
#include "platform/data/data_error.h"

#include "platform/data/data_types.h"

namespace pw {

// Copies the pattern character by character and replaces each "%s" with the next argument: "Field
// '%s' not found" with "ID" gives "Field 'ID' not found". Surplus arguments are ignored.
std::string FormatDbText(const char* pattern, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (const char* p = pattern; *p; ++p) {
    // Reading p[1] stays inside the string because at worst it is the terminating zero. A "%"
    // before anything but "s" is copied as it stands.
    if (p[0] == '%' && p[1] == 's') {
      if (next != args.end()) out += *next++;
      // Steps onto the "s"; the loop's own increment then passes it.
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void DatabaseError(const std::string& message, const std::string& component) {
  // With component "Orders" and message "Record not found" the text becomes "Orders: Record not
  // found".
  throw EDatabaseError(component.empty() ? message : component + ": " + message);
}

void DatabaseErrorFmt(const char* pattern, std::initializer_list<std::string> args,
                      const std::string& component) {
  DatabaseError(FormatDbText(pattern, args), component);
}

// The switch has no default, so a value outside the listed kinds drops through to the final return
// and also reads "Unknown".
const char* FieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::ftUnknown: return "Unknown";
    case TFieldType::ftString: return "String";
    case TFieldType::ftSmallint: return "SmallInt";
    case TFieldType::ftInteger: return "Integer";
    case TFieldType::ftWord: return "Word";
    case TFieldType::ftBoolean: return "Boolean";
    case TFieldType::ftFloat: return "Float";
    case TFieldType::ftCurrency: return "Currency";
    case TFieldType::ftBCD: return "BCD";
    case TFieldType::ftDate: return "Date";
    case TFieldType::ftTime: return "Time";
    case TFieldType::ftDateTime: return "DateTime";
    case TFieldType::ftBytes: return "Bytes";
    case TFieldType::ftVarBytes: return "VarBytes";
    case TFieldType::ftAutoInc: return "AutoInc";
    case TFieldType::ftBlob: return "Blob";
    case TFieldType::ftMemo: return "Memo";
    case TFieldType::ftGraphic: return "Graphic";
    case TFieldType::ftFmtMemo: return "FmtMemo";
    case TFieldType::ftParadoxOle: return "ParadoxOle";
    case TFieldType::ftDBaseOle: return "DBaseOle";
    case TFieldType::ftTypedBinary: return "TypedBinary";
    case TFieldType::ftFixedChar: return "FixedChar";
    case TFieldType::ftLargeint: return "LargeInt";
    case TFieldType::ftGuid: return "Guid";
  }
  return "Unknown";
}

}  // namespace pw
