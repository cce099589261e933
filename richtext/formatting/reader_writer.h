// TScrivloReaderWriter: what every format reader and writer shares: the document and property
// store it works for, the flags an option string switches on, the code page, the image and
// style-sheet paths, number maps, the embedded objects to write and the embedded data made
// while writing. The class descriptors (TQZReaderClass, TQZWriterClass) are what the
// environment registers; they make the objects.
// Option strings: a format name, then options, each "-option," (the comma may be left out at
// the very end). Options are recognised anywhere after the first "-", in any letter case.
#ifndef RICHTEXT_FORMATTING_READER_WRITER_H
#define RICHTEXT_FORMATTING_READER_WRITER_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/exception.h"
#include "richtext/document/environment.h"

namespace qz {
class TQZRTFProps;
class TQZTextStyle;
class TQZStoredCharAttrInterface;
class TQZTextObj;
class TQZObject;
}  // namespace qz

namespace qz::doc {
class TQZRTFDataCollection;
}

namespace qz::fmt {

using pw::AnsiString;
using qz::doc::TQZRTFDataCollection;

// A reader or writer made without a document or property store.
class EQZReaderWriterError : public pw::Exception {
 public:
  using pw::Exception::Exception;
};

class TQZCustomIONumMap;
class TQZTextReaderWriterEmbeddedData;

// A helper object a reader or writer keeps while it works; freed with it unless shared.
class TQZReaderWriterHelper {
 public:
  virtual ~TQZReaderWriterHelper() = default;
  bool Shared = false;  // someone else frees it
};

class TScrivloReaderWriter {
 public:
  // Raises EQZReaderWriterError when the document or its property store is missing.
  explicit TScrivloReaderWriter(TQZRTFDataCollection* document);
  virtual ~TScrivloReaderWriter();
  TScrivloReaderWriter(const TScrivloReaderWriter&) = delete;
  TScrivloReaderWriter& operator=(const TScrivloReaderWriter&) = delete;

  // Parses an option string; nothing happens without a "-". Formats add their own options
  // and then call this one.
  virtual void SetOptions(std::string_view options);

  void AddNumMap(std::int32_t oldNumber, std::int32_t newNumber);
  // The new number of the first map of the number, else the number itself.
  std::int32_t MapNumber(std::int32_t number) const;

  // Notes the text object's embedded object (when it has one) for writing.
  void CollectObject(const qz::TQZTextObj* textObj);
  int GetObjectCount() const { return static_cast<int>(objects_.size()); }
  qz::TQZObject* GetObject(int index) const;  // none outside the list

  void AddHelper(std::unique_ptr<TQZReaderWriterHelper> helper);
  std::vector<std::unique_ptr<TQZTextReaderWriterEmbeddedData>>& EmbeddedData() { return embeddedData_; }

  TQZRTFDataCollection* Document() const { return document_; }
  qz::TQZRTFProps* Props() const { return props_; }
  qz::TQZTextStyle& WorkStyle() { return *workStyle_; }
  qz::TQZStoredCharAttrInterface& StoredAttr() { return *storedAttr_; }

  // ---- what the options switch on
  bool ListImages = false;          // written image references are reported to the document
  bool OnlyBody = false;
  bool NoCompression = false;
  bool WriteHeaderFooter = false;   // also when only a selection is written
  bool InheritParAttr = false;      // new paragraphs take the caret paragraph's attributes
  bool IgnoreFonts = false;
  bool ClipboardOperation = false;
  bool IgnoreFontSize = false;
  bool NoStyles = false;
  bool NoNumStyles = false;
  bool NoImages = false;
  bool BaseText = false;
  bool NoMergeFields = false;       // merge-field objects are not written
  bool NoHyperlinks = false;
  bool NoBookmarks = false;
  bool NoVariables = false;
  bool NoBinary = false;
  bool NoPageInfo = false;
  bool NoPageBreaks = false;
  bool NoDefaultFont = false;
  bool IgnoreKeepN = false;
  bool IgnoreCollapsedPar = false;  // collapsed paragraphs are skipped
  bool AlwaysEmbed = false;
  bool DontAddRTFVariables = false;
  bool NoStartTags = false;
  bool NoAfsProtected = false;
  bool UTF8 = false;
  bool DontNestTable = false;

  AnsiString ImagePath;             // from "-imgpath:", case kept
  AnsiString CSSPath;               // from "-csspath:", case kept
  bool ImagesBesideOutput = true;   // cleared by "-imgpath:"
  bool EmbedImages = false;         // images go into embedded data instead of files
  AnsiString OutputFileName;        // writers: the document's file name
  bool WebPage = false;             // the document is formatted as a web page
  std::vector<AnsiString> Strings;  // for the format classes; readers clear it before parsing
  std::int32_t CodePage = 1252;
  bool CodePageGiven = false;       // "-codepage" was given

 private:
  std::vector<std::unique_ptr<TQZReaderWriterHelper>> helpers_;
  std::unique_ptr<qz::TQZTextStyle> workStyle_;  // collects attributes
  std::vector<std::unique_ptr<TQZCustomIONumMap>> numMaps_;
  std::vector<qz::TQZObject*> objects_;          // not owned
  std::vector<std::unique_ptr<TQZTextReaderWriterEmbeddedData>> embeddedData_;
  TQZRTFDataCollection* document_;               // not owned
  qz::TQZRTFProps* props_;                       // not owned
  std::unique_ptr<qz::TQZStoredCharAttrInterface> storedAttr_;
};

class TQZCustomTextReader;
class TQZCustomTextWriter;

// A reader class as the environment registers it: its class tests and how it makes a reader.
class TQZReaderClass : public qz::doc::TScrivloReaderWriterClass {
 public:
  virtual std::unique_ptr<TQZCustomTextReader> Create(TQZRTFDataCollection* document) const = 0;
};

// A writer class as the environment registers it.
class TQZWriterClass : public qz::doc::TScrivloReaderWriterClass {
 public:
  virtual std::unique_ptr<TQZCustomTextWriter> Create(TQZRTFDataCollection* document) const = 0;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_READER_WRITER_H
