// Pictures kept in BLOB fields: PNG data read into a bitmap. Anything that is not a readable
// PNG is refused without touching the bitmap.
#ifndef PLATFORM_PACKS_PICTURE_H
#define PLATFORM_PACKS_PICTURE_H

namespace pw {

class TBitmap;
class TField;

// The field's value as a picture; false for a null or unreadable value.
bool LoadPictureFromField(TField* field, TBitmap& bitmap);

}  // namespace pw

#endif  // PLATFORM_PACKS_PICTURE_H
