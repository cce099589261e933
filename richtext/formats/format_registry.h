// The class descriptors of the formats in this folder and their registration with the
// environment. Registration happens once per process, in a fixed order that is also the order
// in which readers are tried by name and by header: 8-bit text, UTF-16 text, native markup.
#ifndef RICHTEXT_FORMATS_FORMAT_REGISTRY_H
#define RICHTEXT_FORMATS_FORMAT_REGISTRY_H

#include <memory>
#include <string_view>

#include "richtext/formatting/reader_writer.h"

namespace qz::doc {
class TScrivloBasicEnviroment;
}

namespace qz::fmt {

class TQZTextReaderClass : public TQZReaderClass {
 public:
  AnsiString ClassName() const override { return "TQZTextReader"; }
  bool AcceptsFormatName(std::string_view name) const override;
  std::unique_ptr<TQZCustomTextReader> Create(TQZRTFDataCollection* document) const override;
};

class TQZTextWriterClass : public TQZWriterClass {
 public:
  AnsiString ClassName() const override { return "TQZTextWriter"; }
  bool AcceptsFormatName(std::string_view name) const override;
  std::unique_ptr<TQZCustomTextWriter> Create(TQZRTFDataCollection* document) const override;
};

class TQZUNITextReaderClass : public TQZReaderClass {
 public:
  AnsiString ClassName() const override { return "TQZUNITextReader"; }
  bool AcceptsFormatName(std::string_view name) const override;
  std::unique_ptr<TQZCustomTextReader> Create(TQZRTFDataCollection* document) const override;
};

class TQZUNITextWriterClass : public TQZWriterClass {
 public:
  AnsiString ClassName() const override { return "TQZUNITextWriter"; }
  bool AcceptsFormatName(std::string_view name) const override;
  std::unique_ptr<TQZCustomTextWriter> Create(TQZRTFDataCollection* document) const override;
};

class TSCRIVLOReaderClass : public TQZReaderClass {
 public:
  AnsiString ClassName() const override { return "TSCRIVLOReader"; }
  bool RecognizesHeader(std::string_view head) const override;
  bool AcceptsFormatName(std::string_view name) const override;
  std::unique_ptr<TQZCustomTextReader> Create(TQZRTFDataCollection* document) const override;
};

class TSCRIVLOWriterClass : public TQZWriterClass {
 public:
  AnsiString ClassName() const override { return "TSCRIVLOWriter"; }
  bool AcceptsFormatName(std::string_view name) const override;
  std::unique_ptr<TQZCustomTextWriter> Create(TQZRTFDataCollection* document) const override;
};

// Appends this folder's readers and writers to the environment's lists, in the order above.
void QZAddTextFormats(qz::doc::TScrivloBasicEnviroment& environment);
// Registers this folder's readers and writers with the environment, the first time only;
// nothing without an environment. Answers whether this call registered them.
bool QZRegisterTextFormats(qz::doc::TScrivloBasicEnviroment* environment);

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATS_FORMAT_REGISTRY_H
