// The embedded-object base: loads nothing, copies nothing.
#include "richtext/document/embedded_object.h"

namespace qz::doc {

bool TQZObject::Detach() {
  Engine = nullptr;
  return true;
}

TQZObject* TQZObject::Clone(TQZRTFDataCollection*) const { return nullptr; }

bool TQZObject::LoadFromStream(pw::TStream&) { return false; }

bool TQZObject::LoadWithHeader(pw::TStream& stream, bool) { return LoadFromStream(stream); }

bool TQZObject::AddSubObject(const AnsiString&, TQZObject*) { return false; }

namespace {

class BaseObjectClass : public TQZObjectClass {
 public:
  AnsiString ClassName() const override { return "TQZObject"; }
  TQZObject* Create(TQZRTFDataCollection* document) const override { return new TQZObject(document); }
};

}  // namespace

const TQZObjectClass* TQZObjectClass::Base() {
  static const BaseObjectClass base;
  return &base;
}

}  // namespace qz::doc
