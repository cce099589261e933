// The environment's registries, the class look-up and the process-wide environment.
#include "richtext/document/environment.h"

#include <algorithm>

#include "platform/gfx/bitmap.h"
#include "richtext/document/document_io.h"
#include "richtext/document/embedded_object.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {

namespace {

// Takes out one entry for each pointer listed, so duplicates survive: {A, B, A} with A given once
// leaves {B, A}. A class registered twice therefore has to be unregistered twice. The order of the
// entries that stay is kept, and GetObjectClass depends on that order.
template <typename T>
void RemoveFirstOfEach(std::vector<const T*>& registry, const std::vector<const T*>& classes) {
  for (const T* cls : classes) {
    const auto it = std::find(registry.begin(), registry.end(), cls);
    if (it != registry.end()) registry.erase(it);
  }
}

}  // namespace

bool TScrivloReaderWriterClass::AcceptsFormatName(std::string_view name) const {
  return SameTextAscii(name, ClassName());
}

std::unique_ptr<TQZDocumentReader> TScrivloReaderWriterClass::MakeReader(TQZRTFDataCollection*) const {
  return nullptr;
}

std::unique_ptr<TQZDocumentWriter> TScrivloReaderWriterClass::MakeWriter(TQZRTFDataCollection*) const {
  return nullptr;
}

bool& QZHighResolution() {
  static bool on = false;
  return on;
}

// Recursive, so a thread that already holds the lock can take it again without blocking on itself.
std::recursive_mutex& QZCoreLock() {
  static std::recursive_mutex lock;
  return lock;
}

TScrivloBasicEnviroment::TScrivloBasicEnviroment(pw::TComponent* owner) : pw::TComponent(owner) {}

TScrivloBasicEnviroment::~TScrivloBasicEnviroment() {
  // Only the installed environment clears the global pointer. Without this, QZEnviroment would run
  // its dynamic_cast on a destroyed object; without the comparison, a second environment going
  // away would uninstall the one in use.
  if (QZGlobalEnviroment() == this) SetQZGlobalEnviroment(nullptr);
}

void TScrivloBasicEnviroment::RegisterReaders(const std::vector<const TScrivloReaderWriterClass*>& classes) {
  readers_.insert(readers_.end(), classes.begin(), classes.end());
}

void TScrivloBasicEnviroment::RegisterWriters(const std::vector<const TScrivloReaderWriterClass*>& classes) {
  writers_.insert(writers_.end(), classes.begin(), classes.end());
}

void TScrivloBasicEnviroment::RegisterObjectClasses(const std::vector<const TQZObjectClass*>& classes) {
  objectClasses_.insert(objectClasses_.end(), classes.begin(), classes.end());
}

void TScrivloBasicEnviroment::UnregisterReaders(
    const std::vector<const TScrivloReaderWriterClass*>& classes) {
  RemoveFirstOfEach(readers_, classes);
}

void TScrivloBasicEnviroment::UnregisterObjectClasses(const std::vector<const TQZObjectClass*>& classes) {
  RemoveFirstOfEach(objectClasses_, classes);
}

const TQZObjectClass* TScrivloBasicEnviroment::GetObjectClass(TQZRTFDataCollection* rtfData,
                                                              std::string_view fileExtension) {
  if (!fileExtension.empty() && fileExtension.front() == '.') fileExtension.remove_prefix(1);
  const AnsiString extension(fileExtension);
  const TQZObjectClass* result = nullptr;
  // The handler is asked even for an empty extension. A class it sets ends the search, since the
  // registry and the built-in names below are tried only while result is null.
  if (OnCreateObject) OnCreateObject(rtfData, extension, result);
  if (result == nullptr && !extension.empty()) {
    // The last class that accepts wins, so a later unit can take an extension over.
    for (const TQZObjectClass* cls : objectClasses_)
      if (cls->AcceptsFileExtension(extension)) result = cls;
  }
  // Tested after the registry, so a registered class that accepts this name takes precedence over
  // the base class.
  if (result == nullptr && SameTextAscii(extension, "TQZObject")) result = TQZObjectClass::Base();
  // Always known: the writers carry a text object without embedded object in it.
  if (result == nullptr && SameTextAscii(extension, "TQZTempSaveTextObjHelper"))
    result = TQZObjectClass::TempSaveTextObjHelper();
  return result;
}

void TScrivloBasicEnviroment::Assign(const pw::TObject* source) {
  const auto* other = dynamic_cast<const TScrivloBasicEnviroment*>(source);
  if (other == nullptr || other == this) return;
  // Only the pointers are copied: both environments then refer to the same class objects, which
  // must outlive both.
  readers_ = other->readers_;
  writers_ = other->writers_;
  objectClasses_ = other->objectClasses_;
  OnCreate = other->OnCreate;
  OnCreateObject = other->OnCreateObject;
}

void TScrivloBasicEnviroment::Loaded() {
  // The base goes first, so that the handler runs after the component's own loading step.
  pw::TComponent::Loaded();
  if (OnCreate) OnCreate(this);
}

int TScrivloBasicEnviroment::Resolution() const {
  // Worked out on each call, so a change of the switch shows at once: a screen resolution of 96
  // gives 96, or 768 with the switch on.
  return QZGlobals().ScreenResolution * (QZHighResolution() ? 8 : 1);
}

int TScrivloBasicEnviroment::GetScreenResolutionX() const { return Resolution(); }
int TScrivloBasicEnviroment::GetScreenResolutionY() const { return Resolution(); }
int TScrivloBasicEnviroment::GetPrinterResolutionX() const { return Resolution(); }
int TScrivloBasicEnviroment::GetPrinterResolutionY() const { return Resolution(); }

TScrivloBasicEnviroment* QZEnviroment() {
  // A global environment of another type fails the cast and counts as none, so the built-in one
  // replaces it. The built-in one is made on the first call that needs it.
  if (auto* installed = dynamic_cast<TScrivloBasicEnviroment*>(QZGlobalEnviroment())) return installed;
  static TScrivloBasicEnviroment builtIn(nullptr);
  SetQZGlobalEnviroment(&builtIn);
  return &builtIn;
}

}  // namespace qz::doc
