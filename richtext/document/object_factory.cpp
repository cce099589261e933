// Making embedded objects by class name, and reading a saved object into the object its
// header names. The names whose class failed once are remembered for the whole process (under
// the engine's unit lock): later requests give none without trying again.
#include <mutex>
#include <set>
#include <string>

#include "platform/core/exception.h"
#include "platform/core/stream.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/environment.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {

namespace {

// Orders names by their ASCII upper case, so "jpeg" and "JPEG" share one entry in the set of
// failed names.
struct CaseInsensitiveLess {
  bool operator()(const AnsiString& a, const AnsiString& b) const {
    return UpperCaseAscii(a) < UpperCaseAscii(b);
  }
};

// The set has no lock of its own: callers take QZCoreLock() before touching it.
std::set<AnsiString, CaseInsensitiveLess>& FailedNames() {
  static std::set<AnsiString, CaseInsensitiveLess> names;
  return names;
}

}  // namespace

// The caller owns the result. An unknown class, or a class that creates nothing, gives null
// without being remembered; an exception is what puts the name among the failed ones.
TQZObject* CreateObjectByName(TQZRTFDataCollection* document, std::string_view name) {
  std::lock_guard<std::recursive_mutex> guard(QZCoreLock());
  const AnsiString key(name);
  if (FailedNames().count(key) != 0) return nullptr;
  try {
    TScrivloBasicEnviroment* environment = nullptr;
    if (document != nullptr && document->Props != nullptr)
      environment = dynamic_cast<TScrivloBasicEnviroment*>(document->Props->GetEnviroment());
    // The document's own environment comes first. The process-wide one steps in when there is no
    // document or no property store, or when the cast finds another type.
    if (environment == nullptr) environment = QZEnviroment();
    const TQZObjectClass* cls = environment->GetObjectClass(document, name);
    if (cls == nullptr) return nullptr;
    TQZObject* object = cls->Create(document);
    if (object != nullptr) object->CreatedForClass = key;
    return object;
  } catch (...) {
    // This first failure still reaches the caller as an exception; later requests for the name end
    // at the check above with null.
    FailedNames().insert(key);
    throw;
  }
}

void QZForgetFailedObjectNames() {
  std::lock_guard<std::recursive_mutex> guard(QZCoreLock());
  FailedNames().clear();
}

TQZObject* ReadObjectFromStream(TQZRTFDataCollection* document, pw::TStream& stream,
                                std::int32_t& tag, std::int32_t& height, std::int32_t& width,
                                AnsiString& name) {
  std::unique_ptr<TQZObject> object;
  try {
    stream.SetPosition(0);
    const AnsiString className = TQZObject::ReadHeaderName(stream);
    if (className.empty()) return nullptr;
    // A horizontal line gets a dummy that carries its name. The factory is not asked, and the tag,
    // size and name parameters keep the caller's values.
    if (SameTextAscii(className, "TQZOHorzLine")) {
      object = std::make_unique<TQZODummyObject>(document);
      object->Name = "TQZOHorzLine";
      return object.release();
    }
    const bool pictureWithoutClass =
        SameTextAscii(className, "TQZOJpgImage") || SameTextAscii(className, "TQZOGifImage");
    object.reset(CreateObjectByName(document, pictureWithoutClass ? "JPEG" : className));
    if (!object) return nullptr;
    object->Document = document;
    object->LoadComponentData(stream);
    // These values are handed out before the extension and data are read. If one of those steps
    // throws, the caller gets null although the parameters have changed.
    tag = object->ObjTag;
    name = object->ObjName;
    width = object->WidthTW;
    height = object->HeightTW;
    object->ReadExtension(stream);
    object->LoadData(stream);
    return object.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace qz::doc
