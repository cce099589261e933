// The embedded-object base: published properties, the saved-object header, natural size and
// scaling, and OLE 1.0 records. Lengths read from a stream are checked against what remains.
#include "richtext/document/embedded_object.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/core/mul_div.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/picture.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/environment.h"
#include "richtext/document/rotate_bitmap.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {

namespace {

// Saves, loads, copies, sizes and paints embedded content, and splits OLE data into records.
// SaveWithHeader writes header, properties, extension and data; LoadWithHeader reads them back in
// that order. The table from PublishedProperties drives saving, loading and Assign, on which Clone
// rests, so a field listed there is both stored and copied. Subclasses supply the actual data
// through LoadFromStream and SaveToStream. PaintArranged places one or more rectangles and
// PaintClipped may go through a scaled, turned bitmap; both end in the virtual Paint.
constexpr std::uint32_t kOLEVersion = 0x00000501;
// The largest object file read into memory.
constexpr std::uintmax_t kMaxObjectFileSize = std::uintmax_t{64} << 20;
// The largest class name of an OLE record; real ones are a few dozen characters.
constexpr std::uint32_t kMaxOLEClassName = 4096;

// Indexed by the numeric value of TQZObjectWriteRTFMode, so the order must stay that of the enum.
// The names are also what the property stream carries.
const char* const kWriteModeNames[] = {"wobAutomatic", "wobOnlyStandard", "wobOnlyRTF", "wobBoth"};

// A position beyond the end counts as nothing left, so callers can compare lengths with the result
// without meeting a negative number.
std::int64_t Remaining(pw::TStream& stream) {
  const std::int64_t left = stream.Size() - stream.Position();
  return left > 0 ? left : 0;
}

// Low byte first: the bytes 01 05 00 00 give 0x00000501. On a short stream the value stays
// untouched and false comes back.
bool ReadUInt32(pw::TStream& stream, std::uint32_t& value) {
  std::uint8_t b[4];
  if (Remaining(stream) < 4 || stream.Read(b, 4) != 4) return false;
  // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more moved up by
  // 24 would not fit a signed int.
  value = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24);
  return true;
}

bool ReadUInt16(pw::TStream& stream, std::uint16_t& value) {
  std::uint8_t b[2];
  if (Remaining(stream) < 2 || stream.Read(b, 2) != 2) return false;
  value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  return true;
}

// Low byte first whatever the machine's own byte order, matching ReadUInt16.
void WriteUInt16(pw::TStream& stream, std::uint16_t value) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  stream.WriteBuffer(b, 2);
}

}  // namespace

// The document is kept as a plain pointer and is not owned. It may be null, so methods that use it
// test it first.
TQZObject::TQZObject(TQZRTFDataCollection* document) : Document(document) {}

// Defined here and not in the header, because the header only declares pw::TPicture and the
// unique_ptr to it needs the complete type to delete it.
TQZObject::~TQZObject() = default;

// Only drops the pointer; the engine itself is left alone.
bool TQZObject::Detach() {
  Engine = nullptr;
  return true;
}

// Returns an object the caller owns, or null when the class is not registered or its descriptor
// makes an object of another class.
TQZObject* TQZObject::Clone(TQZRTFDataCollection* document) const {
  // A new object of the same class, made through the class the environment registers for it.
  TScrivloBasicEnviroment* environment = nullptr;
  if (document != nullptr && document->Props != nullptr)
    environment = dynamic_cast<TScrivloBasicEnviroment*>(document->Props->GetEnviroment());
  // Covers a null document, one without Props, and an environment of another type, for which the
  // cast gives null.
  if (environment == nullptr) environment = QZEnviroment();
  const TQZObjectClass* cls = environment->GetObjectClass(document, ClassName());
  if (cls == nullptr) return nullptr;
  std::unique_ptr<TQZObject> copy(cls->Create(document));
  // A descriptor may answer for a name yet create something else; copying properties and data into
  // a different class would mix up their formats.
  if (!copy || copy->ClassName() != ClassName()) return nullptr;
  copy->Assign(*this);
  return copy.release();
}

// Copies by a round trip through memory streams, so subclasses are covered by their own property
// tables and stream methods. Members outside the table, such as Rotation, are not carried over
// here.
void TQZObject::Assign(const TQZObject& source) {
  // The saving methods are not const, because the property table binds setters as well as getters
  // to the fields.
  auto& from = const_cast<TQZObject&>(source);
  pw::TMemoryStream properties;
  from.SaveComponentData(properties);
  properties.SetPosition(0);
  LoadComponentData(properties);
  pw::TMemoryStream data;
  if (from.SaveToStream(data)) {
    // Set before the load, so that an overriding LoadFromStream already finds the extension of the
    // data it gets.
    FileExtension = from.FileExtension;
    data.SetPosition(0);
    LoadFromStream(data);
  }
}

// The entries capture references to this object's fields or its address, so a table must not
// outlive the object. Each call builds a new one.
TQZPropertyTable TQZObject::PublishedProperties() {
  const auto text = [](const char* name, AnsiString& field) {
    return TQZPublishedProperty{name, TQZPropertyType::Text, {}, {},
                                [&field] { return field; },
                                [&field](const AnsiString& v) { field = v; }, {}};
  };
  const auto integer = [](const char* name, std::int32_t& field) {
    return TQZPublishedProperty{name, TQZPropertyType::Integer,
                                [&field] { return std::int64_t{field}; },
                                [&field](std::int64_t v) { field = static_cast<std::int32_t>(v); },
                                {}, {}, {}};
  };
  TQZPropertyTable table;
  table.push_back(text("StreamName", StreamName));
  table.push_back(text("Extra", Extra));
  table.push_back(text("CustomHTMLWriteAttribute", CustomHTMLWriteAttribute));
  table.push_back(text("ObjName", ObjName));
  table.push_back(integer("ObjTag", ObjTag));
  table.push_back({"UsePageWidth", TQZPropertyType::Boolean, [this] { return std::int64_t{UsePageWidth}; },
                   [this](std::int64_t v) { UsePageWidth = v != 0; }, {}, {}, {}});
  table.push_back(integer("WidthTW", WidthTW));
  table.push_back(integer("HeightTW", HeightTW));
  // Stored by name, not by number. A name that matches none of the four leaves the mode as it was,
  // and the last function reports whether the mode differs from wobAutomatic.
  table.push_back({"WriteRTFMode", TQZPropertyType::Identifier, {}, {},
                   [this] { return AnsiString(kWriteModeNames[static_cast<int>(WriteRTFMode)]); },
                   [this](const AnsiString& v) {
                     for (int i = 0; i < 4; ++i)
                       if (SameTextAscii(v, kWriteModeNames[i])) WriteRTFMode = static_cast<TQZObjectWriteRTFMode>(i);
                   },
                   [this] { return WriteRTFMode != TQZObjectWriteRTFMode::wobAutomatic; }});
  return table;
}

// Returns true even after a broken stream, so the result does not tell callers whether all
// properties arrived.
bool TQZObject::LoadComponentData(pw::TStream& stream) {
  try {
    QZReadComponent(stream, PublishedProperties(), &Name);
  } catch (const std::exception&) {
    // A broken property stream leaves the values read so far; the object stays usable.
  }
  return true;
}

void TQZObject::SaveComponentData(pw::TStream& stream) {
  QZWriteComponent(stream, ClassName(), Name, PublishedProperties());
}

bool TQZObject::LoadFromStream(pw::TStream&) { return false; }

// Wraps the bytes in a memory stream so that a subclass needs only LoadFromStream. The rewind
// matters, as writing leaves the position at the end.
bool TQZObject::LoadFromString(std::string_view text) {
  pw::TMemoryStream stream;
  if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
  stream.SetPosition(0);
  return LoadFromStream(stream);
}

// The extension is taken over even when the file is missing, too large or unreadable; the result
// speaks only for the data.
bool TQZObject::LoadFromFile(const AnsiString& fileName) {
  namespace fs = std::filesystem;
  const fs::path path(fileName);
  FileExtension = path.extension().string();
  // The path library returns the dot as well: "photo.png" gives ".png", kept as "png".
  if (!FileExtension.empty() && FileExtension.front() == '.') FileExtension.erase(0, 1);
  bool result = false;
  std::error_code error;
  if (fs::is_regular_file(path, error)) {
    try {
      const std::uintmax_t size = fs::file_size(path, error);
      std::ifstream file(path, std::ios::binary);
      // The size is checked before the buffer is allocated, so a file above 64 MB costs no memory
      // and simply gives false.
      if (!error && file && size <= kMaxObjectFileSize) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        if (file.read(bytes.data(), static_cast<std::streamsize>(size))) result = LoadFromString(bytes);
      }
    } catch (const std::exception&) {
      result = false;
    }
  }
  // One missing side is enough to replace both, so a width set beforehand is lost when the height
  // is 0.
  if (WidthTW == 0 || HeightTW == 0) GetNaturalSize(WidthTW, HeightTW);
  return result;
}

AnsiString TQZObject::SaveToFile(const AnsiString& fullName) {
  const std::filesystem::path path(fullName);
  return WriteImageFile(path.parent_path().string(), path.filename().string());
}

// Reads the marker, the length with its zero byte, then the name. A failure does not rewind, so a
// caller that wants the bytes again must restore the position itself, as LoadWithHeader does.
AnsiString TQZObject::ReadHeaderName(pw::TStream& stream) {
  std::uint16_t marker = 0, length = 0;
  if (!ReadUInt16(stream, marker) || marker != kQZSavedObjectMarker) return {};
  // The length counts the closing zero, hence 98 + 1. Zero is refused because the later length - 1
  // would wrap around.
  if (!ReadUInt16(stream, length) || length > kQZMaxObjectClassName + 1 || length == 0) return {};
  if (Remaining(stream) < length) return {};
  AnsiString name(length, '\0');
  stream.ReadBuffer(name.data(), length);
  name.resize(length - 1);
  // The name ends at its zero byte.
  if (const std::size_t zero = name.find('\0'); zero != AnsiString::npos) name.resize(zero);
  return name;
}

// For "TQZObject" this writes the marker, the length 10, nine letters and a zero, 14 bytes in all.
// Longer names are cut to 98 characters, so the length never exceeds the 99 that ReadHeaderName
// accepts.
void TQZObject::WriteHeader(pw::TStream& stream, std::string_view className) {
  const std::string_view name = className.substr(0, kQZMaxObjectClassName);
  WriteUInt16(stream, kQZSavedObjectMarker);
  WriteUInt16(stream, static_cast<std::uint16_t>(name.size() + 1));
  stream.WriteBuffer(name.data(), static_cast<std::int32_t>(name.size()));
  const std::uint8_t zero = 0;
  stream.WriteBuffer(&zero, 1);
}

// The four extension bytes are written in every case, as zeros when the data stays outside, so the
// layout is the same for the reader. If writing throws, AfterSave is not called.
void TQZObject::SaveWithHeader(pw::TStream& stream, bool embedAll) {
  BeforeSave();
  WriteHeader(stream, ClassName());
  SaveComponentData(stream);
  const bool embedded = StreamName.empty() || embedAll;
  std::uint8_t extension[4] = {0, 0, 0, 0};
  if (embedded) {
    FileExtension = GetFileExtension();
    // At most three characters fit, which leaves the fourth byte as the closing zero: "jpeg" is
    // stored as "jpe".
    for (std::size_t i = 0; i < 3 && i < FileExtension.size(); ++i)
      extension[i] = static_cast<std::uint8_t>(FileExtension[i]);
  }
  stream.WriteBuffer(extension, 4);
  if (embedded) {
    // Tells SaveToStream and what it calls that a save is running. The flag is cleared on an
    // exception too, or the object would go on looking as if it were being saved.
    SavingData = true;
    try {
      SaveToStream(stream);
    } catch (...) {
      SavingData = false;
      throw;
    }
    SavingData = false;
  }
  AfterSave();
}

// The header decides the path: a matching class name, in any case, brings properties and
// extension; otherwise the data is handed on from where it began.
bool TQZObject::LoadWithHeader(pw::TStream& stream, bool autoName) {
  BeforeLoad();
  const std::int64_t start = stream.Position();
  if (SameTextAscii(ReadHeaderName(stream), ClassName())) {
    LoadComponentData(stream);
    ReadExtension(stream);
  } else {
    // ReadHeaderName has already consumed bytes, which belong to the raw data here and must be
    // read again.
    stream.SetPosition(start);
  }
  // Must follow the properties, whose ObjName would otherwise overwrite the new name.
  if (autoName) MakeAutoName();
  return LoadData(stream);
}

// With fewer than four bytes left nothing is consumed and the extension becomes empty.
void TQZObject::ReadExtension(pw::TStream& stream) {
  char extension[4] = {0, 0, 0, 0};
  if (Remaining(stream) >= 4) stream.ReadBuffer(extension, 4);
  extension[3] = 0;
  FileExtension = extension;
}

bool TQZObject::LoadData(pw::TStream& stream) {
  bool result = true;
  // GetExtension falls back on the class's GetFileExtension, so the branches below are reached
  // only when both are empty.
  if (!GetExtension().empty()) {
    result = LoadFromStream(stream);
    LoadDone = true;
  } else if (!StreamName.empty()) {
    // Kept outside the document: the document's embed-all switch counts as loaded; the rest
    // is the business of the object-stream request of the editor.
    LoadDone = Document != nullptr && Document->EmbedAllObjects;
  } else {
    LoadDone = true;
  }
  Loaded();
  return result;
}

// Empties the picture but keeps the object, so a reference obtained from GetPicture stays valid.
void TQZObject::ClearGraphic() {
  if (picture_) picture_->Clear();
}

pw::TPicture& TQZObject::GetPicture() {
  if (!picture_) picture_ = std::make_unique<pw::TPicture>();
  return *picture_;
}

// A picture made by GetPicture but not yet filled counts as none, which keeps Paint and
// GetNaturalSize from working on an empty one.
pw::TPicture* TQZObject::GetGraphic() const {
  if (!picture_ || (picture_->Bitmap() == nullptr && picture_->Metafile() == nullptr)) return nullptr;
  return picture_.get();
}

// The base takes no parts and deletes the object it was given, so the caller must not touch that
// pointer after false.
bool TQZObject::AddSubObject(const AnsiString&, TQZObject* object) {
  delete object;
  return false;
}

void TQZObject::Paint(pw::TCanvas* canvas, const pw::TRect& rect) {
  pw::TPicture* graphic = GetGraphic();
  if (canvas == nullptr || graphic == nullptr) return;
  canvas->StretchDraw(rect, *graphic);
}

// Stretching is tested first and beats tiling; tiling ignores the fit and alignment bits;
// everything else yields exactly one rectangle.
std::vector<pw::TRect> QZArrangeObject(const pw::TRect& rect, int width, int height, int arrangement) {
  std::vector<pw::TRect> rects;
  if ((arrangement & 0xC) == 0xC) {
    rects.push_back(rect);
    return rects;
  }
  if (arrangement & 0x1) {
    const int tileWidth = (arrangement & 0x4) ? rect.Width() : width;
    const int tileHeight = (arrangement & 0x8) ? rect.Height() : height;
    // A step of zero or less would never move the loops below forward.
    if (tileWidth <= 0 || tileHeight <= 0) return rects;
    // Tiles line up with the origin, so that neighbouring areas continue one pattern.
    const auto down = [](int value, int step) { return value >= 0 ? value / step * step : -((-value + step - 1) / step * step); };
    // Bounds time and memory when tiny tiles meet a large area; the remaining area then stays
    // unpainted.
    constexpr std::size_t kMaxTiles = 100000;
    for (int y = down(rect.Top, tileHeight); y < rect.Bottom && rects.size() < kMaxTiles; y += tileHeight)
      for (int x = down(rect.Left, tileWidth); x < rect.Right && rects.size() < kMaxTiles; x += tileWidth)
        rects.push_back({x, y, x + tileWidth, y + tileHeight});
    return rects;
  }
  int w = width, h = height;
  // Fitting comes before the width and height bits, so either of those replaces the fitted side.
  if (arrangement & 0x2) FitIntoBox(w, h, rect.Width(), rect.Height());
  if (arrangement & 0x4) w = rect.Width();
  if (arrangement & 0x8) h = rect.Height();
  int left = rect.Left, top = rect.Top;
  // Bit 0x20 serves both axes unless a centre bit overrules it. A 100 by 50 object in a 300 by 300
  // area at the origin lands at left 200, top 250 with 0x20, and at left 100, top 250 with 0x30.
  if (arrangement & 0x10)
    left += (rect.Width() - w) / 2;
  else if (arrangement & 0x20)
    left = rect.Right - w;
  if (arrangement & 0x80)
    top += (rect.Height() - h) / 2;
  else if (arrangement & 0x20)
    top = rect.Bottom - h;
  rects.push_back({left, top, left + w, top + h});
  return rects;
}

void TQZObject::PaintArranged(pw::TCanvas* canvas, const pw::TRect& rect, int xResolution, int yResolution,
                              int, int arrangement) {
  if (canvas == nullptr) return;
  pw::DeviceContext* dc = canvas->Handle();
  if (dc == nullptr) return;
  CanvasXResolution = xResolution;
  CanvasYResolution = yResolution;
  // The clip lasts until the matching RestoreDC(-1), which runs on the exception path too;
  // otherwise later drawing on this canvas would stay clipped.
  dc->SaveDC();
  dc->IntersectClipRect(rect.Left, rect.Top, rect.Right, rect.Bottom);
  try {
    // Twips become device units at 1440 per inch: 2880 twips at 96 per inch are 192 pixels.
    for (const pw::TRect& part : QZArrangeObject(rect, pw::MulDiv(WidthTW, xResolution, 1440),
                                                 pw::MulDiv(HeightTW, yResolution, 1440), arrangement))
      Paint(canvas, part);
  } catch (...) {
    dc->RestoreDC(-1);
    throw;
  }
  dc->RestoreDC(-1);
}

// The remainder keeps the sign in C++, so -90 becomes 270 by adding 360, and 450 becomes 90. An
// equal angle returns early and causes no repaint.
void TQZObject::SetRotation(std::int32_t value) {
  value %= 360;
  if (value < 0) value += 360;
  if (value == Rotation) return;
  Rotation = value;
  if (Document != nullptr) Document->BroadcastNotify(qznRepaint, nullptr, nullptr);
}

namespace {

// Keeps the low 24 bits of each pixel and drops the top byte before the rotation works on them.
TQZPixelImage PixelsOf(const pw::TBitmap& bitmap) {
  TQZPixelImage image(bitmap.Width(), bitmap.Height());
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) image.At(x, y) = bitmap.Pixel(x, y) & 0xFFFFFF;
  return image;
}

void CopyPixels(const TQZPixelImage& image, pw::TBitmap& bitmap) {
  bitmap.SetSize(image.Width, image.Height);
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) bitmap.SetPixel(x, y, image.At(x, y));
}

// The largest natural size in pixels that the scaled path paints into a bitmap first.
constexpr int kMaxScaledSide = kQZMaxRotatedSide;

}  // namespace

// Tries the scaled bitmap path and falls back to a direct Paint whenever a condition fails, so
// with a canvas the object gets painted either way.
void TQZObject::PaintClipped(pw::TCanvas* canvas, const pw::TRect& rect, qz::TQZRTFEngineBasis*,
                             int xResolution, int yResolution, int paintFlags) {
  CanvasXResolution = xResolution;
  CanvasYResolution = yResolution;
  PaintModes = static_cast<std::uint8_t>(paintFlags);
  bool painted = false;
  if (canvas != nullptr && (PaintOptions & 1) != 0 && (paintFlags & 1) != 0 && xResolution > 0 &&
      yResolution > 0) {
    std::int32_t naturalWidth = 0, naturalHeight = 0;
    GetNaturalSize(naturalWidth, naturalHeight);
    const int pixelWidth = pw::MulDiv(naturalWidth, xResolution, 1440);
    const int pixelHeight = pw::MulDiv(naturalHeight, yResolution, 1440);
    // Without a natural size there is nothing to scale (and no factor to divide by).
    if (pixelWidth > 0 && pixelHeight > 0 && pixelWidth <= kMaxScaledSide && pixelHeight <= kMaxScaledSide) {
      // The larger of the two ratios: 600 by 400 pixels into a 300 by 100 area gives max(0.5,
      // 0.25) = 0.5.
      double factor = std::max(static_cast<double>(rect.Width()) / pixelWidth,
                               static_cast<double>(rect.Height()) / pixelHeight);
      // More than an inch on both sides; smoothing without rotation is reserved for such objects.
      const bool large = naturalWidth > 1440 && naturalHeight > 1440;
      // The turned bitmap must stay within the sides the rotation makes.
      const bool fits = factor * std::hypot(pixelWidth, pixelHeight) <= kQZMaxRotatedSide;
      if (fits && (Rotation != 0 || ((PaintOptions & 2) != 0 && large && (ForceScaledBitmap() || factor < 1)))) {
        // Within one percent the bitmap is left unscaled, as with 0.995; a small difference in
        // size is left to the drawing below.
        if (std::fabs(factor - 1) < 0.01) factor = 1;
        pw::TBitmap unrotated(pixelWidth, pixelHeight);
        {
          // The bitmap is turned below: the object paints itself unturned into it.
          const std::int32_t rotation = std::exchange(Rotation, 0);
          try {
            Paint(&unrotated.Canvas(), pw::TRect{0, 0, pixelWidth, pixelHeight});
          } catch (...) {
            Rotation = rotation;
            throw;
          }
          // Restored before QZRotateBitmap, which needs the real angle.
          Rotation = rotation;
        }
        TQZPixelImage turned;
        QZRotateBitmap(PixelsOf(unrotated), turned, 0xFFFFFF, 1, factor, Rotation);
        pw::TBitmap result;
        CopyPixels(turned, result);
        // A quarter turn swaps the sides, so stretching over the whole area would distort the
        // picture; it is fitted and centred instead.
        if (Rotation == 90 || Rotation == 270) {
          int w = result.Width(), h = result.Height();
          FitIntoBox(w, h, rect.Width(), rect.Height());
          const int left = rect.Left + (rect.Width() - w) / 2, top = rect.Top + (rect.Height() - h) / 2;
          canvas->StretchDraw(pw::TRect{left, top, left + w, top + h}, result);
        } else if (result.Width() == rect.Width() && result.Height() == rect.Height()) {
          // Equal sizes are drawn pixel for pixel without another resampling.
          canvas->Draw(rect.Left, rect.Top, result);
        } else {
          canvas->StretchDraw(rect, result);
        }
        painted = true;
      } else if (factor != 1) {
        Paint(canvas, rect);
        painted = true;
      }
    }
  }
  if (!painted) Paint(canvas, rect);
}

TQZReadPictData::TQZReadPictData(TQZRTFProps* props) : TQZTextStyle(props) {}

// Makes the record ready for the next picture.
void TQZReadPictData::ResetPict() {
  ClearAttrs(true);
  ExtraData.reset();
  // Must come before Clear, which discards the size it reads. The value only grows from its start
  // of 100000.
  capacity_ = std::max(capacity_, Data.DataSize());
  Data.Clear();
  PictKind = 0;
  BitsPerPixel = Planes = 1;
  PictWidth = PictHeight = GoalWidth = GoalHeight = ScaleX = ScaleY = 0;
  Name.clear();
  std::fill(std::begin(ReaderValues), std::end(ReaderValues), 0);
}

// Converts pixels to twips: 192 pixels at 96 per inch give 2880. Both results are 0 without a
// graphic.
void TQZObject::GetNaturalSize(std::int32_t& width, std::int32_t& height) const {
  const pw::TPicture* graphic = GetGraphic();
  if (graphic == nullptr) {
    width = height = 0;
    return;
  }
  const int ppi = QZGlobals().ScreenResolution > 0 ? QZGlobals().ScreenResolution : 96;
  width = static_cast<std::int32_t>(std::llabs(graphic->Width()) * 1440 / ppi);
  height = static_cast<std::int32_t>(std::llabs(graphic->Height()) * 1440 / ppi);
  if (Document == nullptr || width <= 0 || height <= 0) return;
  const TTextHeader& page = Document->PageHeader();
  const double textWidth = page.GetPageWidth() - page.GetLeftMargin() - page.GetRightMargin();
  const double textHeight = page.GetPageHeight() - page.GetTopMargin() - page.GetBottomMargin();
  const double factor = std::min(textWidth / width, textHeight / height);
  // Both sides shrink by the same factor: 18720 twips over a text width of 9360 gives 0.5 if the
  // height allows it. A picture is never enlarged, and margins that leave no text area leave the
  // size unshrunk.
  if (factor < 1 && factor > 0) {
    width = static_cast<std::int32_t>(std::lround(width * factor));
    height = static_cast<std::int32_t>(std::lround(height * factor));
  }
}

std::int32_t TQZObject::GetNaturalWidth() const {
  // Starts from the present size, so an override of GetNaturalSize that leaves its arguments alone
  // yields that size.
  std::int32_t width = WidthTW, height = HeightTW;
  GetNaturalSize(width, height);
  return width;
}

std::int32_t TQZObject::GetNaturalHeight() const {
  std::int32_t width = WidthTW, height = HeightTW;
  GetNaturalSize(width, height);
  return height;
}

// Also enlarges when both limits are given: 1000 by 500 into 4000 by 4000 has the ratios 0.25 and
// 0.125, and dividing by 0.25 gives 4000 by 2000. A limit of 0 or less counts as ratio 1, which
// rules out enlarging.
void TQZObject::ScaleToFit(std::int32_t maxWidth, std::int32_t maxHeight, bool useNatural) {
  std::int32_t width = WidthTW, height = HeightTW;
  if (useNatural) {
    width = GetNaturalWidth();
    height = GetNaturalHeight();
  }
  const double horizontal = maxWidth > 0 ? static_cast<double>(width) / maxWidth : 1.0;
  const double vertical = maxHeight > 0 ? static_cast<double>(height) / maxHeight : 1.0;
  const double factor = std::max(horizontal, vertical);
  // An object without size (no graphic) keeps its size instead of dividing by zero.
  if (factor <= 0) return;
  WidthTW = static_cast<std::int32_t>(std::lround(width / factor));
  HeightTW = static_cast<std::int32_t>(std::lround(height / factor));
}

// The counter lives in the document and is not reset here, so successive objects go on from the
// last number: after 4, with "_AUTO_5" taken, the name is "_AUTO_6".
void TQZObject::MakeAutoName() {
  if (Document == nullptr) return;
  AnsiString name;
  do {
    ++Document->AutoNameCounter;
    name = "_AUTO_" + std::to_string(Document->AutoNameCounter);
  } while (Document->FindBlockByName(name) != nullptr);
  ObjName = name;
}

// Reads records from the start of the stream, whatever its position, until one does not fit.
// Records read before that are kept, while those of an earlier call are dropped, so pointers from
// OLEData become invalid.
bool TQZObject::ReadOLEData(pw::TStream& data) {
  oleData_.clear();
  bool any = false;
  data.SetPosition(0);
  for (;;) {
    const std::int64_t start = data.Position();
    std::uint32_t version = 0, format = 0, nameLength = 0;
    if (!ReadUInt32(data, version) || version != kOLEVersion) break;
    if (!ReadUInt32(data, format) || !ReadUInt32(data, nameLength)) break;
    // The whole record (24 + B + D bytes) must lie in the data; sums in 64 bits.
    if (nameLength > kMaxOLEClassName || Remaining(data) < std::int64_t{nameLength} + 12) break;
    AnsiString className(nameLength, '\0');
    if (nameLength > 0) data.ReadBuffer(className.data(), static_cast<std::int32_t>(nameLength));
    if (const std::size_t zero = className.find('\0'); zero != AnsiString::npos) className.resize(zero);
    std::uint32_t values[3];
    for (std::uint32_t& value : values) ReadUInt32(data, value);
    const std::uint32_t dataLength = values[2];
    // The stream's write takes a signed 32-bit count, hence the second limit. The position goes
    // back to the start of the rejected record.
    if (Remaining(data) < dataLength || dataLength > static_cast<std::uint32_t>(INT32_MAX)) {
      data.SetPosition(start);
      break;
    }
    // A record without data adds no entry and does not make the result true.
    if (dataLength == 0) continue;
    std::string bytes(dataLength, '\0');
    data.ReadBuffer(bytes.data(), static_cast<std::int32_t>(dataLength));
    auto stream = std::make_unique<TQZObjectDataStream>();
    stream->WriteBuffer(bytes.data(), static_cast<std::int32_t>(dataLength));
    stream->SetPosition(0);
    std::copy(std::begin(values), std::end(values), stream->HeaderValues);
    any = true;
    bool replaced = false;
    // Class names are unique regardless of case; a later record replaces the data of an earlier
    // one, which keeps its place and spelling.
    for (auto& [name, entry] : oleData_)
      if (SameTextAscii(name, className)) {
        entry = std::move(stream);
        replaced = true;
        break;
      }
    if (!replaced) oleData_.emplace_back(className, std::move(stream));
  }
  return any;
}

// The pointer remains owned by this object, so callers must not delete it.
TQZObjectDataStream* TQZObject::OLEData(std::string_view className) const {
  for (const auto& [name, entry] : oleData_)
    if (SameTextAscii(name, className)) return entry.get();
  return nullptr;
}

namespace {

class BaseObjectClass : public TQZObjectClass {
 public:
  AnsiString ClassName() const override { return "TQZObject"; }
  // The caller takes ownership of the new object, as Clone does with its unique_ptr.
  TQZObject* Create(TQZRTFDataCollection* document) const override { return new TQZObject(document); }
};

class TempSaveClass : public TQZObjectClass {
 public:
  AnsiString ClassName() const override { return "TQZTempSaveTextObjHelper"; }
  bool AcceptsFileExtension(std::string_view extension) const override {
    return SameTextAscii(extension, "TQZTempSaveTextObjHelper");
  }
  TQZObject* Create(TQZRTFDataCollection* document) const override {
    return new TQZTempSaveTextObjHelper(document);
  }
};

}  // namespace

// The default compares with the class name itself, so a class meant to show real files has to
// override this.
bool TQZObjectClass::AcceptsFileExtension(std::string_view extension) const {
  return SameTextAscii(extension, ClassName());
}

// Made on first use and kept until the program ends, so the pointer can be held without owning it.
const TQZObjectClass* TQZObjectClass::Base() {
  static const BaseObjectClass base;
  return &base;
}

const TQZObjectClass* TQZObjectClass::TempSaveTextObjHelper() {
  static const TempSaveClass helper;
  return &helper;
}

}  // namespace qz::doc
