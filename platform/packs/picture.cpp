// A BLOB field's bytes read as a PNG picture.
#include "platform/packs/picture.h"

#include "platform/data/field.h"
#include "platform/gfx/bitmap.h"

namespace pw {

bool LoadPictureFromField(TField* field, TBitmap& bitmap) {
  if (!field || field->IsNull()) return false;
  return bitmap.LoadFromPNGBytes(field->AsString());
}

}  // namespace pw
