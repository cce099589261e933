#include "richtext/formats/format_registry.h"

#include <atomic>

#include "richtext/document/environment.h"
#include "richtext/formats/native_markup_reader.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/formats/plain_text.h"
#include "richtext/model/text_routines.h"

namespace qz::fmt {

namespace {

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (const std::string_view n : names)
    if (qz::SameTextAscii(name, n)) return true;
  return false;
}

const TQZTextReaderClass kTextReader;
const TQZTextWriterClass kTextWriter;
const TQZUNITextReaderClass kUniReader;
const TQZUNITextWriterClass kUniWriter;
const TSCRIVLOReaderClass kNativeReader;
const TSCRIVLOWriterClass kNativeWriter;

}  // namespace

bool TQZTextReaderClass::AcceptsFormatName(std::string_view name) const {
  return IsOneOf(name, {"ANSI"}) || TQZReaderClass::AcceptsFormatName(name);
}
std::unique_ptr<TQZCustomTextReader> TQZTextReaderClass::Create(TQZRTFDataCollection* document) const {
  return std::make_unique<TQZTextReader>(document);
}

bool TQZTextWriterClass::AcceptsFormatName(std::string_view name) const {
  return IsOneOf(name, {"ANSI", "TXT"}) || TQZWriterClass::AcceptsFormatName(name);
}
std::unique_ptr<TQZCustomTextWriter> TQZTextWriterClass::Create(TQZRTFDataCollection* document) const {
  return std::make_unique<TQZTextWriter>(document);
}

bool TQZUNITextReaderClass::AcceptsFormatName(std::string_view name) const {
  return IsOneOf(name, {"UNICODE"}) || TQZReaderClass::AcceptsFormatName(name);
}
std::unique_ptr<TQZCustomTextReader> TQZUNITextReaderClass::Create(TQZRTFDataCollection* document) const {
  return std::make_unique<TQZUNITextReader>(document);
}

bool TQZUNITextWriterClass::AcceptsFormatName(std::string_view name) const {
  return IsOneOf(name, {"UNICODE", "UNI"}) || TQZWriterClass::AcceptsFormatName(name);
}
std::unique_ptr<TQZCustomTextWriter> TQZUNITextWriterClass::Create(TQZRTFDataCollection* document) const {
  return std::make_unique<TQZUNITextWriter>(document);
}

bool TSCRIVLOReaderClass::RecognizesHeader(std::string_view head) const {
  return TSCRIVLOReader::IsNativeHeader(head);
}
bool TSCRIVLOReaderClass::AcceptsFormatName(std::string_view name) const {
  return IsOneOf(name, {"QZT", "SCRIVLO"}) || TQZReaderClass::AcceptsFormatName(name);
}
std::unique_ptr<TQZCustomTextReader> TSCRIVLOReaderClass::Create(TQZRTFDataCollection* document) const {
  return std::make_unique<TSCRIVLOReader>(document);
}

bool TSCRIVLOWriterClass::AcceptsFormatName(std::string_view name) const {
  return IsOneOf(name, {"QZT", "SCRIVLO"}) || TQZWriterClass::AcceptsFormatName(name);
}
std::unique_ptr<TQZCustomTextWriter> TSCRIVLOWriterClass::Create(TQZRTFDataCollection* document) const {
  return std::make_unique<TSCRIVLOWriter>(document);
}

void QZAddTextFormats(qz::doc::TScrivloBasicEnviroment& environment) {
  environment.RegisterReaders({&kTextReader});
  environment.RegisterWriters({&kTextWriter});
  environment.RegisterReaders({&kUniReader});
  environment.RegisterWriters({&kUniWriter});
  environment.RegisterReaders({&kNativeReader});
  environment.RegisterWriters({&kNativeWriter});
}

bool QZRegisterTextFormats(qz::doc::TScrivloBasicEnviroment* environment) {
  static std::atomic<bool> done{false};
  if (environment == nullptr || done.exchange(true)) return false;
  QZAddTextFormats(*environment);
  return true;
}

}  // namespace qz::fmt
