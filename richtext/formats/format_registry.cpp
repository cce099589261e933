/*
 * Gives an environment one constant descriptor for each reader and writer, so that a format can be
 * found by name or, for the readers built with a header test, by the first bytes of a text. The
 * descriptors have static storage and are registered by address, so those addresses stay valid
 * until the program shuts down. QZRegisterTextFormats is the guarded entry: it lets a single call
 * through to QZAddTextFormats, which appends in a fixed order.
 */
#include "richtext/formats/format_registry.h"

#include <atomic>

#include "richtext/document/environment.h"
#include "richtext/document/image_object.h"
#include "richtext/document/shape_object.h"
#include "richtext/formats/html_reader.h"
#include "richtext/formats/html_writer.h"
#include "richtext/formats/native_markup_reader.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/formats/plain_text.h"
#include "richtext/formats/rtf_reader.h"
#include "richtext/formats/rtf_writer.h"
#include "richtext/model/text_routines.h"

namespace qz::fmt {

// The body is visible here and not in the header, so a new descriptor of this template belongs in
// this file.
template <class Object, class Base>
bool TQZFormatClass<Object, Base>::SameName(std::string_view a, std::string_view b) {
  return qz::SameTextAscii(a, b);
}

namespace {

// The names are views of string literals and outlive the descriptor. Without a header test
// RecognizesHeader answers false, so this reader is found by name alone.
const TQZFormatClass<TQZTextReader, TQZReaderClass> kTextReader("TQZTextReader", {"ANSI"});
const TQZFormatClass<TQZTextWriter, TQZWriterClass> kTextWriter("TQZTextWriter", {"ANSI", "TXT"});
const TQZFormatClass<TQZRTFReader, TQZReaderClass> kRTFReader("TQZRTFReader", {"RTF", "DOC"},
                                                                &TQZRTFReader::IsRTFHeader);
const TQZFormatClass<TQZRTFWriter, TQZWriterClass> kRTFWriter("TQZRTFWriter", {"RTF", "DOC"});
const TQZFormatClass<TQZHTMLReader, TQZReaderClass> kHtmlReader("TQZHTMLReader", {"HTML", "HTM"},
                                                                 &TQZHTMLReader::IsHTMLHeader);
const TQZFormatClass<TQZHTMLWriter, TQZWriterClass> kHtmlWriter("TQZHTMLWriter", {"HTML", "HTM"});
const TQZFormatClass<TQZUNITextReader, TQZReaderClass> kUniReader("TQZUNITextReader", {"UNICODE"});
const TQZFormatClass<TQZUNITextWriter, TQZWriterClass> kUniWriter("TQZUNITextWriter",
                                                                  {"UNICODE", "UNI"});
const TQZFormatClass<TSCRIVLOReader, TQZReaderClass> kNativeReader("TSCRIVLOReader",
                                                                   {"QZT", "SCRIVLO"},
                                                                   &TSCRIVLOReader::IsNativeHeader);
const TQZFormatClass<TSCRIVLOWriter, TQZWriterClass> kNativeWriter("TSCRIVLOWriter",
                                                                   {"QZT", "SCRIVLO"});

}  // namespace

// Repeats are not checked here: a second call would append the same descriptors again.
void QZAddTextFormats(qz::doc::TScrivloBasicEnviroment& environment) {
  environment.RegisterReaders({&kTextReader});
  environment.RegisterWriters({&kTextWriter});
  environment.RegisterReaders({&kRTFReader});
  environment.RegisterWriters({&kRTFWriter});
  environment.RegisterReaders({&kHtmlReader});
  environment.RegisterWriters({&kHtmlWriter});
  environment.RegisterReaders({&kUniReader});
  environment.RegisterWriters({&kUniWriter});
  environment.RegisterReaders({&kNativeReader});
  environment.RegisterWriters({&kNativeWriter});
  environment.RegisterObjectClasses({qz::doc::QZImageClass(), qz::doc::QZShapeClass()});
}

bool QZRegisterTextFormats(qz::doc::TScrivloBasicEnviroment* environment) {
  static std::atomic<bool> done{false};
  // The null test comes first, so a call without an environment does not use up the one
  // registration. The exchange lets one of several simultaneous calls through.
  if (environment == nullptr || done.exchange(true)) return false;
  QZAddTextFormats(*environment);
  return true;
}

}  // namespace qz::fmt
