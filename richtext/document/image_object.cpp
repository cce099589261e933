/*
 * Loads, paints, saves and exports pictures held as a bitmap or a metafile. Loading sniffs the
 * format, decodes the data and notes the format in kind_; encoded bytes stay beside the picture,
 * JPEG in jpegData_ and PNG or converted data in kept_, so that saving and RTF output can write
 * them without encoding again. The RTF writer tries those bytes first and falls back to a Windows
 * metafile or a bitmap. Painting runs from Paint through PaintUnturned to a routine picked by
 * kind_, the paint modes and the picture's size. WidthTW and HeightTW hold the shown size in
 * twips, 1440 to the inch.
 */
#include "richtext/document/image_object.h"

#include <atomic>
#include <cairo.h>
#include <filesystem>
#include <fstream>

#include "platform/core/stream.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/image_codecs.h"
#include "platform/gfx/metafile.h"
#include "platform/gfx/metafile_format.h"
#include "platform/gfx/picture.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/shape_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {

namespace {

// Pixels per inch assumed wherever a picture gives only pixels: one pixel is 1440 / 96 = 15 twips.
constexpr int kScreenPPI = 96;
// Length in bytes of the header a placeable metafile carries in front of the plain Windows
// metafile.
constexpr std::size_t kPlaceableHeaderSize = 22;

bool Is(const AnsiString& a, std::string_view b) { return SameTextAscii(a, b); }

// Reads from the current position to the end of the stream. An empty string stands for nothing
// left as well as for more than a 32-bit count can express.
std::string ReadRest(pw::TStream& stream) {
  const std::int64_t left = stream.Size() - stream.Position();
  std::string bytes;
  if (left <= 0 || left > 0x7FFFFFFF) return bytes;
  bytes.resize(static_cast<std::size_t>(left));
  // Cut to what was really read, so that a short read leaves no zero bytes at the end.
  bytes.resize(static_cast<std::size_t>(stream.Read(bytes.data(), static_cast<std::int32_t>(left))));
  return bytes;
}

void WriteAll(pw::TStream& stream, const std::string& bytes) {
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Appends picture bytes in the form the output asks for: raw after "\bin" with their count, or as
// two hex digits a byte, so that 0xA7 becomes "a7".
void AppendData(TQZPictureRTFOutput& out, const char* data, std::size_t size) {
  if (out.Binary) {
    // The single space ends the control word and is not part of the count; a reader takes exactly
    // that many bytes after it.
    out.Text += "\\bin" + std::to_string(size) + " ";
    out.Text.append(data, size);
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  out.Text.reserve(out.Text.size() + size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    out.Text += kHex[b >> 4];
    out.Text += kHex[b & 15];
  }
}

AnsiString Num(std::int64_t v) { return std::to_string(v); }

// The text of a number pattern for n: "%d" and "%.Nd" (zero-padded to N digits) are replaced,
// "%%" gives "%", anything else stays as written.
AnsiString FormatNumber(const AnsiString& pattern, int n) {
  AnsiString out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') { out += pattern[i]; continue; }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') { out += '%'; ++i; continue; }
    // Looks ahead with j and moves i only once the pattern proves complete. The test on digits
    // bounds the padding at 199: in "%.200d" reading stops at 20, the next character is no "d",
    // and the text stays as written.
    std::size_t j = i + 1;
    std::size_t digits = 0;
    if (j < pattern.size() && pattern[j] == '.') {
      ++j;
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && digits < 20)
        digits = digits * 10 + static_cast<std::size_t>(pattern[j++] - '0');
    }
    if (j < pattern.size() && pattern[j] == 'd') {
      AnsiString number = std::to_string(n);
      // Pads on the left only: "%.3d" gives "007" for 7 and "1234" for 1234.
      if (number.size() < digits) number.insert(0, digits - number.size(), '0');
      out += number;
      i = j;
    } else {
      // Only the "%" is copied here; the characters after it are then walked as ordinary text.
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

// Not recursive: WriteImageFile holds it while it calls GetSaveFormat and MakeExportFileName, so
// those two and whatever they call must not take it again.
std::mutex& QZImageLock() {
  static std::mutex lock;
  return lock;
}

// Picks the format from the extension and the first ten bytes, and corrects the extension where
// the bytes decide. The order of the tests matters: "WMF" with a PNG signature passes over the
// metafile test and ends as PNG, while "JFIF" at offset 6 beats an extension of PNG or GIF. The
// BMP signature counts only when there is no extension, and a GIF is known by its extension alone.
TQZGraphicKind QZSniffPicture(AnsiString& extension, const unsigned char (&head)[10]) {
  const bool png = head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
  if (Is(extension, "BMP") || (extension.empty() && head[0] == 'B' && head[1] == 'M')) {
    extension = "BMP";
    return TQZGraphicKind::Bitmap;
  }
  if ((Is(extension, "WMF") || Is(extension, "EMF")) && !png) return TQZGraphicKind::Metafile;
  if (Is(extension, "JPG") || Is(extension, "JPEG") ||
      (head[6] == 'J' && head[7] == 'F' && head[8] == 'I' && head[9] == 'F')) {
    extension = "JPG";
    return TQZGraphicKind::JPEG;
  }
  if (Is(extension, "PNG") || (head[0] == 0x89 && png)) {
    extension = "PNG";
    return TQZGraphicKind::PNG;
  }
  if (Is(extension, "GIF")) return TQZGraphicKind::GIF;
  return TQZGraphicKind::None;
}

// Falls back to the extension that suits the held picture when none is stored. One leading dot
// goes, so ".png" gives "png"; a lone "." stays, and the case is not changed.
AnsiString TQZOCustomImage::ExtensionNoDot() const {
  AnsiString ext = FileExtension.empty() ? GetFileExtension() : FileExtension;
  if (ext.size() > 1 && ext[0] == '.') ext.erase(0, 1);
  return ext;
}

AnsiString TQZOCustomImage::GetFileExtension() const {
  switch (kind_) {
    // Without kept bytes there is no PNG to write, so the stored extension is returned instead.
    case TQZGraphicKind::PNG: if (kept_) return "PNG"; break;
    case TQZGraphicKind::JPEG: return "JPG";
    case TQZGraphicKind::Bitmap: return "BMP";
    case TQZGraphicKind::Metafile: return "EMF";
    default: break;
  }
  return FileExtension;
}

bool TQZOCustomImage::HasRasterGraphic() const {
  return kind_ == TQZGraphicKind::Bitmap || kind_ == TQZGraphicKind::PNG || kind_ == TQZGraphicKind::JPEG;
}

// kept_ is not emptied here. LoadFromStream relies on that: it stores the PNG bytes before Decode,
// which calls this method.
void TQZOCustomImage::ClearGraphic() {
  TQZObject::ClearGraphic();
  kind_ = TQZGraphicKind::None;
  jpegData_.clear();
}

// Copies the metafile or bitmap out of the given picture. The old picture is cleared first, so a
// source holding neither leaves this object without one and gives false.
bool TQZOCustomImage::SetGraphic(const pw::TPicture& graphic) {
  ClearGraphic();
  if (graphic.Metafile() != nullptr) {
    GetPicture().NewMetafile(0, 0) = *graphic.Metafile();
    kind_ = TQZGraphicKind::Metafile;
  } else if (graphic.Bitmap() != nullptr) {
    pw::TBitmap& bitmap = GetPicture().NewBitmap(graphic.Width(), graphic.Height());
    bitmap.Assign(*graphic.Bitmap());
    kind_ = TQZGraphicKind::Bitmap;
  } else {
    return false;
  }
  // A size set earlier is respected; if either side is missing, both are taken from the pixels, so
  // 200 pixels become 3000 twips.
  if (WidthTW == 0 || HeightTW == 0) {
    WidthTW = graphic.Width() * 1440 / kScreenPPI;
    HeightTW = graphic.Height() * 1440 / kScreenPPI;
  }
  return true;
}

// Decodes into a local bitmap and replaces the held picture only on success, so that broken data
// leaves the old one in place.
bool TQZOCustomImage::Decode(TQZGraphicKind kind, const std::string& bytes) {
  pw::TBitmap decoded;
  bool ok = false;
  switch (kind) {
    case TQZGraphicKind::Bitmap: ok = pw::DecodeBMP(bytes, decoded); break;
    case TQZGraphicKind::PNG: ok = pw::DecodePNG(bytes, decoded); break;
    case TQZGraphicKind::JPEG: ok = pw::DecodeJPEG(bytes, decoded, &jpegGray_); break;
    case TQZGraphicKind::GIF: ok = pw::DecodeGIF(bytes, decoded); break;
    default: break;
  }
  if (!ok) return false;
  ClearGraphic();
  GetPicture().NewBitmap(decoded.Width(), decoded.Height()).Assign(decoded);
  kind_ = kind;
  // Has to follow ClearGraphic, which empties jpegData_. The bytes are kept so that saving and PDF
  // output need not compress the picture a second time.
  if (kind == TQZGraphicKind::JPEG) jpegData_ = bytes;
  return true;
}

// Reads the picture from the stream's position to its end. The first ten bytes are read only to
// sniff the format, and the position is then put back, so that the decoder gets the data whole.
// Four bytes or fewer, or an unknown format, give false with the stream back at its start.
bool TQZOCustomImage::LoadFromStream(pw::TStream& stream) {
  kept_.reset();
  const std::int64_t start = stream.Position();
  AnsiString ext = ExtensionNoDot();
  unsigned char head[10] = {0};
  const std::int64_t left = stream.Size() - start;
  stream.Read(head, static_cast<std::int32_t>(std::min<std::int64_t>(10, std::max<std::int64_t>(left, 0))));
  stream.SetPosition(start);
  if (left <= 4) return false;
  const TQZGraphicKind kind = QZSniffPicture(ext, head);
  if (kind == TQZGraphicKind::None) {
    stream.SetPosition(start);
    return false;
  }
  // Stored before decoding, because sniffing may have corrected it; it therefore changes even when
  // the decoding below fails.
  FileExtension = ext;
  const std::string bytes = ReadRest(stream);
  if (kind == TQZGraphicKind::Metafile) {
    pw::TMetafile metafile;
    if (!pw::LoadMetafile(bytes, metafile)) return false;
    ClearGraphic();
    GetPicture().NewMetafile(0, 0) = std::move(metafile);
    kind_ = TQZGraphicKind::Metafile;
    return true;
  }
  // Kept before decoding. If the object held no picture and the decoder fails, kind_ stays None
  // and GetSaveFormat can still write these bytes.
  if (kind == TQZGraphicKind::PNG) kept_ = bytes;
  if (!Decode(kind, bytes)) return false;
  if (kind == TQZGraphicKind::GIF) {
    // No save format writes GIF: the picture is kept as the PNG of its decoded frame, so
    // that saving the document writes its bytes.
    std::string png;
    if (!pw::EncodePNG(*GetPicture().Bitmap(), png)) return false;
    kept_ = std::move(png);
    kind_ = TQZGraphicKind::PNG;
    FileExtension = "PNG";
  }
  return true;
}

// Writes the picture in the format it can be saved in without loss of the kept bytes, and sets
// FileExtension to match what was written. Callers must therefore read the extension after this
// call, not before it. False means that nothing was written.
bool TQZOCustomImage::GetSaveFormat(pw::TStream& stream) {
  FileExtension = UpperCaseAscii(FileExtension);
  // A reference, so it follows the upper-casing above and later assignments to FileExtension.
  const AnsiString& ext = FileExtension;
  if (kind_ == TQZGraphicKind::None) {
    if (kept_ && !ext.empty()) {
      WriteAll(stream, *kept_);
      return true;
    }
    return false;
  }
  // UpdateFileExtension leaves "JPEG" together with converted bytes in kept_, while kind_ still
  // says Bitmap or Metafile. The kept bytes must win here, or the switch below would write a BMP
  // or EMF.
  if (kept_ && ((kind_ == TQZGraphicKind::Bitmap && (ext == "JPG" || ext == "PNG")) || ext == "JPEG")) {
    WriteAll(stream, *kept_);
    return true;
  }
  switch (kind_) {
    // A PNG is written only from its kept bytes; nothing is encoded here, so without them or under
    // another extension the save is refused.
    case TQZGraphicKind::PNG:
      if (kept_ && ext == "PNG") {
        WriteAll(stream, *kept_);
        return true;
      }
      return false;
    case TQZGraphicKind::JPEG:
      WriteAll(stream, jpegData_);
      FileExtension = "JPG";
      return true;
    case TQZGraphicKind::Bitmap:
      WriteAll(stream, pw::EncodeBMP(*GetPicture().Bitmap()));
      FileExtension = "BMP";
      return true;
    case TQZGraphicKind::Metafile: {
      std::string data;
      if (!pw::SaveMetafile(*GetPicture().Metafile(), data)) return false;
      WriteAll(stream, data);
      FileExtension = "EMF";
      return true;
    }
    default:
      return false;
  }
}

bool QZIsRasterOnlyMetafile(const pw::TMetafile& metafile) { return pw::IsRasterOnlyMetafile(metafile); }

// Makes a JPEG of a bitmap or of a metafile made up of pictures. Formats that are already
// compressed are refused by their extension. Both arguments change only on success, so a caller
// can go on with its old extension after false.
bool TQZOCustomImage::ConvertToJPEG(AnsiString& extension, std::string& target) {
  if (Is(extension, "JPG") || Is(extension, "PNG") || Is(extension, "GIF") || Is(extension, "JPEG")) return false;
  pw::TPicture* graphic = GetGraphic();
  if (graphic == nullptr) return false;
  std::string data;
  if (const pw::TMetafile* metafile = graphic->Metafile()) {
    // Only a metafile of pictures alone loses nothing as a JPEG: drawn at 200 dpi.
    if (!QZIsRasterOnlyMetafile(*metafile)) return false;
    // The metafile's size is in hundredths of a millimetre and an inch has 2540 of them: 2540
    // gives 200 pixels, 5080 gives 400.
    const std::int64_t w = std::int64_t{metafile->MMWidth()} * 200 / 2540;
    const std::int64_t h = std::int64_t{metafile->MMHeight()} * 200 / 2540;
    if (w <= 0 || h <= 0 || !pw::ImageSizeAllowed(w, h)) return false;
    pw::TBitmap bitmap(static_cast<int>(w), static_cast<int>(h));
    // A JPEG has no transparency, so parts that the metafile does not paint need a ground; here
    // they come out white.
    bitmap.DC().FillRect(pw::Rect(0, 0, bitmap.Width(), bitmap.Height()), {pw::TBrushStyle::bsSolid, pw::clWhite});
    metafile->Play(bitmap.DC(), pw::Rect(0, 0, bitmap.Width(), bitmap.Height()));
    if (!pw::EncodeJPEG(bitmap, 90, data)) return false;
  } else if (graphic->Bitmap() != nullptr) {
    if (!pw::EncodeJPEG(*graphic->Bitmap(), 90, data)) return false;
  } else {
    return false;
  }
  target = std::move(data);
  extension = "JPEG";
  return true;
}

// Settles the extension before a save. After a conversion it is "JPEG" and kept_ holds the
// matching bytes; otherwise the extension is merely stored without its dot.
void TQZOCustomImage::UpdateFileExtension() {
  AnsiString ext = ExtensionNoDot();
  std::string data;
  if (ConvertToJPEG(ext, data)) kept_ = std::move(data);
  FileExtension = ext;
}

// Builds the path for an export by plain joining, so a folder that is not empty must already end
// in a separator; WriteImageFile sees to that. Without a pattern the name is used even if such a
// file exists. An empty result means that the name was refused.
AnsiString TQZOCustomImage::MakeExportFileName(const AnsiString& folder, const AnsiString& base,
                                               const AnsiString& extension, const AnsiString& pattern) {
  // Base, number and extension come from documents: a name that would reach another folder
  // gets no file at all.
  const auto leaves = [](const AnsiString& leaf) {
    return leaf.find('/') == AnsiString::npos && leaf != "." && leaf != "..";
  };
  std::error_code ec;
  // A failure is not reported here; writing the file then fails in WriteImageFile, which returns
  // an empty name.
  std::filesystem::create_directories(folder, ec);
  if (pattern.empty()) return leaves(base + "." + extension) ? folder + base + "." + extension : AnsiString();
  AnsiString previous;
  AnsiString leaf;
  // Counts up to the first free name: with pattern "_%.2d" and "a_01.PNG" present, "a_02.PNG" is
  // taken. A pattern without a number gives the same suffix twice, which ends the loop with the
  // existing name instead of running forever.
  for (int n = 1;; ++n) {
    const AnsiString suffix = FormatNumber(pattern, n);
    leaf = base + suffix + "." + extension;
    // A dangling link counts as taken: it is never written through.
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder + leaf, ec)) || suffix == previous) break;
    previous = suffix;
  }
  return leaves(leaf) ? folder + leaf : AnsiString();
}

// Exports the picture to a file, or to the stream if one is given, and returns the name chosen. An
// empty result means that there was nothing to write, the name was refused or writing failed.
AnsiString TQZOCustomImage::WriteImageFile(const AnsiString& folder, const AnsiString& baseName, pw::TStream* stream,
                                           bool convert, const AnsiString& pattern) {
  {
    std::lock_guard<std::mutex> guard(QZImageLock());
    std::error_code ec;
    // A repeated export to the same folder and base name reuses the last file as long as it still
    // exists, so numbered patterns do not produce a new copy each time.
    if (folder == LastExportFolder && baseName == LastExportBase && !LastExportName.empty() &&
        std::filesystem::exists(LastExportName, ec))
      return LastExportName;
  }
  LastExportFolder = folder;
  LastExportBase = baseName;
  // Emptied before the work starts, so that an early return below cannot leave an old name to be
  // reused.
  LastExportName.clear();
  AnsiString dir = folder;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  AnsiString base = baseName;
  // Only the last extension goes: "photo.old.png" becomes "photo.old".
  if (const auto dot = base.rfind('.'); dot != AnsiString::npos) base.erase(dot);
  AnsiString ext = ExtensionNoDot();
  std::optional<std::string> converted;
  if (convert && !Is(ext, "JPG") && !Is(ext, "PNG") && !Is(ext, "GIF") && !Is(ext, "JPEG")) {
    std::string data;
    if (ConvertToJPEG(ext, data)) {
      kept_ = data;
      converted = std::move(data);
    }
  }
  std::lock_guard<std::mutex> guard(QZImageLock());
  try {
    std::string data;
    // Freshly converted bytes come first, then those kept from loading; only without either is the
    // picture encoded by GetSaveFormat.
    if (converted) {
      data = *converted;
    } else if (kept_) {
      data = *kept_;
    } else {
      pw::TMemoryStream saved;
      if (GetSaveFormat(saved)) {
        data.resize(static_cast<std::size_t>(saved.Size()));
        saved.SetPosition(0);
        if (!data.empty()) saved.ReadBuffer(data.data(), static_cast<std::int32_t>(data.size()));
      }
      // Read again because GetSaveFormat may have changed it, for example to "BMP" or "EMF"; the
      // file name has to match the bytes.
      ext = ExtensionNoDot();
    }
    if (data.empty() || ext.empty()) return {};
    const AnsiString name = MakeExportFileName(dir, base, ext, pattern);
    if (name.empty()) return {};
    std::error_code ec;
    // An existing file is overwritten, but a link in its place could send the data anywhere.
    if (stream == nullptr && std::filesystem::is_symlink(std::filesystem::symlink_status(name, ec))) return {};
    // With a stream the name is still chosen and remembered, but no file of that name is created
    // here.
    if (stream != nullptr) {
      WriteAll(*stream, data);
    } else {
      std::ofstream file(name, std::ios::binary | std::ios::trunc);
      file.write(data.data(), static_cast<std::streamsize>(data.size()));
      if (!file) return {};
    }
    LastExportName = name;
  } catch (const std::exception&) {
    LastExportName.clear();
  }
  return LastExportName;
}

// Writes the picture as JPEG or PNG from bytes already at hand. False, with nothing added to the
// text, tells WriteRTF to use a metafile or bitmap instead.
bool TQZOCustomImage::WriteRTFPict(TQZPictureRTFOutput& out, const TQZTextObj& textObj) {
  const AnsiString ext = ExtensionNoDot();
  const bool jpeg = (Is(ext, "JPG") || Is(ext, "JPEG")) && (kind_ == TQZGraphicKind::JPEG || kept_);
  const bool png = (Is(ext, "PNG") || Is(ext, "GIF")) && kept_;
  if (!jpeg && !png) return false;
  if (out.NoCompression) {
    useTempBitmap_ = true;
    return false;
  }
  pw::TPicture* graphic = GetGraphic();
  // Pixels turned into twips at 96 to the inch: 96 pixels give 1440. The goal sizes come from the
  // text object, so they carry the size shown in the document.
  const int w = graphic != nullptr ? graphic->Width() * 1440 / 96 : 0;
  const int h = graphic != nullptr ? graphic->Height() * 1440 / 96 : 0;
  out.Text += (jpeg ? "\\jpegblip" : "\\pngblip");
  out.Text += "\\picw" + Num(w) + "\\pich" + Num(h) + "\\picwgoal" + Num(textObj.Width) + "\\pichgoal" +
              Num(textObj.Height) + "\r\n";
  const std::string& data = kept_ ? *kept_ : jpegData_;
  AppendData(out, data.data(), data.size());
  return true;
}

// Writes either a link field or the picture itself. The link is the given name, else the text
// object's stored source, else StreamName; AlwaysEmbed drops whichever was found. A name given by
// the caller is always written as a link otherwise, while the two fallbacks count only when
// SaveFlagBit6 is off.
void TQZOCustomImage::WriteRTF(TQZPictureRTFOutput& out, const TQZTextObj& textObj, const AnsiString& linkName) {
  AnsiString link = linkName;
  if (link.empty()) link = textObj.StoredSource();
  if (link.empty()) link = StreamName;
  if (out.AlwaysEmbed) link.clear();
  if (!link.empty() && (!linkName.empty() || !out.SaveFlagBit6)) {
    AnsiString escaped;
    for (char c : link) {
      // Escaped twice, once for the field instruction and once for RTF: one backslash becomes two
      // in the instruction and four in the file. Braces mean something to RTF alone and take one
      // backslash.
      if (c == '\\') escaped += "\\\\\\\\";
      else if (c == '"') escaped += "\\\\\"";  // a quote would end the file name early
      else if (c == '{' || c == '}') { escaped += '\\'; escaped += c; }
      else escaped += c;
    }
    out.Text += "\r{\\field{\\*\\fldinst{INCLUDEPICTURE \"" + escaped + "\" MERGEFORMAT \\\\d \\\\w" +
                Num(textObj.Width) + " \\\\h" + Num(textObj.Height);
    const int positionMode = textObj.GetPositionMode();
    if (positionMode != 0)
      out.Text += " \\\\pm" + Num(positionMode) + " \\\\px" + Num(textObj.RelX()) + " \\\\py" +
                  Num(textObj.RelY()) + " \\\\pw" + Num(textObj.Wrap());
    out.Text += "}}}";
    return;
  }
  if (GetGraphic() == nullptr) return;
  // Remembered so that the text can be cut back to this point if no form of the picture can be
  // written.
  const std::size_t groupStart = out.Text.size();
  const std::uint32_t mode = textObj.Mode;
  // Either of the two bits makes the picture a positioned shape. With 0x40 it is anchored
  // vertically to its paragraph, with 0x80 alone to the page.
  const bool shape = (mode & 0xC0) != 0;
  if (shape) {
    out.Text += "{\\shp{\\*\\shpinst\\shpleft" + Num(textObj.RelX()) + "\\shptop" + Num(textObj.RelY()) +
                "\\shpright" + Num(textObj.Width + textObj.RelX()) + "\\shpbottom" +
                Num(textObj.Height + textObj.RelY()) +
                ((mode & 0x40) != 0 ? "\\shpbypara\\shpbxpage" : "\\shpbxpage\\shpbypage");
    if (textObj.Frame() == 0) out.Text += "{\\sp{\\sn shapeType}{\\sv 75}}";
    // Five groups are open after this line. The closing brace that both forms share ends one of
    // them, and the four added for a shape end the rest; a change on one side needs the same on
    // the other.
    out.Text += "{\\sp{\\sn pib}{\\sv{";
    static const char* const kWrap[] = {"\\shpwr2\\shpwrk3", "\\shpwr2\\shpwrk1", "\\shpwr2\\shpwrk2",
                                        "\\shpwr3", "\\shpwr2\\shpwrk0", "", "\\shpwr1"};
    // The table is indexed by the wrap value from 0 to 6; 5 has no control words, and a value
    // outside the range writes none.
    if (textObj.Wrap() >= 0 && textObj.Wrap() <= 6) out.Text += kWrap[textObj.Wrap()];
    if ((mode & 0x1000) != 0) out.Text += "\\qzshppos1";
    else if ((mode & 0x800) != 0) out.Text += "\\qzshppos2";
    else if ((mode & 0x400) != 0) out.Text += "\\qzshppos3";
  } else {
    out.Text += "{";
  }
  WriteRTFShapeStart(out);
  out.Text += "\\pict";
  if (Rotation != 0) out.Text += "\\shprotation" + Num(Rotation);
  useTempBitmap_ = false;
  bool wrote = WriteRTFPict(out, textObj);
  if (!wrote && GetGraphic() != nullptr && GetGraphic()->Metafile() != nullptr) {
    // Any metafile goes out as a Windows metafile: its placeable form without the header.
    pw::TMetafile& metafile = *GetGraphic()->Metafile();
    // The flag is switched only for the save and then restored, so that writing a document does
    // not change the picture it holds.
    const bool enhanced = metafile.Enhanced();
    metafile.SetEnhanced(false);
    std::string data;
    const bool saved = pw::SaveMetafile(metafile, data);
    metafile.SetEnhanced(enhanced);
    if (saved && data.size() > kPlaceableHeaderSize) {
      // Here the picture size is in hundredths of a millimetre, as the mapping mode wants: 1440
      // twips * 254 / 144 gives 2540. The goal sizes stay in twips.
      AnsiString header = "\\wmetafile8\\picw" + Num(std::int64_t{textObj.Width} * 254 / 144) + "\\pich" +
                          Num(std::int64_t{textObj.Height} * 254 / 144) + "\\picwgoal" + Num(textObj.Width) +
                          "\\pichgoal" + Num(textObj.Height) + "\r\n";
      if (header.size() > 200) header.resize(200);
      out.Text += header;
      AppendData(out, data.data() + kPlaceableHeaderSize, data.size() - kPlaceableHeaderSize);
      wrote = true;
    }
  } else if (!wrote && GetGraphic() != nullptr && GetGraphic()->Bitmap() != nullptr) {
    pw::TBitmap& bitmap = *GetGraphic()->Bitmap();
    const int bits = 24;
    AnsiString header = "\\dibitmap0\\wbmbitspixel" + Num(bits) + "\\wbmplanes1\\wbmwidthbytes" +
                        Num((bitmap.Width() * bits + 7) / 8) + "\\picw" + Num(bitmap.Width()) + "\\pich" +
                        Num(bitmap.Height()) + "\\picwgoal" + Num(textObj.Width) + "\\pichgoal" +
                        Num(textObj.Height) + "\r\n";
    if (header.size() > 400) header.resize(400);
    out.Text += header;
    if (Rotation != 0) out.Text += "\\shprotation" + Num(Rotation);
    const std::string bmp = pw::EncodeBMP(bitmap);
    // Skips the 14-byte file header of a BMP, because RTF carries the bitmap from its info header
    // onwards.
    AppendData(out, bmp.data() + 14, bmp.size() - 14);
    wrote = true;
  }
  if (!wrote) {
    // Nothing to show: the picture group is taken back whole rather than left open.
    out.Text.resize(groupStart);
    return;
  }
  WriteRTFShapeEnd(out);
  out.Text += "}";
  if (shape) out.Text += "}}}}";
}

// Builds the picture from what the RTF reader collected: first the sizes are settled, then the
// data is decoded by its kind, and last the goal size, crop and scale give the shown size. False
// means that no picture was made. Empty data is refused even if a name is given.
bool TQZOCustomImage::ReadRTFPicture(TQZPictureInput& in) {
  if (in.Data.empty()) return false;
  // Folds the scale into the goal size for one axis: a goal of 2880 at 50 percent becomes 1440.
  // When the size is given without a goal, the goal comes from the picture size instead, and the
  // scale is set to 0 so that it is not applied again at the end.
  auto goal = [&](std::int32_t& goalSize, std::int32_t& pic, std::int32_t& scale) {
    if (scale != 0 && goalSize > 0) {
      goalSize = static_cast<std::int32_t>(static_cast<std::int64_t>(goalSize) * scale / 100);
    } else if (in.SizeGiven) {
      if (scale != 0) goalSize = static_cast<std::int32_t>(static_cast<std::int64_t>(pic) * scale / 100);
      else if (goalSize == 0) goalSize = pic;
      pic = goalSize;
      scale = 0;
    }
  };
  goal(in.GoalW, in.PicW, in.ScaleX);
  goal(in.GoalH, in.PicH, in.ScaleY);
  bool made = false;
  // A named picture is only linked: the name and size are taken over and the data is not decoded.
  if (!in.Name.empty()) {
    StreamName = in.Name;
    WidthTW = in.PicW;
    HeightTW = in.PicH;
    made = true;
  } else {
    pw::TMemoryStream data;
    WriteAll(data, in.Data);
    data.SetPosition(0);
    switch (in.Kind) {
      case 9: {
        pw::TBitmap bitmap;
        if (pw::DecodeDIB(in.Data, bitmap)) {
          ClearGraphic();
          GetPicture().NewBitmap(bitmap.Width(), bitmap.Height()).Assign(bitmap);
          kind_ = TQZGraphicKind::Bitmap;
          FileExtension = "BMP";
          WidthTW = bitmap.Width() * 1440 / kScreenPPI;
          HeightTW = bitmap.Height() * 1440 / kScreenPPI;
          made = true;
        }
        break;
      }
      case 7: case 8:
        made = LoadMetafileBits(in.Data, in.PicW, in.PicH, in.MappingMode);
        if (made) FromShape = in.FromShape;
        break;
      case 2: case 3: case 4: case 5:
        // Named outright because QZSniffPicture looks for the BMP signature only when there is no
        // extension.
        if (in.Kind == 2) FileExtension = "BMP";
        made = LoadFromStream(data);
        if (made) {
          // Picture sizes count as pixels here and become twips; without them the decoded
          // picture's own size is used.
          if ((in.PicW != 0 && in.PicH != 0) || in.SizeGiven) {
            WidthTW = in.PicW * 1440 / kScreenPPI;
            HeightTW = in.PicH * 1440 / kScreenPPI;
          } else {
            WidthTW = GetPicture().Width() * 1440 / kScreenPPI;
            HeightTW = GetPicture().Height() * 1440 / kScreenPPI;
          }
        }
        break;
      default:
        break;  // device-dependent bitmaps have no reader here yet
    }
  }
  if (!made) return false;
  // Cropping is taken off the goal size only: a goal of 2880 with 200 cropped left and right
  // leaves 2480. Without goals on both axes, any scale still left is applied to the size found
  // above.
  if (in.GoalW != 0 && in.GoalH != 0) {
    WidthTW = in.GoalW - in.CropLeft - in.CropRight;
    HeightTW = in.GoalH - in.CropTop - in.CropBottom;
  } else {
    if (in.ScaleX != 0) WidthTW = static_cast<std::int32_t>(static_cast<std::int64_t>(WidthTW) * in.ScaleX / 100);
    if (in.ScaleY != 0) HeightTW = static_cast<std::int32_t>(static_cast<std::int64_t>(HeightTW) * in.ScaleY / 100);
  }
  SetRotation(in.Rotation);
  constexpr std::int64_t kMaxTwips = std::int64_t{65535} * 1440;
  // Crops larger than the goal make a negative size, and damaged input can make a huge one; both
  // fall back to the natural size.
  if (WidthTW < 0 || HeightTW < 0 || WidthTW > kMaxTwips || HeightTW > kMaxTwips) GetNaturalSize(WidthTW, HeightTW);
  return true;
}

// Loads a Windows metafile without its placeable header, whose size must therefore come from
// outside. The old picture is replaced only once loading has succeeded.
bool TQZOCustomImage::LoadMetafileBits(const std::string& bits, std::int32_t width, std::int32_t height,
                                       std::int32_t mappingMode) {
  // The size in twips and in hundredths of a millimetre, from the units of the mapping mode.
  std::int64_t twW, twH, hmW, hmH;
  // An inch is 1440 twips or 2540 hundredths of a millimetre, hence the factor 254 / 144. The two
  // scalable modes below give hundredths already; any other mode is read as pixels, so 96 gives
  // 1440 twips and 2540 hundredths.
  if (mappingMode == pw::MM_TWIPS) {
    twW = width;
    twH = height;
    hmW = twW * 254 / 144;
    hmH = twH * 254 / 144;
  } else if (mappingMode == pw::MM_ISOTROPIC || mappingMode == pw::MM_ANISOTROPIC) {
    hmW = width;
    hmH = height;
    twW = hmW * 144 / 254;
    twH = hmH * 144 / 254;
  } else {
    twW = std::int64_t{width} * 1440 / kScreenPPI;
    twH = std::int64_t{height} * 1440 / kScreenPPI;
    hmW = std::int64_t{width} * 2540 / kScreenPPI;
    hmH = std::int64_t{height} * 2540 / kScreenPPI;
  }
  // The loader takes int sizes, so the 64-bit values must fit before the casts.
  if (hmW <= 0 || hmH <= 0 || hmW > 0x7FFFFFFF || hmH > 0x7FFFFFFF) return false;
  pw::TMetafile metafile;
  if (!pw::LoadWinMetafileBits(bits, static_cast<int>(hmW), static_cast<int>(hmH), metafile)) return false;
  ClearGraphic();
  GetPicture().NewMetafile(0, 0) = std::move(metafile);
  kind_ = TQZGraphicKind::Metafile;
  WidthTW = static_cast<std::int32_t>(twW);
  HeightTW = static_cast<std::int32_t>(twH);
  return true;
}

// Shrinks a bitmap by averaging the block of source pixels behind each target pixel. The target
// must be a different bitmap, because it is resized before the source is read.
void QZHalftoneReduce(const pw::TBitmap& source, int width, int height, pw::TBitmap& out) {
  const int sw = source.Width(), sh = source.Height();
  // Never enlarges, and yields at least one pixel. The inner max keeps the clamp's range valid for
  // an empty source, which returns just below.
  width = std::clamp(width, 1, std::max(sw, 1));
  height = std::clamp(height, 1, std::max(sh, 1));
  out.SetSize(width, height);
  if (sw <= 0 || sh <= 0) return;
  // Cairo requires a flush before its pixels are touched directly, and the mark_dirty at the end
  // so that it notices the change.
  cairo_surface_flush(source.Surface());
  cairo_surface_flush(out.Surface());
  const unsigned char* from = cairo_image_surface_get_data(source.Surface());
  const int fromStride = cairo_image_surface_get_stride(source.Surface());
  unsigned char* to = cairo_image_surface_get_data(out.Surface());
  const int toStride = cairo_image_surface_get_stride(out.Surface());
  for (int y = 0; y < height; ++y) {
    // Block edges come from the same formula for neighbours, so blocks meet without gap or
    // overlap: 5 rows reduced to 2 give rows 0 to 1 and rows 2 to 4.
    const int y0 = static_cast<int>(std::int64_t{y} * sh / height);
    const int y1 = std::max(y0 + 1, static_cast<int>(std::int64_t{y + 1} * sh / height));
    auto* row = reinterpret_cast<std::uint32_t*>(to + static_cast<std::ptrdiff_t>(y) * toStride);
    for (int x = 0; x < width; ++x) {
      const int x0 = static_cast<int>(std::int64_t{x} * sw / width);
      const int x1 = std::max(x0 + 1, static_cast<int>(std::int64_t{x + 1} * sw / width));
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (int yy = y0; yy < y1; ++yy) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(from + static_cast<std::ptrdiff_t>(yy) * fromStride);
        for (int xx = x0; xx < x1; ++xx)
          for (int c = 0; c < 4; ++c) sum[c] += (src[xx] >> (8 * c)) & 0xFF;
      }
      const std::uint64_t n = static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0);
      std::uint32_t pixel = 0;
      // Each of the four bytes is averaged on its own; adding half of n rounds to nearest, so a
      // sum of 5 over 2 pixels gives 3.
      for (int c = 0; c < 4; ++c) pixel |= static_cast<std::uint32_t>((sum[c] + n / 2) / n) << (8 * c);
      row[x] = pixel;
    }
  }
  cairo_surface_mark_dirty(out.Surface());
}

// Stretches a bitmap into the box, after averaging it down if the device has fewer pixels than the
// picture.
void TQZOCustomImage::PaintDIB(pw::TCanvas& canvas, const pw::TRect& rect, pw::TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  int deviceW = rect.Width(), deviceH = rect.Height();
  if (pw::DeviceContext* dc = canvas.Handle()) {
    // The box is in logical units, so its corners are converted to learn the real pixel count; the
    // absolute values below allow for axes that run backwards.
    const pw::TPoint a = dc->LPtoDP({rect.Left, rect.Top});
    const pw::TPoint b = dc->LPtoDP({rect.Right, rect.Bottom});
    deviceW = std::abs(b.X - a.X);
    deviceH = std::abs(b.Y - a.Y);
  }
  if (deviceW <= 0 || deviceH <= 0) return;
  if (deviceW < bitmap.Width() || deviceH < bitmap.Height()) {
    // Fewer device pixels than picture pixels: each takes the average of what it covers.
    pw::TBitmap reduced;
    // Each axis is limited separately: 1000 x 800 pixels for 400 x 1000 device pixels become 400 x
    // 800, and the stretch does the rest.
    QZHalftoneReduce(bitmap, std::min(deviceW, bitmap.Width()), std::min(deviceH, bitmap.Height()), reduced);
    canvas.StretchDraw(rect, reduced);
    return;
  }
  canvas.StretchDraw(rect, bitmap);
}

// Renders the picture at 300 pixels to the inch of its shown size, so 2880 twips give 600 pixels.
// With reduceOnly the result never has more pixels than the picture. False, for a size that is
// zero or too large, leaves the caller to paint another way.
bool TQZOCustomImage::DrawAt300Dpi(pw::TPicture& graphic, pw::TBitmap& out, bool reduceOnly) const {
  std::int64_t w = std::int64_t{WidthTW} * 300 / 1440;
  std::int64_t h = std::int64_t{HeightTW} * 300 / 1440;
  if (reduceOnly) {
    w = std::min<std::int64_t>(w, graphic.Width());
    h = std::min<std::int64_t>(h, graphic.Height());
  }
  if (w <= 0 || h <= 0 || !pw::ImageSizeAllowed(w, h)) return false;
  if (reduceOnly && graphic.Bitmap() != nullptr) {
    QZHalftoneReduce(*graphic.Bitmap(), static_cast<int>(w), static_cast<int>(h), out);
    return true;
  }
  out.SetSize(static_cast<int>(w), static_cast<int>(h));
  const pw::TRect all{0, 0, out.Width(), out.Height()};
  out.DC().FillRect(all, {pw::TBrushStyle::bsSolid, pw::clWhite});
  if (const pw::TMetafile* metafile = graphic.Metafile())
    metafile->Play(out.DC(), all);
  else
    out.Canvas().StretchDraw(all, graphic);
  return true;
}

void TQZOCustomImage::PaintMetafile(pw::TCanvas& canvas, const pw::TRect& rect, pw::TPicture& graphic) {
  const pw::TMetafile& metafile = *graphic.Metafile();
  const bool pdf = (PaintModes & qzPaintObjDestIsPDF) != 0;
  const bool asBitmap = (PaintModes & qzPaintObjMetaAsBitmap) != 0;
  if (pdf || asBitmap) {
    const bool tiny = metafile.Height() <= 16 && metafile.Width() < 20;
    pw::TBitmap bitmap;
    // Turned into pixels when asked for, when it came from a shape and goes to a PDF, or when it
    // is tiny. If the drawing at 300 dpi fails, the metafile is painted by the steps below.
    if (((pdf && FromShape) || asBitmap || tiny) && DrawAt300Dpi(graphic, bitmap, false)) {
      PaintDIB(canvas, rect, bitmap);
      return;
    }
  }
  if (QZIsRasterOnlyMetafile(metafile)) {
    TQZObject::Paint(&canvas, rect);
    return;
  }
  // Lines, shapes or text: too small a box shows nothing of them.
  if (rect.Width() <= 6 && rect.Height() <= 6) return;
  // A metafile that cannot be played shows as a red frame. Catching the failure here keeps it from
  // reaching Paint, which would stop painting the object for good.
  try {
    canvas.StretchDraw(rect, graphic);
  } catch (const std::exception&) {
    canvas.Pen().SetColor(pw::clRed);
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
    canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
    canvas.Rectangle(rect);
  }
}

void TQZOCustomImage::PaintJPEGForPDF(pw::TCanvas& canvas, const pw::TRect& rect, pw::TBitmap& decoded) {
  // The pixels go onto the page as well, for any reader of the page's picture.
  canvas.StretchDraw(rect, decoded);
  pw::DeviceContext* dc = canvas.Handle();
  if (dc == nullptr || dc->PictureLayer() == nullptr || jpegData_.empty()) return;
  const std::int32_t context = Document != nullptr ? Document->RenderContext : 0;
  // Within one positive render context the number is kept, so a picture painted on three pages has
  // the same name on each. A new context, or none, brings a new number.
  if (context <= 0 || context != pdfRenderContext_ || pdfNumber_ == 0) {
    // A new number, so that this run's output keeps one copy of the picture.
    pdfNumber_ = Document != nullptr ? ++Document->EmbeddedJPEGCount : pdfNumber_ + 1;
    pdfRenderContext_ = context;
  }
  static std::atomic<std::uint64_t> serials{0};
  // Given once per object from a process-wide counter, it keeps the names of two objects apart
  // even when their picture numbers are equal.
  if (serial_ == 0) serial_ = ++serials;
  dc->PlaceJPEG(rect, decoded.Width(), decoded.Height(), jpegData_,
                "ScrivloJIF_" + Num(pdfNumber_) + "_" + Num(static_cast<std::int64_t>(serial_)));
}

// Chooses the way to paint by target and content. Editor painting and objects without a picture go
// straight to the base class, and the rest split into metafiles, JPEGs for a PDF, plain bitmaps
// and other decoded pictures.
void TQZOCustomImage::PaintUnturned(pw::TCanvas& canvas, const pw::TRect& rect) {
  pw::TPicture* graphic = GetGraphic();
  if ((PaintModes & qzPaintObjInEditor) != 0 || graphic == nullptr) {
    // Screens here have no palette: every picture is stretched as it is.
    TQZObject::Paint(&canvas, rect);
    return;
  }
  if (graphic->Metafile() != nullptr) {
    PaintMetafile(canvas, rect, *graphic);
    return;
  }
  pw::TBitmap* bitmap = graphic->Bitmap();
  if (bitmap == nullptr) {
    TQZObject::Paint(&canvas, rect);
    return;
  }
  const bool pdf = (PaintModes & qzPaintObjDestIsPDF) != 0;
  if (pdf && kind_ == TQZGraphicKind::JPEG) {
    PaintJPEGForPDF(canvas, rect, *bitmap);
    return;
  }
  // A PDF gets the bitmap with its full pixels; other targets get it averaged down to their own
  // resolution.
  if (kind_ == TQZGraphicKind::Bitmap) {
    if (pdf)
      canvas.StretchDraw(rect, *bitmap);
    else
      PaintDIB(canvas, rect, *bitmap);
    return;
  }
  // Large pictures are cut to 300 dpi before stretching: 3000 pixels shown 2880 twips wide become
  // 600. If that fails, the base class paints the picture as it is.
  if (bitmap->Width() >= 1201 || bitmap->Height() >= 1201) {
    pw::TBitmap reduced;
    if (DrawAt300Dpi(*graphic, reduced, true)) {
      canvas.StretchDraw(rect, reduced);
      return;
    }
  }
  TQZObject::Paint(&canvas, rect);
}

void TQZOCustomImage::Paint(pw::TCanvas* canvas, const pw::TRect& rect) {
  // Once painting has thrown, the object is skipped from then on, so that one bad picture does not
  // fail again on each repaint.
  if (PaintFailed || canvas == nullptr) return;
  try {
    canvas->SetCopyMode(pw::SRCCOPY);
    pw::TPicture* graphic = GetGraphic();
    if (Rotation == 0 || graphic == nullptr) {
      PaintUnturned(*canvas, rect);
      return;
    }
    // Turned: the picture is painted unturned into the box it takes before the turn.
    const TQZRotation turn = QZRotationFor(rect, Rotation, graphic->Width(), graphic->Height());
    // A very flat box can round to zero, and the bitmap needs at least one pixel each way.
    const int w = std::max(1, turn.DrawRect.Width()), h = std::max(1, turn.DrawRect.Height());
    if (!pw::ImageSizeAllowed(w, h)) return;
    pw::TBitmap unturned(w, h);
    unturned.DC().FillRect({0, 0, w, h}, {pw::TBrushStyle::bsSolid, pw::clWhite});
    PaintUnturned(unturned.Canvas(), {0, 0, w, h});
    QZPaintRotated(*canvas, rect, Rotation, unturned);
  } catch (const std::exception&) {
    PaintFailed = true;
  }
}

namespace {

// Describes the image class to the registries: it answers to the picture extensions and to its own
// class name, in any case, and makes the object that then loads the data.
class ImageClass : public TQZObjectClass {
 public:
  AnsiString ClassName() const override { return "TQZOImage"; }
  bool AcceptsFileExtension(std::string_view ext) const override {
    for (const char* e : {"WMF", "EMF", "BMP", "GIF", "PNG", "JPG", "JPEG", "TQZOImage"})
      if (SameTextAscii(ext, e)) return true;
    return false;
  }
  TQZObject* Create(TQZRTFDataCollection* document) const override { return new TQZOImage(document); }
};

}  // namespace

// One instance for the whole process: the registries hold plain pointers and find entries by
// address, so unregistering works only if each call returns the same object.
const TQZObjectClass* QZImageClass() {
  static const ImageClass cls;
  return &cls;
}

}  // namespace qz::doc
