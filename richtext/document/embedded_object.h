// TQZObject: the content an image text object shows (a picture, a shape, a linked file, OLE
// data). The base keeps a picture, a size in twips and its published properties, saves itself
// behind a small header (16-bit 3601, 16-bit length, class name with a zero byte) followed by
// its property stream, a 4-byte file extension and its data, and reads OLE 1.0 records. The
// picture and shape classes derive from it and register their descriptors with the
// environment. Saved objects come from documents: every length is checked before use.
#ifndef RICHTEXT_DOCUMENT_EMBEDDED_OBJECT_H
#define RICHTEXT_DOCUMENT_EMBEDDED_OBJECT_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/component_stream.h"
#include "richtext/model/document_services.h"
#include "richtext/model/text_style.h"

namespace pw {
class TCanvas;
class TPicture;
class TStream;
struct TRect;
}  // namespace pw

namespace qz::doc {

using pw::AnsiString;

class TQZRTFDataCollection;

// How the RTF writer stores an object.
enum class TQZObjectWriteRTFMode : std::uint8_t { wobAutomatic, wobOnlyStandard, wobOnlyRTF, wobBoth };

// The marker of a saved object's header.
constexpr std::uint16_t kQZSavedObjectMarker = 3601;
constexpr std::size_t kQZMaxObjectClassName = 98;

// The data of one OLE record with three values of its header.
class TQZObjectDataStream : public pw::TMemoryStream {
 public:
  std::uint32_t HeaderValues[3] = {0, 0, 0};
};

class TQZObject : public qz::TQZObject {
 public:
  explicit TQZObject(TQZRTFDataCollection* document);
  ~TQZObject() override;
  TQZObject(const TQZObject&) = delete;
  TQZObject& operator=(const TQZObject&) = delete;

  virtual AnsiString ClassName() const { return "TQZObject"; }
  // The component name (empty unless given).
  AnsiString Name;
  // Leaves the engine that paints it deferred.
  bool Detach() override;
  // A copy made for another document; none when the class cannot copy itself.
  virtual TQZObject* Clone(TQZRTFDataCollection* document) const;
  // Takes the published properties and the data of another object.
  virtual void Assign(const TQZObject& source);

  // ---- hooks of loading and saving
  virtual void BeforeLoad() {}
  virtual AnsiString GetFileExtension() const { return "???"; }
  virtual void BeforeSave() {}
  virtual void AfterSave() {}
  virtual void Loaded() {}
  // The published properties of the class; subclasses append theirs.
  virtual TQZPropertyTable PublishedProperties();
  // Reads the property stream with only the published properties; errors are swallowed.
  virtual bool LoadComponentData(pw::TStream& stream);
  virtual void SaveComponentData(pw::TStream& stream);
  // True when the stream held data of the object's kind, which it now shows.
  virtual bool LoadFromStream(pw::TStream& stream);
  bool LoadFromString(std::string_view text);
  // The file's extension becomes the object's; the file is read when it exists; a missing
  // width or height is then taken from the natural size.
  bool LoadFromFile(const AnsiString& fileName);
  // Writes the object's data as a file in the folder; the base writes none (empty name).
  virtual AnsiString WriteImageFile(const AnsiString& path, const AnsiString& name) { return {}; }
  AnsiString SaveToFile(const AnsiString& fullName);
  // Writes the object's data; false when it has none.
  virtual bool SaveToStream(pw::TStream& stream) { return false; }
  // A saved object from the stream's position: with a header of this class its properties
  // and extension first, else all of it as raw data (autoName: MakeAutoName). False when
  // the data could not be read.
  virtual bool LoadWithHeader(pw::TStream& stream, bool autoName);
  // The 4 extension bytes behind the properties (3 characters and a zero).
  void ReadExtension(pw::TStream& stream);
  // The data behind the header: by the extension, else by the stream name; then Loaded.
  bool LoadData(pw::TStream& stream);
  // embedAll: the data goes in also for an object kept under a stream name.
  void SaveWithHeader(pw::TStream& stream, bool embedAll);
  // The class name of a saved object's header at the stream's position; empty for another
  // marker or a name longer than 98 characters (the stream then stands after what was read).
  static AnsiString ReadHeaderName(pw::TStream& stream);
  static void WriteHeader(pw::TStream& stream, std::string_view className);

  // ---- the picture
  virtual bool HasRasterGraphic() const { return false; }
  // Takes a copy of a bitmap or metafile to show; false when the class shows no such graphic.
  virtual bool SetGraphic(const pw::TPicture& graphic) { return false; }
  virtual void ClearGraphic();
  pw::TPicture& GetPicture();  // made on demand
  pw::TPicture* GetGraphic() const;  // none without a picture or with an empty one
  virtual bool ClearContents() { return false; }
  // Takes a further object under a key (an object made of parts); it owns it on success.
  virtual bool AddSubObject(const AnsiString& key, TQZObject* object);
  virtual void SetObjectParam(int code, std::int32_t value) {}
  virtual void AdjustSize(std::int32_t& width, std::int32_t& height) {}
  virtual AnsiString GetPlainText() const { return {}; }
  virtual bool ForceScaledBitmap() const { return false; }
  virtual bool PaintsDeferred() const { return false; }

  // ---- painting
  // Stretches the picture's graphic over the rectangle; nothing without canvas or graphic.
  virtual void Paint(pw::TCanvas* canvas, const pw::TRect& rect);
  // Paints into the rectangle (clipped to it) as the arrangement bits say: 0x1 tiled, 0x4 and
  // 0x8 together stretched, 0x2 fitted, 0x4 the rectangle's width, 0x8 its height, 0x10
  // centred else 0x20 right, 0x80 centred else 0x20 bottom.
  void PaintArranged(pw::TCanvas* canvas, const pw::TRect& rect, int xResolution, int yResolution,
                     int paintFlags, int arrangement);
  // Paints at device resolution: with paint option bit 0 and paint flag bit 0 a rotated or
  // smoothed object goes through a scaled bitmap (white behind it), else Paint does it all.
  void PaintClipped(pw::TCanvas* canvas, const pw::TRect& rect, qz::TQZRTFEngineBasis* engine,
                    int xResolution, int yResolution, int paintFlags);
  void SetAllowFrame(bool value) { AllowFrame = value; }
  // Degrees 0..359 (negative values count back from 360); a change repaints the engines.
  void SetRotation(std::int32_t value);

  // ---- sizes (twips)
  // The graphic's pixel size at the screen's resolution, shrunk to the document's text area.
  virtual void GetNaturalSize(std::int32_t& width, std::int32_t& height) const;
  virtual std::int32_t GetNaturalWidth() const;
  virtual std::int32_t GetNaturalHeight() const;
  // Scales the natural (useNatural) or present size so that it fits the box.
  void ScaleToFit(std::int32_t maxWidth, std::int32_t maxHeight, bool useNatural);
  AnsiString GetExtension() const { return FileExtension.empty() ? GetFileExtension() : FileExtension; }
  // Names the object "_AUTO_<n>" with the first n no block of the document is named.
  void MakeAutoName();

  // The parameters the RTF reader found for a shape (made on demand).
  std::vector<AnsiString>& GetShapeParams() { return shapeParams_; }
  AnsiString Location;

  // ---- OLE 1.0 records as RTF embeds them; true when one of them had data.
  bool ReadOLEData(pw::TStream& data);
  int OLEDataCount() const { return static_cast<int>(oleData_.size()); }
  // The data stored under a class name (any case); none when absent.
  TQZObjectDataStream* OLEData(std::string_view className) const;

  TQZRTFDataCollection* Document;
  AnsiString FileExtension;    // without the dot
  AnsiString CreatedForClass;  // the class name it was asked for
  int CanvasXResolution = 96, CanvasYResolution = 96;
  bool LoadStreamActive = false;
  bool LoadDone = false;
  bool SavingData = false;
  bool AllowFrame = false;
  std::uint8_t PaintOptions = 0;   // bit 0: device-pixel path; bit 1: smooth large objects
  std::int32_t Rotation = 0;       // degrees, set through SetRotation
  std::uint8_t PaintModes = 0;     // of the paint in hand (editor, PDF, metafiles as bitmaps)

  // Published properties.
  AnsiString StreamName;
  AnsiString Extra;
  AnsiString CustomHTMLWriteAttribute;
  AnsiString ObjName;
  std::int32_t ObjTag = 0;
  bool UsePageWidth = false;
  std::int32_t WidthTW = 0, HeightTW = 0;
  TQZObjectWriteRTFMode WriteRTFMode = TQZObjectWriteRTFMode::wobAutomatic;

 private:
  std::unique_ptr<pw::TPicture> picture_;
  std::vector<AnsiString> shapeParams_;
  std::vector<std::pair<AnsiString, std::unique_ptr<TQZObjectDataStream>>> oleData_;
};

// Where PaintArranged paints an object of the size (device units) into the rectangle.
std::vector<pw::TRect> QZArrangeObject(const pw::TRect& rect, int width, int height, int arrangement);

// What the RTF reader gathers for one picture before the object reads it.
class TQZReadPictData : public TQZTextStyle {
 public:
  explicit TQZReadPictData(TQZRTFProps* props);
  // Clears the values (bits per pixel and planes 1) and the data, keeping room for the
  // largest data seen so far; the extra data goes.
  void ResetPict();

  pw::TMemoryStream Data;
  std::unique_ptr<pw::TMemoryStream> ExtraData;
  std::uint8_t PictKind = 0;
  std::int32_t BitsPerPixel = 1, Planes = 1;
  std::int32_t PictWidth = 0, PictHeight = 0;      // the picture's own size
  std::int32_t GoalWidth = 0, GoalHeight = 0;      // twips
  std::int32_t ScaleX = 0, ScaleY = 0;             // percent
  AnsiString Name;
  std::int32_t ReaderValues[6] = {0, 0, 0, 0, 0, 0};
  std::int64_t Capacity() const { return capacity_; }

 private:
  std::int64_t capacity_ = 100000;
};

// An object that only carries its properties (a horizontal line of an RTF file, say).
class TQZODummyObject : public TQZObject {
 public:
  using TQZObject::TQZObject;
  AnsiString ClassName() const override { return "TQZODummyObject"; }
};

// Carries the description of a text object without embedded object through RTF (in Extra).
class TQZTempSaveTextObjHelper : public TQZObject {
 public:
  using TQZObject::TQZObject;
  AnsiString ClassName() const override { return "TQZTempSaveTextObjHelper"; }
};

// A class of embedded object as the environment registers it.
class TQZObjectClass {
 public:
  virtual ~TQZObjectClass() = default;
  virtual AnsiString ClassName() const = 0;
  // Whether the class shows files with this extension (without the dot, any case).
  virtual bool AcceptsFileExtension(std::string_view extension) const;
  virtual TQZObject* Create(TQZRTFDataCollection* document) const = 0;

  // The descriptor of the base class itself.
  static const TQZObjectClass* Base();
  // The descriptor of TQZTempSaveTextObjHelper (registered at start-up).
  static const TQZObjectClass* TempSaveTextObjHelper();
};

// The object a class name stands for in the document's environment, or none. A name whose
// class failed to make an object once raises that failure and gives none from then on.
TQZObject* CreateObjectByName(TQZRTFDataCollection* document, std::string_view name);
// Forgets the failed names (for tests).
void QZForgetFailedObjectNames();

// An object read from a saved object with header (the RTF reader's way in), or none: tag,
// height, width and name come from its published properties.
TQZObject* ReadObjectFromStream(TQZRTFDataCollection* document, pw::TStream& stream,
                                std::int32_t& tag, std::int32_t& height, std::int32_t& width,
                                AnsiString& name);

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_EMBEDDED_OBJECT_H
