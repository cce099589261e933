// TQZObject as text objects and the environment need it: an embedded object (picture, shape,
// ...) that a class descriptor makes for a document, that loads itself from a stream and
// reports its natural size. The picture and shape classes derive from it and register their
// descriptors with the environment; the base loads nothing.
#ifndef RICHTEXT_DOCUMENT_EMBEDDED_OBJECT_H
#define RICHTEXT_DOCUMENT_EMBEDDED_OBJECT_H

#include <cstdint>
#include <string_view>

#include "platform/core/ansi_string.h"
#include "richtext/model/document_services.h"

namespace pw {
class TPicture;
class TStream;
}  // namespace pw

namespace qz::doc {

using pw::AnsiString;

class TQZRTFDataCollection;

class TQZObject : public qz::TQZObject {
 public:
  explicit TQZObject(TQZRTFDataCollection* document) : Document(document) {}
  TQZObject(const TQZObject&) = delete;
  TQZObject& operator=(const TQZObject&) = delete;

  virtual AnsiString ClassName() const { return "TQZObject"; }
  // Leaves the engine that paints it deferred.
  bool Detach() override;
  // A copy made for another document; none when the class cannot copy itself.
  virtual TQZObject* Clone(TQZRTFDataCollection* document) const;
  // True when the stream held data of the object's kind, which it now shows.
  virtual bool LoadFromStream(pw::TStream& stream);
  // A saved object: its header first, then its data (autoName: take the name of the header).
  virtual bool LoadWithHeader(pw::TStream& stream, bool autoName);
  // Takes a copy of a bitmap or metafile to show; false when the class shows no such graphic.
  virtual bool SetGraphic(const pw::TPicture& graphic) { return false; }
  virtual bool ClearContents() { return false; }
  // Takes a further object under a key (an object made of parts); it owns it on success.
  virtual bool AddSubObject(const AnsiString& key, TQZObject* object);
  virtual std::int32_t GetNaturalWidth() const { return 0; }   // twips
  virtual std::int32_t GetNaturalHeight() const { return 0; }  // twips

  TQZRTFDataCollection* Document;
  AnsiString FileExtension;    // without the dot
  AnsiString CreatedForClass;  // the class name it was asked for
};

// A class of embedded object as the environment registers it.
class TQZObjectClass {
 public:
  virtual ~TQZObjectClass() = default;
  virtual AnsiString ClassName() const = 0;
  // Whether the class shows files with this extension (without the dot, any case).
  virtual bool AcceptsFileExtension(std::string_view extension) const { return false; }
  virtual TQZObject* Create(TQZRTFDataCollection* document) const = 0;

  // The descriptor of the base class itself.
  static const TQZObjectClass* Base();
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_EMBEDDED_OBJECT_H
