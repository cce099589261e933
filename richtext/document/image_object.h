// Pictures inside documents: TQZOImage shows a PNG, JPEG, GIF or BMP picture or a metafile
// (enhanced or Windows), keeps the encoded bytes of a PNG as read so that saving writes them
// again unchanged (a GIF picture, which nothing writes, as the PNG of its frame), writes
// itself as an RTF picture, reads RTF picture data back and exports itself as a file for HTML. The bytes come from documents: the decoders refuse anything whose
// sizes do not fit the data or the caps of the platform's image codecs.
#ifndef RICHTEXT_DOCUMENT_IMAGE_OBJECT_H
#define RICHTEXT_DOCUMENT_IMAGE_OBJECT_H

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/colors.h"
#include "richtext/document/embedded_object.h"

namespace pw {
class TBitmap;
class TMetafile;
}

namespace qz::doc {

class TQZTextObj;

// What the picture's graphic is.
enum class TQZGraphicKind : std::uint8_t { None, Bitmap, Metafile, PNG, JPEG, GIF };

// The format a stream holds, chosen from the extension (without dot, upper case) and its
// first ten bytes (missing bytes 0); the extension the image takes is written to extension.
TQZGraphicKind QZSniffPicture(AnsiString& extension, const unsigned char (&head)[10]);

// The writer's side of RTF picture output.
struct TQZPictureRTFOutput {
  AnsiString Text;
  bool Binary = false;        // "\bin" data, else hexadecimal
  bool AlwaysEmbed = false;   // "-alwaysembed,"
  bool NoCompression = false; // "-nocompression,"
  bool SaveFlagBit6 = false;  // linked pictures only when the caller names them
};

// What the RTF reader found for one picture.
struct TQZPictureInput {
  int Kind = 0;  // 2 BMP file, 3..5 EMF/PNG/JPEG blips, 7/8 metafiles, 9 packed DIB, 10 DDB
  std::string Data;
  std::int32_t PicW = 0, PicH = 0;
  bool SizeGiven = false;
  std::int32_t GoalW = 0, GoalH = 0;
  std::int32_t ScaleX = 0, ScaleY = 0;
  std::int32_t CropLeft = 0, CropTop = 0, CropRight = 0, CropBottom = 0;
  std::int32_t BitsPerPixel = 1, Planes = 1;
  std::int32_t MappingMode = 0;
  AnsiString Name;
  std::int32_t Rotation = 0;
  bool FromShape = false;  // the picture came from a shape group
};

// True when the metafile holds pictures only (no line, shape, curve or text record), so that
// it converts to a JPEG without loss of drawing.
bool QZIsRasterOnlyMetafile(const pw::TMetafile& metafile);

// Serialises the reuse test and the writing of export files of all images.
std::mutex& QZImageLock();

class TQZOCustomImage : public TQZObject {
 public:
  using TQZObject::TQZObject;
  AnsiString ClassName() const override { return "TQZOCustomImage"; }

  AnsiString GetFileExtension() const override;
  bool HasRasterGraphic() const override;
  AnsiString GetPlainText() const override { return " [" + LastExportName + "] "; }
  bool SetGraphic(const pw::TPicture& graphic) override;
  void ClearGraphic() override;
  bool LoadFromStream(pw::TStream& stream) override;
  bool SaveToStream(pw::TStream& stream) override { return GetSaveFormat(stream); }
  // Writes the picture in its own format and sets the extension; false with nothing to write.
  bool GetSaveFormat(pw::TStream& stream);
  // Converts the current extension's picture to JPEG into the kept bytes.
  void UpdateFileExtension();
  // JPEG data of the picture into target (extension "JPEG"); nothing for "JPG", "PNG", "GIF"
  // and "JPEG". Returns whether data was made.
  bool ConvertToJPEG(AnsiString& extension, std::string& target);

  // Export for HTML; pattern is "" or a number pattern such as "_%.4d" (only "%d" and
  // "%.Nd" count: the names are built here, never by a format function).
  AnsiString WriteImageFile(const AnsiString& folder, const AnsiString& baseName, pw::TStream* stream,
                            bool convert, const AnsiString& pattern);
  AnsiString WriteImageFile(const AnsiString& path, const AnsiString& name) override {
    return WriteImageFile(path, name, nullptr, false, "");
  }
  static AnsiString MakeExportFileName(const AnsiString& folder, const AnsiString& base,
                                       const AnsiString& extension, const AnsiString& pattern);

  void WriteRTF(TQZPictureRTFOutput& out, const TQZTextObj& textObj, const AnsiString& linkName);
  virtual bool WriteRTFPict(TQZPictureRTFOutput& out, const TQZTextObj& textObj);
  virtual void WriteRTFShapeStart(TQZPictureRTFOutput&) {}
  virtual void WriteRTFShapeEnd(TQZPictureRTFOutput&) {}
  bool ReadRTFPicture(TQZPictureInput& input);
  // The records of a Windows metafile (no placeable header) sized width x height in the
  // units of the mapping mode: twips (6), 0.01 mm (7, 8) or pixels (others).
  bool LoadMetafileBits(const std::string& bits, std::int32_t width, std::int32_t height, std::int32_t mappingMode);

  // Paints as the paint modes of the paint in hand ask (PaintModes): in the editor the
  // picture as it is; outside it metafiles for PDF or as bitmaps through a 300-dpi bitmap,
  // vector metafiles stretched (a red frame when that fails), bitmaps with halftone
  // reduction, JPEG pictures for PDF as their JPEG bytes (once per render context), large
  // pictures reduced first; turned by Rotation about the rectangle's centre.
  void Paint(pw::TCanvas* canvas, const pw::TRect& rect) override;
  // The bitmap over the rectangle; where the device has fewer pixels than the bitmap, each
  // device pixel takes the average of the bitmap pixels it covers.
  static void PaintDIB(pw::TCanvas& canvas, const pw::TRect& rect, pw::TBitmap& bitmap);
  // The number the JPEG picture got when it last went into PDF output (0: never).
  std::int32_t PDFPictureNumber() const { return pdfNumber_; }

  TQZGraphicKind GraphicKind() const { return kind_; }
  const std::optional<std::string>& KeptBytes() const { return kept_; }
  const std::string& JPEGData() const { return jpegData_; }

  AnsiString LastExportFolder, LastExportBase, LastExportName;
  bool PaintFailed = false;
  bool FromShape = false;
  bool Transparent = false;

 private:
  bool Decode(TQZGraphicKind kind, const std::string& bytes);
  void PaintUnturned(pw::TCanvas& canvas, const pw::TRect& rect);
  void PaintMetafile(pw::TCanvas& canvas, const pw::TRect& rect, pw::TPicture& graphic);
  void PaintJPEGForPDF(pw::TCanvas& canvas, const pw::TRect& rect, pw::TBitmap& decoded);
  // The picture drawn at 300 dpi into a 24-bit bitmap of the object's size, or reduced to
  // no more than that; empty when the object has no size.
  bool DrawAt300Dpi(pw::TPicture& graphic, pw::TBitmap& out, bool reduceOnly) const;
  AnsiString ExtensionNoDot() const;

  TQZGraphicKind kind_ = TQZGraphicKind::None;
  std::optional<std::string> kept_;
  std::string jpegData_;
  bool jpegGray_ = false;
  bool useTempBitmap_ = false;
  std::int32_t pdfNumber_ = 0;
  std::int32_t pdfRenderContext_ = 0;
  std::uint64_t serial_ = 0;  // made on the first PDF embedding; part of the picture's id
};

// The bitmap reduced to width x height, each pixel the rounded average of the source pixels
// its area covers (the sizes are cut to the source's).
void QZHalftoneReduce(const pw::TBitmap& source, int width, int height, pw::TBitmap& out);

class TQZOImage : public TQZOCustomImage {
 public:
  using TQZOCustomImage::TQZOCustomImage;
  AnsiString ClassName() const override { return "TQZOImage"; }
  AnsiString FileName, URL;
  pw::TColor TransparentColor = pw::clDefault;
};

// The class descriptor of TQZOImage: its class name and "WMF", "EMF", "BMP", "GIF", "PNG",
// "JPG" and "JPEG" in any case.
const TQZObjectClass* QZImageClass();

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_IMAGE_OBJECT_H
