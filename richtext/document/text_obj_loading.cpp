// Embedded objects of text objects: made by the environment's object classes and loaded from
// saved objects, Base64 text, streams and files. All of the data comes from documents: a
// failed load frees the half-made object and answers none or false, and file names are kept
// inside the object-file folder.
#include <algorithm>
#include <mutex>
#include <string>

#include "platform/core/memory_stream.h"
#include "platform/gfx/picture.h"
#include "richtext/document/base64.h"
#include "richtext/document/confined_file.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/environment.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {

namespace {

// The largest object file read into memory.
constexpr std::uintmax_t kMaxObjectFile = std::uintmax_t{64} << 20;

// The extension after the last dot of the file part, with the dot; empty when there is none.
AnsiString FileExtensionOf(std::string_view name) {
  // A dot inside a folder name does not count: "a.b/c" has its last dot before the separator and
  // gives nothing, while "a.b/c.png" gives ".png".
  const std::size_t dot = name.rfind('.');
  const std::size_t separator = name.find_last_of("/\\:");
  if (dot == std::string_view::npos || (separator != std::string_view::npos && separator > dot))
    return {};
  return AnsiString(name.substr(dot));
}

// The picture kinds whose Base64 data keeps a file extension of its own.
AnsiString ExtensionOfKind(const AnsiString& kind) {
  // "jpeg" in any case gives "JPG". For an empty result LoadObjectFromBase64 leaves the object's
  // FileExtension untouched.
  const AnsiString upper = UpperCaseAscii(kind);
  if (upper == "JPEG") return "JPG";
  if (upper == "GIF" || upper == "PNG") return upper;
  return {};
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// One folder for the whole process, set by assigning to the returned reference. No lock is taken
// here.
AnsiString& QZObjectFileFolder() {
  static AnsiString folder;
  return folder;
}

// Looks up the class in the environment of the document's property store, or in the global one
// when there is no document, no store or an environment of another type. The core lock is held
// through lookup and creation; being recursive, it may be taken again by the same thread. The
// caller owns the result, which may be null.
TQZObject* TQZTextObj::MakeObject(TQZRTFDataCollection* document, std::string_view classOrExtension) const {
  std::lock_guard<std::recursive_mutex> guard(QZCoreLock());
  TScrivloBasicEnviroment* environment = nullptr;
  if (document != nullptr && document->Props != nullptr)
    environment = dynamic_cast<TScrivloBasicEnviroment*>(document->Props->GetEnviroment());
  if (environment == nullptr) environment = QZEnviroment();
  const TQZObjectClass* cls = environment->GetObjectClass(document, classOrExtension);
  return cls != nullptr ? cls->Create(document) : nullptr;
}

// Expects a non-null object whose ownership the caller has given up. The text object's former
// width and height are overwritten, and a reformat is requested when the paragraph belongs to a
// document.
void TQZTextObj::TakeObject(TQZObject* object) {
  SetObjRef(object);
  Width = object->GetNaturalWidth();
  Height = object->GetNaturalHeight();
  MarkParChanged();
  if (OwnerPar != nullptr)
    if (qz::TQZRTFDataCollection* document = OwnerPar->Document()) document->RequestReformat(false);
}

// The new object stays in a unique_ptr until it is loaded, so each early return frees it and
// leaves the present embedded object in place. The returned pointer is for use, not for freeing:
// SetObjRef has registered the object by then.
TQZObject* TQZTextObj::LoadObjectFromClassStream(const AnsiString& className, pw::TStream& stream) {
  TQZRTFDataCollection* document = OwningDocument();
  std::unique_ptr<TQZObject> object(MakeObject(document, className));
  if (!object) return nullptr;
  object->CreatedForClass = className;
  try {
    if (!object->LoadWithHeader(stream, (Mode & kQZObjModeAutoName) != 0)) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  SetObjRef(object.get());
  // A picture saved without a size of its own (written by hand, say) shows at its natural
  // size rather than as an empty box.
  if (Width <= 0 && Height <= 0 && object->GetGraphic() != nullptr) {
    Width = object->GetNaturalWidth();
    Height = object->GetNaturalHeight();
  }
  return object.release();
}

// Reads the whole stream from its start, decodes it and hands the bytes to a new object of the
// kind. Width and Height are left alone, unlike in LoadObjectFromStream.
TQZObject* TQZTextObj::LoadObjectFromBase64(const AnsiString& kind, pw::TStream& data) {
  std::string text;
  const std::int64_t size = data.Size();
  // The negative size is ruled out first, because the unsigned cast would turn it into a huge one.
  // The limit is checked before the buffer is made.
  if (size < 0 || static_cast<std::uint64_t>(size) > kQZMaxBase64Text) return nullptr;
  text.resize(static_cast<std::size_t>(size));
  data.SetPosition(0);
  if (data.Read(text.data(), static_cast<std::int32_t>(size)) != size) return nullptr;
  std::string bytes;
  if (!QZBase64Decode(text, bytes)) return nullptr;

  TQZRTFDataCollection* document = OwningDocument();
  std::unique_ptr<TQZObject> object(MakeObject(document, kind));
  if (!object) return nullptr;
  object->CreatedForClass = kind;
  if (const AnsiString extension = ExtensionOfKind(kind); !extension.empty())
    object->FileExtension = extension;
  pw::TMemoryStream decoded;
  decoded.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing leaves the position at the end, so it goes back to the start for the object to read.
  decoded.SetPosition(0);
  try {
    if (!object->LoadFromStream(decoded)) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  SetObjRef(object.get());
  return object.release();
}

// The name decides what happens. A document passed in wins over the paragraph's.
bool TQZTextObj::LoadObjectFromStream(const AnsiString& name, pw::TStream& stream,
                                      TQZRTFDataCollection* document) {
  if (document == nullptr && OwnerPar != nullptr)
    document = dynamic_cast<TQZRTFDataCollection*>(OwnerPar->Document());
  if (document == nullptr) throw EQZTextObjError("TQZTextObj must be embedded in TParagraph!");
  // Null when nothing is embedded or the object is of another class; "clear:" and "add:" then
  // answer false.
  auto* present = dynamic_cast<TQZObject*>(objRef_);
  if (StartsWithText(name, "clear:")) return present != nullptr && present->ClearContents();

  AnsiString key;
  AnsiString file = name;
  const bool adding = StartsWithText(name, "add:");
  if (adding) {
    if (present == nullptr) return false;
    // The search starts after "add:", and the first "=" splits the rest: "add:data=chart.csv" has
    // it at index 8, giving the key "data" and the file "chart.csv". Later "=" signs stay in the
    // file name.
    const std::size_t equals = name.find('=', 4);
    if (equals == AnsiString::npos) return false;
    key = name.substr(4, equals - 4);
    file = name.substr(equals + 1);
  }
  // A name without a dot is itself taken as the extension, so "PNG" and "photo.PNG" ask for the
  // same class.
  AnsiString extension = file.find('.') != AnsiString::npos ? FileExtensionOf(file) : file;
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);

  stream.SetPosition(0);
  std::unique_ptr<TQZObject> object(MakeObject(document, extension));
  if (!object) return false;
  object->FileExtension = extension;
  try {
    if (!object->LoadFromStream(stream)) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (adding) {
    // The part is released only after the present object has accepted it; a refused part is freed
    // here.
    if (!present->AddSubObject(key, object.get())) return false;
    object.release();
    return true;
  }
  TakeObject(object.release());
  return true;
}

bool TQZTextObj::LoadObjectFromFile(const AnsiString& text, TQZRTFDataCollection* document) {
  if (StartsWithText(text, "clear:")) {
    pw::TMemoryStream none;
    return LoadObjectFromStream(text, none, document);
  }
  AnsiString file = text;
  AnsiString prefix;
  if (StartsWithText(text, "add:")) {
    // Checked before the file is read, since a part needs an object to go into.
    if (objRef_ == nullptr) return false;
    const std::size_t equals = text.find('=', 4);
    if (equals == AnsiString::npos) return false;
    prefix = text.substr(0, equals + 1);
    file = text.substr(equals + 1);
  }
  try {
    std::string bytes;
    if (!QZReadInside(QZObjectFileFolder(), file, kMaxObjectFile, bytes)) return false;
    pw::TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Only the extension is passed on, behind the kept prefix: "add:data=sub/chart.csv" arrives as
    // "add:data=.csv", which LoadObjectFromStream splits again.
    return LoadObjectFromStream(prefix + FileExtensionOf(file), stream, document);
  } catch (const std::exception&) {
    return false;
  }
}

// The type changes to image only once the new object has taken the graphic, so a failure leaves
// the text object as it was.
bool TQZTextObj::SetGraphic(const pw::TPicture& graphic, TQZRTFDataCollection* document) {
  if (document == nullptr) document = OwningDocument();
  std::unique_ptr<TQZObject> object(MakeObject(document, graphic.Metafile() != nullptr ? "WMF" : "BMP"));
  if (!object) return false;
  try {
    if (!object->SetGraphic(graphic)) return false;
  } catch (const std::exception&) {
    return false;
  }
  ObjType = qzobjImage;
  TakeObject(object.release());
  return true;
}

}  // namespace qz::doc
