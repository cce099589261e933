// TScrivloBasicEnviroment: the process-wide registry of the rich-text engine: which reader,
// writer and embedded-object classes exist and in which order they are asked, and the
// resolutions the engine measures with. The format units register their classes at start; the
// object factory asks GetObjectClass for the class of a file extension or class name. The
// registries take no lock: they are filled while the units start and changed only when they
// end. One environment (QZEnviroment) serves every document whose property store names none.
#ifndef RICHTEXT_DOCUMENT_ENVIRONMENT_H
#define RICHTEXT_DOCUMENT_ENVIRONMENT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/ui/component.h"
#include "richtext/model/document_services.h"

namespace pw {
class TBitmap;
}

namespace qz::doc {

using pw::AnsiString;

class TQZRTFDataCollection;
class TQZObjectClass;
class TQZMMInsertTextContents;
class IScrivloCustomLanguage;
class TQZDocumentReader;
class TQZDocumentWriter;

// A reader or writer class as the registries hold it; the format units describe their classes
// (the formatting layer adds how an object of the class is made).
class TScrivloReaderWriterClass {
 public:
  virtual ~TScrivloReaderWriterClass() = default;
  virtual AnsiString ClassName() const = 0;
  // Whether the header sample (500 bytes, zero-filled) starts like this format.
  virtual bool RecognizesHeader(std::string_view head) const { return false; }
  // Whether the class handles a format name or extension: here, the class name in any case.
  virtual bool AcceptsFormatName(std::string_view name) const;
  // A reader or writer of the class for the document; none from a class that makes no such
  // object (a writer class makes no reader).
  virtual std::unique_ptr<TQZDocumentReader> MakeReader(TQZRTFDataCollection* document) const;
  virtual std::unique_ptr<TQZDocumentWriter> MakeWriter(TQZRTFDataCollection* document) const;
};

using TScrivloEnviromentCreateObjectEvent =
    std::function<void(TQZRTFDataCollection* rtfData, const AnsiString& fileExtension,
                       const TQZObjectClass*& newObjectClass)>;
using TQZMailMergeGetTextEvent = std::function<void(pw::TObject* sender, const AnsiString& inspname,
                                                    TQZMMInsertTextContents* contents)>;

// The engine's version, as page metafiles and the editor give it.
constexpr const char* kQZEngineVersionText = "6.16";
constexpr int kQZEngineVersion = 61601;

// The layout resolution is eight times the screen's while this switch is on.
bool& QZHighResolution();
// The core lock: taken by the object factory while it makes an object.
std::recursive_mutex& QZCoreLock();

class TScrivloBasicEnviroment : public pw::TComponent, public qz::TScrivloBasicEnviroment {
 public:
  explicit TScrivloBasicEnviroment(pw::TComponent* owner);
  ~TScrivloBasicEnviroment() override;

  // Each appends the classes in their order; duplicates are kept.
  void RegisterReaders(const std::vector<const TScrivloReaderWriterClass*>& classes);
  void RegisterWriters(const std::vector<const TScrivloReaderWriterClass*>& classes);
  void RegisterObjectClasses(const std::vector<const TQZObjectClass*>& classes);
  // Each removes the first entry of every given class; unknown classes are ignored.
  void UnregisterReaders(const std::vector<const TScrivloReaderWriterClass*>& classes);
  void UnregisterObjectClasses(const std::vector<const TQZObjectClass*>& classes);
  const std::vector<const TScrivloReaderWriterClass*>& Readers() const { return readers_; }
  const std::vector<const TScrivloReaderWriterClass*>& Writers() const { return writers_; }
  const std::vector<const TQZObjectClass*>& ObjectClasses() const { return objectClasses_; }

  // The class for a file extension (one leading dot ignored) or class name: the handler's
  // choice, else the last registered class that accepts the extension, else the base class for
  // "TQZObject"; none otherwise.
  virtual const TQZObjectClass* GetObjectClass(TQZRTFDataCollection* rtfData,
                                               std::string_view fileExtension);

  // From another environment: its registries and its OnCreate and OnCreateObject. Anything
  // else is ignored.
  void Assign(const pw::TObject* source);

  int GetScreenResolutionX() const override;
  int GetScreenResolutionY() const override;
  int GetPrinterResolutionX() const override;
  int GetPrinterResolutionY() const override;

  pw::TNotifyEvent OnCreate;  // after the component was loaded from a form
  TScrivloEnviromentCreateObjectEvent OnCreateObject;
  TQZMailMergeGetTextEvent OnMailMergeGetText;

  // Settings that the editor's environment and its printing read.
  bool LockedDC = false;
  std::int32_t CombinedPrintPageCount = 0;
  // Pages printed in the open print job: page fields show it when printing asks for it.
  std::int32_t PrintedPageCount = 0;
  IScrivloCustomLanguage* ScrivloCustomLanguage = nullptr;  // not owned
  std::int32_t LastPrinterHandle = 0;
  // The double buffer all paint engines of the process share, and the engine using it.
  std::unique_ptr<pw::TBitmap> SharedBuffer;
  qz::TQZRTFEngineBasis* SharedBufferUser = nullptr;

 protected:
  void Loaded() override;

 private:
  int Resolution() const;

  std::vector<const TScrivloReaderWriterClass*> readers_;
  std::vector<const TScrivloReaderWriterClass*> writers_;
  std::vector<const TQZObjectClass*> objectClasses_;
};

// The environment of the process: the model's global environment when it is one of these (the
// editor installs its own), else a built-in one that is installed on first use.
TScrivloBasicEnviroment* QZEnviroment();

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_ENVIRONMENT_H
