// TQZCustomRTFControl: the base of every window control that shows a document through an
// engine. The engine base and embedded objects talk to "the control" only through the
// operations declared here; the editor control fills them in.
#ifndef RICHTEXT_FORMATTING_CONTROL_BASE_H
#define RICHTEXT_FORMATTING_CONTROL_BASE_H

#include "platform/ui/control.h"

namespace qz {
class TQZRTFEngineBasis;
}

namespace qz::doc {
class TQZRTFDataCollection;
}

namespace qz::fmt {

// Codes NotifyLoadSave passes around an engine's load and save.
enum TQZLoadSaveCode : int {
  qzlsBeforeLoad = 2,
  qzlsAfterLoad = 3,
  qzlsBeforeSave = 4,
  qzlsAfterSave = 5,
};

class TQZCustomRTFControl : public pw::TCustomControl {
 public:
  explicit TQZCustomRTFControl(pw::TComponent* owner) : pw::TCustomControl(owner) {}

  // The document the control shows (the editor: its engine's document).
  virtual doc::TQZRTFDataCollection* GetDocument() = 0;
  // The control's engine (the editor: its paint engine).
  virtual qz::TQZRTFEngineBasis* GetEngine() = 0;
  // Two queries kept for descendants; nothing in the engine asks them.
  virtual int ReservedQueryA() { return -1; }
  virtual int ReservedQueryB() { return 0; }
  // Told around engine-level loads (2 before, 3 after) and saves (4, 5).
  virtual void NotifyLoadSave(int code) = 0;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_CONTROL_BASE_H
