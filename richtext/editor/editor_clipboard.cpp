// Copy, cut and paste. Copy writes the selection (or the whole document) once per format the
// options allow, with the writers that loading and saving use, and puts every block on the
// clipboard in one open-empty-close; an editor limited to its own process puts only the
// scrambled native format there. A selection of exactly one object also goes as the object
// itself (the component format, which stays in the process) and, for a picture, as picture
// blocks that other programs can paste. Paste takes the richest format it finds (native, HTML
// or RTF as the options say, UTF-16 text, 8-bit text) and loads it at the caret through the
// engine, converting the loaded block when a paste mode asks for it; without any of them it
// inserts a component object, or else a picture (metafile, bitmap, PNG) sized to fit the
// text area.
//
// While either runs, the editor's and the engine's clipboard flags are set: the engine adds no
// extra options to the format texts, and the end of the load posts no full reformat (the
// paste reformats once itself). Both flags, the paste mode and the open clipboard are undone
// on every way out.
#include "richtext/editor/editor_clipboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/core/memory_stream.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/image_codecs.h"
#include "platform/gfx/metafile.h"
#include "platform/gfx/metafile_format.h"
#include "platform/gfx/picture.h"
#include "platform/ui/clipboard.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_io.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/image_object.h"
#include "richtext/document/object_environment.h"
#include "richtext/document/environment.h"
#include "richtext/document/security_modes.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/formatting/reader_writer.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

using doc::TQZSecurityMode;

bool SecurityMode(std::uint8_t own, TQZSecurityMode mode) {
  return doc::QZSecurityModeActive(doc::TQZSecurityModes::FromBits(own), static_cast<int>(mode));
}

// Characters after which (at the caret) and before which (the last pasted one) no blank is
// added; a paragraph end counts as 13.
bool EndsWordBefore(char16_t ch) {
  switch (ch) {
    case 1: case 2: case 3: case 9: case 10: case 13: case u' ': case u'!': case u'(': case u')':
    case u'.': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case 160:
      return true;
    default:
      return false;
  }
}

bool EndsPastedWord(char16_t ch) {
  switch (ch) {
    case 1: case 2: case 3: case 9: case 10: case 13: case u' ': case u'(': case u')': case u':':
    case u'<': case u'>': case 160:
      return true;
    default:
      return false;
  }
}

// The reader class registered under the format name (the choice by content plays no part).
const doc::TScrivloReaderWriterClass* ReaderNamed(doc::TQZRTFDataCollection& document, std::string_view name) {
  for (const doc::TScrivloReaderWriterClass* cls : document.GetEnviroment()->Readers())
    if (cls != nullptr && cls->AcceptsFormatName(name)) return cls;
  return nullptr;
}

bool PasteComponent(TQZCustomRtfEdit& editor);

// Gives a variable a value for the length of a scope.
class KeepScope {
 public:
  KeepScope(bool& variable, bool value) : variable_(variable), kept_(variable) { variable_ = value; }
  ~KeepScope() { variable_ = kept_; }
  KeepScope(const KeepScope&) = delete;
  KeepScope& operator=(const KeepScope&) = delete;

 private:
  bool& variable_;
  bool kept_;
};

// The clipboard open for one operation.
class OpenClipboard {
 public:
  OpenClipboard() { pw::Clipboard().Open(); }
  ~OpenClipboard() { pw::Clipboard().Close(); }
  OpenClipboard(const OpenClipboard&) = delete;
  OpenClipboard& operator=(const OpenClipboard&) = delete;
};

}  // namespace

std::string QZClipboardBlock(std::string_view written, bool wide) {
  std::string block(written);
  // The 8-bit formats end in four zero bytes and one more; UTF-16 text in one zero unit.
  block.append(wide ? 2 : 5, '\0');
  return block;
}

std::string QZScrambledBlock(std::string_view written) {
  const auto n = static_cast<std::uint32_t>(written.size());
  std::string block(4 + written.size() + 1, '\0');
  for (int i = 0; i < 4; ++i) block[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  std::memcpy(block.data() + 4, written.data(), written.size());
  doc::ScrambleClipboardData(reinterpret_cast<std::uint8_t*>(block.data() + 4), written.size());
  return block;
}

bool QZUnscrambleBlock(std::string_view block, std::string& data) {
  data.clear();
  if (block.size() < 4) return false;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(block[static_cast<std::size_t>(i)])) << (8 * i);
  if (n > block.size() - 4) return false;
  data.assign(block.substr(4, n));
  doc::ScrambleClipboardData(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
  return true;
}

// ---------------------------------------------------------------- copy and cut

namespace {

// Whether a selected character is protected against change (only while protection is on).
bool SelectionHoldsProtected(TQZCustomRtfEdit& editor) {
  paint::TQZRTFEnginePaint& engine = editor.Engine();
  if (!engine.HasDocument() || engine.ProtectionOffCount() > 0 || !editor.HasSelection()) return false;
  doc::TQZRTFDataCursor& cursor = *editor.GetTextCursor();
  int startIndex = 0, endIndex = 0;
  TParagraph* start = cursor.GetSelStart(startIndex);
  TParagraph* end = cursor.GetSelEnd(endIndex);
  if (start == nullptr || end == nullptr) return false;
  constexpr fmt::TQZProtectedMode kChange = fmt::QZProtect(fmt::qzNoOverwrite) | fmt::QZProtect(fmt::qzNoDeletePar) |
                                            fmt::QZProtect(fmt::qzNoDeleteChar);
  for (TParagraph* par = start; par != nullptr; par = par->NextPar()) {
    const int from = par == start ? startIndex : 0;
    const int last = par == end ? endIndex - 1 : par->CharCount - 1;
    for (int i = from; i <= last; ++i)
      if ((engine.GetProtection(par, i, false) & kChange) != 0) return true;
    if (par == end) break;
  }
  return false;
}

// A selection of exactly one object goes to the clipboard also as that object (its saved form
// with header, at the size it is shown); a picture also as picture blocks that other programs
// can paste: PNG and a packed bitmap for bitmaps, the metafile's own form for metafiles.
void OfferSelectedObject(TQZCustomRtfEdit& editor, pw::TClipboard& clipboard, bool pictures) {
  const auto* text = dynamic_cast<const doc::TQZTextObj*>(editor.GetTextCursor()->GetSelectedTextObj());
  auto* object = text != nullptr ? dynamic_cast<doc::TQZObject*>(text->GetObjRef()) : nullptr;
  if (object == nullptr) return;
  {
    pw::TMemoryStream stream;
    const std::int32_t keptWidth = object->WidthTW, keptHeight = object->HeightTW;
    if (text->Width > 0 && text->Height > 0) {
      object->WidthTW = text->Width;
      object->HeightTW = text->Height;
    }
    try {
      object->SaveWithHeader(stream, true);
    } catch (...) {
      object->WidthTW = keptWidth;
      object->HeightTW = keptHeight;
      throw;
    }
    object->WidthTW = keptWidth;
    object->HeightTW = keptHeight;
    clipboard.SetData(pw::ClipboardComponentFormat(), std::string(stream.View()));
  }
  if (!pictures || !text->IsPictureObj()) return;
  const pw::TPicture* graphic = object->GetGraphic();
  if (graphic == nullptr || graphic->Empty()) return;
  if (const pw::TBitmap* bitmap = graphic->Bitmap()) {
    std::string png;
    if (pw::ClipboardPngOfBitmap(*bitmap, png)) clipboard.SetData(pw::ClipboardPictureFormat(), std::move(png));
    const std::string file = pw::EncodeBMP(*bitmap);
    if (file.size() > 14) clipboard.SetData(pw::CF_DIB, file.substr(14));
  } else if (const pw::TMetafile* metafile = graphic->Metafile()) {
    std::string bytes;
    if (pw::SaveMetafile(*metafile, bytes) && !bytes.empty())
      clipboard.SetData(metafile->Enhanced() ? pw::CF_ENHMETAFILE : pw::CF_METAFILEPICT, std::move(bytes));
  }
}

}  // namespace

void TQZCustomRtfEdit::CopyToClipboard(bool whole) {
  if (SecurityMode(SecurityOptions, TQZSecurityMode::qzSecDontAllowCopy)) return;
  bool doIt = true;
  if (InCutToClipboard && BeforeCutText) {
    BeforeCutText(this, doIt);
  } else {
    if ((ClipboardOptions & qzcoDontCopyProtectedText) != 0 && SelectionHoldsProtected(*this)) return;
    if (BeforeCopyText) BeforeCopyText(this, doIt);
  }
  if (!doIt) return;

  paint::TQZRTFEnginePaint& engine = Engine();
  FlagScope editorFlag(ClipboardOperation);
  KeepScope engineFlag(engine.SuppressExtraOptions, true);
  bool internalOnly = false;
  if (engine.HasDocument() && (whole || HasSelection())) {
    pw::TClipboard& clipboard = pw::Clipboard();
    OpenClipboard open;
    clipboard.Empty();
    AnsiString options = TextSaveFormatClipboard;
    if ((ClipboardOptions & qzcoDontPasteGraphics) != 0) options += "-noimages,";
    if ((ClipboardOptions & qzcoDontCopyProtectedAttribute) != 0) options += "-noafsProtected,";
    if ((ClipboardOptions & qzcoAlwaysCopyImagesEmbedded) != 0) options += "-alwaysembed,";
    pw::TMemoryStream stream;
    // What the writer of the format produced, empty when there is no writer or it failed.
    const auto write = [&](const char* name) -> std::string {
      const AnsiString format = AnsiString(name) + options;
      if (engine.GetWriterClass(format) == nullptr) return {};
      stream.Clear();
      const bool saved = whole ? SaveToStream(stream, format) : SaveSelectionToStream(stream, format);
      return saved ? std::string(stream.View()) : std::string();
    };
    internalOnly = SecurityMode(SecurityOptions, TQZSecurityMode::qzSecOnlyInternalClipboard);
    if (internalOnly) {
      // Only this process can read the block: no other format goes with it.
      std::string native = write("SCRIVLO");
      native.append(4, '\0');
      if (native.size() >= 5) clipboard.SetData(ClipboardFormatNativeX, QZScrambledBlock(native));
    } else {
      std::string html = (ClipboardOptions & qzcoAlsoCopyHTML) != 0 ? write("HTML") : std::string();
      // The writer's 8-bit characters are those of code page 1252, and HTML on the clipboard
      // is read as UTF-8 (by paste here, and by other programs): its markup is plain ASCII,
      // so only the characters change.
      pw::WideString wideHtml;
      if (!html.empty() && pw::MultiByteToWide(1252, html, wideHtml)) {
        AnsiString utf8;
        if (pw::WideToMultiByte(pw::kCodePageUtf8, wideHtml, utf8)) html = utf8;
      }
      const std::string rtf = (ClipboardOptions & qzcoDontCopyRTF) == 0 ? write("RTF") : std::string();
      const std::string ansi = (ClipboardOptions & qzcoDontCopyANSI) == 0 ? write("ANSI") : std::string();
      const std::string wide = (ClipboardOptions & qzcoDontCopyUNICODE) == 0 ? write("UNICODE") : std::string();
      const std::string native = (ClipboardOptions & qzcoDontCopySCRIVLO) == 0 ? write("SCRIVLO") : std::string();
      if (!native.empty()) clipboard.SetData(ClipboardFormatNative, QZClipboardBlock(native, false));
      if (!rtf.empty()) clipboard.SetData(ClipboardFormatRTF, QZClipboardBlock(rtf, false));
      if (!html.empty()) clipboard.SetData(ClipboardFormatHTML, QZClipboardBlock(html, false));
      if (!ansi.empty()) clipboard.SetData(pw::CF_TEXT, QZClipboardBlock(ansi, false));
      if (!wide.empty()) clipboard.SetData(pw::CF_UNICODETEXT, QZClipboardBlock(wide, true));
      if (!whole) OfferSelectedObject(*this, clipboard, (ClipboardOptions & qzcoDontPasteGraphics) == 0);
    }
  }
  if (AfterCopyToClipboard) AfterCopyToClipboard(this, InCutToClipboard);
  if (!internalOnly) PostDelayedUpdate(QZUPD_SELECTION);
}

void TQZCustomRtfEdit::CutToClipboard() {
  if ((ClipboardOptions & qzcoDontCopyProtectedText) != 0 && SelectionHoldsProtected(*this)) return;
  bool doIt = true;
  if (BeforeCutText) BeforeCutText(this, doIt);
  if (!doIt) return;
  // What could not be copied is not deleted either: the text would be lost.
  if (SecurityMode(SecurityOptions, TQZSecurityMode::qzSecDontAllowCopy)) return;
  FlagScope cutting(InCutToClipboard);
  CopyToClipboard(false);
  if (CanEdit()) DeleteSelection(false);
}

// ---------------------------------------------------------------- paste

void TQZCustomRtfEdit::PasteFromClipboard(std::uint8_t mode) {
  if (SecurityMode(SecurityOptions, TQZSecurityMode::qzSecDontAllowPaste) || DialogActive) return;
  if ((ClipboardOptions & qzcoDontPasteWhenTextIsSelected) != 0 && HasSelection()) return;
  if (!CanEdit() || !CheckHasBody()) return;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* caretPar = cursor.ActivePar;
  if (caretPar == nullptr) return;
  if ((GetEditOptions() & QZOpt(qzNoEditOutsideTable)) != 0 && !caretPar->IsCell() && caretPar->ParentCell() == nullptr)
    return;
  paint::TQZRTFEnginePaint& engine = Engine();
  const fmt::TQZProtectedMode atCaret = engine.GetProtection(caretPar, cursor.CaretPos, false);
  if ((atCaret & (fmt::QZProtect(fmt::qzNoInsertPar) | fmt::QZProtect(fmt::qzNoInsertChar))) != 0) return;

  pw::TClipboard& clipboard = pw::Clipboard();
  doc::TQZRTFDataCollection* document = GetRTFData();
  const std::uint32_t options = ClipboardOptions;
  const bool keptSuppress = engine.SuppressExtraOptions;
  const auto finish = [&] {
    clipboard.Close();
    ClipboardOperation = false;
    engine.SuppressExtraOptions = keptSuppress;
    PasteMode = 0;
  };
  // Whatever the paste did, the text is laid out again once.
  const auto relayout = [this] {
    ReformatAll(false, false);
    AutoSizeEditBox();
    Invalidate();
  };
  clipboard.Open();
  try {
    AnsiString formatOptions = TextLoadFormatClipboard + "-WaitForFragment,";
    if ((options & qzcoDontPasteGraphics) != 0) formatOptions += "-noimages,";
    if ((options & qzcoAlsoPasteRTFVariables) == 0) formatOptions += "-novariables,";
    if (GetMergeFieldAtCaret(true) != nullptr) formatOptions += "-nomergefields,";
    if ((options & qzcoPasteAsNestedTable) == 0) formatOptions += "-dontnesttable,";
    if ((options & qzcoDontPasteFonts) != 0) formatOptions += "-ignorefonts,";
    if ((options & qzcoDontPasteFontSizes) != 0) formatOptions += "-ignorefontsize,";
    formatOptions += "-clipboardoperation,";
    ClipboardOperation = true;
    engine.SuppressExtraOptions = true;
    PasteMode = mode;

    // A reader for the format name with the options, when a reader class has that name.
    const auto makeReader = [&](const char* name, const AnsiString& extra, AnsiString& format) {
      format = AnsiString(name) + formatOptions + extra;
      const doc::TScrivloReaderWriterClass* cls = ReaderNamed(*document, name);
      return cls != nullptr ? cls->MakeReader(document) : std::unique_ptr<doc::TQZDocumentReader>();
    };

    // The load step that every choice shares.
    const auto load = [&](pw::TMemoryStream& stream, doc::TQZDocumentReader& reader, const AnsiString& format) {
      stream.SetPosition(0);
      DeleteSelection(false);
      const bool blankAfter = (options & qzcoDontAutoAppendSpace) == 0 && !EndsWordBefore(GetCharAtCaret());
      reader.SetOptions(format);
      const std::int32_t keptOptionWord = engine.LoadValues[0];
      doc::TQZAfterReadEvent keptAfterRead = document->OnAfterRead;
      engine.LoadValues[0] = 512;  // the readers' paste mode
      document->OnAfterRead = [this](doc::TQZRTFDataCollection* sender, pw::TStream* source,
                                     doc::TQZRTFDataBlock*& loaded, bool bodyOnly, doc::TQZDocumentReader* used) {
        ConvertInsertedAttributes(sender, source, used, bodyOnly, loaded);
      };
      bool loaded = false;
      try {
        loaded = engine.LoadFromStream(stream, (options & qzcoDoNotUseInsertMode) == 0 ? 1 : 0, {}, nullptr, &reader,
                                       false, format);
      } catch (...) {
        engine.LoadValues[0] = keptOptionWord;
        document->OnAfterRead = std::move(keptAfterRead);
        throw;
      }
      engine.LoadValues[0] = keptOptionWord;
      document->OnAfterRead = std::move(keptAfterRead);
      if (loaded && BeforePasteImage) {
        if (auto* collected = dynamic_cast<fmt::TScrivloReaderWriter*>(&reader))
          for (int i = 0; i < collected->GetObjectCount(); ++i) {
            doc::TQZObject* object = dynamic_cast<doc::TQZObject*>(collected->GetObject(i));
            if (object != nullptr) BeforePasteImage(this, document, object);
          }
      }
      if (loaded && blankAfter && GetCPPosition() > 0 && CPMoveBack()) {
        const char16_t last = GetCharAtCaret();
        CPMoveNext();
        if (!EndsPastedWord(last)) InputText(" ");
      }
      if (loaded) DoChange();
      return loaded;
    };

    bool taken = false;
    bool nativeXLoaded = false;
    AnsiString format;
    std::string block;
    if ((options & qzcoDontPasteQZT) == 0 && clipboard.HasFormat(ClipboardFormatNativeX)) {
      std::unique_ptr<doc::TQZDocumentReader> reader = makeReader("SCRIVLO", {}, format);
      if (reader != nullptr && clipboard.GetData(ClipboardFormatNativeX, block)) {
        taken = true;
        std::string data;
        // A block shorter than its count says is not pasted.
        if (QZUnscrambleBlock(block, data)) {
          pw::TMemoryStream stream;
          stream.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
          nativeXLoaded = load(stream, *reader, format);
        }
      }
    }
    const bool nativeXTaken = taken;
    if (!taken) {
      std::unique_ptr<doc::TQZDocumentReader> reader;
      std::string data;
      const bool hasRTF = clipboard.HasFormat(ClipboardFormatRTF) && ReaderNamed(*document, "RTF") != nullptr;
      const AnsiString inherit = (options & qzcoPastedANSIDoesNotInheritParAttr) == 0 ? "-inheritparattr," : "";
      if ((options & qzcoDontPasteQZT) == 0 && clipboard.HasFormat(ClipboardFormatNative) &&
          (reader = makeReader("SCRIVLO", {}, format)) != nullptr) {
        clipboard.GetData(ClipboardFormatNative, block);
        data = pw::ClipboardBytesToZero(block);
      } else if ((options & qzcoDontPasteHTML) == 0 && clipboard.HasFormat(ClipboardFormatHTML) &&
                 (!hasRTF || (options & qzcoPasteHTMLWhenAvailable) != 0) &&
                 (reader = makeReader("HTML", "-IgnoreSpan,-UTF8,", format)) != nullptr) {
        clipboard.GetData(ClipboardFormatHTML, block);
        data = pw::ClipboardBytesToZero(block);
      } else if ((options & qzcoDontPasteRTF) == 0 && clipboard.HasFormat(ClipboardFormatRTF) &&
                 (reader = makeReader("RTF", {}, format)) != nullptr) {
        clipboard.GetData(ClipboardFormatRTF, data);
      } else if ((options & qzcoDontPasteUNICODE) == 0 && clipboard.HasFormat(pw::CF_UNICODETEXT) &&
                 (reader = makeReader("UNICODE", inherit, format)) != nullptr) {
        clipboard.GetData(pw::CF_UNICODETEXT, block);
        const std::u16string text = pw::ClipboardWideToZero(block);
        data.resize(text.size() * 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
          data[2 * i] = static_cast<char>(text[i] & 0xFF);
          data[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
      } else if ((options & qzcoDontPasteANSI) == 0 && clipboard.HasFormat(pw::CF_TEXT) &&
                 (reader = makeReader("ANSI", inherit, format)) != nullptr) {
        clipboard.GetData(pw::CF_TEXT, block);
        data = pw::ClipboardBytesToZero(block);
      }
      if (reader != nullptr) {
        taken = true;
        if (!data.empty()) {
          pw::TMemoryStream stream;
          stream.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
          load(stream, *reader, format);
        }
      }
    }
    // Objects and pictures, when no text format was taken: a component first; pictures only
    // when the scrambled block (if any) gave nothing.
    if ((!taken || nativeXTaken) && !PasteComponent(*this) && !nativeXLoaded &&
        (options & qzcoDontPasteGraphics) == 0)
      PastePicture();
  } catch (...) {
    finish();
    try {
      relayout();
    } catch (...) {
      // The first failure is the one the caller hears of.
    }
    throw;
  }
  finish();
  relayout();
}

bool QZPictureBlock(std::uint32_t format, std::string_view block, std::string& file) {
  file.clear();
  if (format == pw::ClipboardPictureFormat() || format == pw::CF_ENHMETAFILE || format == pw::CF_METAFILEPICT) {
    file.assign(block);
    return !file.empty();
  }
  return format == pw::CF_DIB && pw::ClipboardDibToBitmapFile(block, file);
}

void QZPastedPictureSize(std::int64_t widthPx, std::int64_t heightPx, std::int32_t pixelsPerInch,
                         std::int64_t areaWidth, std::int64_t areaHeight, std::int32_t& width, std::int32_t& height) {
  width = height = 0;
  const std::int64_t dpi = std::max<std::int32_t>(pixelsPerInch, 1);
  const std::int64_t pictureWidth = widthPx * 1440 / dpi;
  const std::int64_t pictureHeight = heightPx * 1440 / dpi;
  if (pictureWidth <= 0 || pictureHeight <= 0 || (pictureWidth <= areaWidth && pictureHeight <= areaHeight)) return;
  // Too big for the text area: both sides shrink by the same ratio.
  const double ratio = std::max(0.0, std::min(static_cast<double>(areaWidth) / static_cast<double>(pictureWidth),
                                              static_cast<double>(areaHeight) / static_cast<double>(pictureHeight)));
  width = static_cast<std::int32_t>(std::lround(static_cast<double>(pictureWidth) * ratio));
  height = static_cast<std::int32_t>(std::lround(static_cast<double>(pictureHeight) * ratio));
}

bool QZPastePossible(std::uint32_t clipboardOptions) {
  pw::TClipboard& clipboard = pw::Clipboard();
  std::vector<std::uint32_t> wanted = {pw::RegisterClipboardFormat(kQZClipboardNativeXName),
                                       pw::RegisterClipboardFormat(kQZClipboardNativeName),
                                       pw::RegisterClipboardFormat(kQZClipboardHTMLName),
                                       pw::RegisterClipboardFormat(kQZClipboardRTFName), pw::CF_TEXT,
                                       pw::CF_UNICODETEXT};
  if ((clipboardOptions & qzcoDontPasteGraphics) == 0)
    wanted.insert(wanted.end(), {pw::CF_DIB, pw::CF_BITMAP, pw::CF_METAFILEPICT, pw::CF_ENHMETAFILE,
                                 pw::ClipboardPictureFormat()});
  const std::vector<std::uint32_t> formats = clipboard.Formats();
  return std::any_of(formats.begin(), formats.end(), [&](std::uint32_t format) {
    return std::find(wanted.begin(), wanted.end(), format) != wanted.end();
  });
}

namespace {

// The component on the clipboard, read into the object its header names and inserted at the
// caret; true when it was an object of this engine (also when the handler dropped it). A
// component of any other kind is freed, and the paste goes on with the pictures.
bool PasteComponent(TQZCustomRtfEdit& editor) {
  pw::TClipboard& clipboard = pw::Clipboard();
  const std::uint32_t format = pw::ClipboardComponentFormat();
  std::string block;
  if (!clipboard.HasFormat(format) || !clipboard.GetData(format, block) || block.empty()) return false;
  doc::TQZRTFDataCollection* document = editor.GetRTFData();
  pw::TMemoryStream stream;
  stream.WriteBuffer(block.data(), static_cast<std::int32_t>(std::min<std::size_t>(block.size(), INT32_MAX)));
  std::int32_t tag = 0, height = 0, width = 0;
  AnsiString name;
  std::unique_ptr<doc::TQZObject> object(doc::ReadObjectFromStream(document, stream, tag, height, width, name));
  if (object == nullptr) return false;
  doc::TQZObject* chosen = object.get();
  if (editor.BeforePasteImage) editor.BeforePasteImage(&editor, document, chosen);
  if (chosen == nullptr) return true;
  if (chosen != object.get()) object.reset(chosen);  // the handler's object takes the place
  doc::TQZObjectEnv env(document);
  if (env.InsertObjectAtCursor(std::move(object), width, height, name, AnsiString()) == nullptr) return true;
  editor.ContentChanged();
  editor.DoChange();
  return true;
}

}  // namespace

void TQZCustomRtfEdit::PastePicture() {
  pw::TClipboard& clipboard = pw::Clipboard();
  struct Choice {
    std::uint32_t format;
    const char* extension;  // what the picture object reads the file as; none: by its signature
  };
  const Choice choices[] = {{pw::CF_METAFILEPICT, "WMF"},
                            {pw::CF_ENHMETAFILE, "EMF"},
                            {pw::CF_DIB, nullptr},
                            {pw::ClipboardPictureFormat(), nullptr}};
  std::string block, file;
  const char* extension = nullptr;
  bool found = false;
  for (const Choice& choice : choices)
    if (!found && clipboard.HasFormat(choice.format) && clipboard.GetData(choice.format, block)) {
      found = QZPictureBlock(choice.format, block, file);
      extension = choice.extension;
    }
  if (!found) return;
  // A picture that cannot be read or inserted is no reason to stop the paste.
  try {
    doc::TQZRTFDataCollection* document = GetRTFData();
    std::unique_ptr<doc::TQZObject> image(doc::QZImageClass()->Create(document));
    if (image == nullptr) return;
    if (extension != nullptr) image->FileExtension = extension;
    pw::TMemoryStream stream;
    stream.WriteBuffer(file.data(), static_cast<std::int32_t>(std::min<std::size_t>(file.size(), INT32_MAX)));
    stream.SetPosition(0);
    if (!image->LoadFromStream(stream)) return;
    const pw::TPicture* graphic = image->GetGraphic();
    if (graphic == nullptr) return;
    TTextHeader& header = Header();
    std::int32_t width = 0, height = 0;
    QZPastedPictureSize(graphic->Width(), graphic->Height(), Engine().ScreenResolution,
                        header.PageWidth() - header.LeftMargin() - header.RightMargin(),
                        header.PageHeight() - header.GetTopMargin() - header.GetBottomMargin(), width, height);
    doc::TQZObject* object = image.get();
    if (BeforePasteImage) BeforePasteImage(this, document, object);
    if (object == nullptr) return;
    if (object != image.get()) image.reset(object);  // the handler's object takes the place
    doc::TQZObjectEnv env(document);
    if (env.InsertObjectAtCursor(std::move(image), width, height, AnsiString(), AnsiString()) == nullptr) return;
    ContentChanged();
    DoChange();
  } catch (const pw::Exception&) {
  }
}

void TQZCustomRtfEdit::ConvertInsertedAttributes(doc::TQZRTFDataCollection* document, pw::TStream* stream,
                                                 doc::TQZDocumentReader* reader, bool onlyBodyText,
                                                 doc::TQZRTFDataBlock*& loaded) {
  if (PasteMode != 0 && loaded != nullptr && document != nullptr && document->Props != nullptr) {
    TQZAttrCache& cache = document->Props->AttrCache();
    const std::uint32_t writing = document->GetWritingAttrIndex() & kQZAttrIndexMask;
    TQZAttrRecord writingRecord;
    cache.GetCharAttr(writing, writingRecord);
    TParagraph* caretPar = GetTextCursor()->ActivePar;
    for (TParagraph* par = loaded->FirstPar; par != nullptr; par = par->NextPar()) {
      std::uint32_t lastAssigned = writing;
      for (int i = par->CharCount - 1; i >= 0; --i) {
        if (const qz::TQZTextObj* object = par->ObjectAt(i)) {
          if (PasteMode == 1 || object->ObjType != qzobjImage) {
            par->DeleteChar(i);
            continue;
          }
        }
        if (!par->EnsureCharAttrs()) continue;
        std::uint32_t& word = par->CharAttr[static_cast<std::size_t>(i)];
        std::uint32_t index = writing;
        if (PasteMode == 2) {
          if ((word & kQZAttrIndexMask) == kQZAttrIndexMask) {
            index = lastAssigned;
          } else {
            TQZAttrRecord pasted;
            cache.GetCharAttr(word, pasted);
            if (pasted.Has(attr::CharStyleMask)) {
              TQZAttrRecord styled = writingRecord;
              TQZCharAttrInterface::ApplyStyleBits(styled, pasted.Get(attr::CharStyleMask), pasted.Get(attr::CharStyleON));
              index = cache.AddCharAttr(styled);
            }
          }
        }
        word = (word & kQZAttrFlagMask) | index;
        lastAssigned = index;
      }
      par->SetStyleElement(nullptr, false, false);
      if (PasteMode == 1 && par->ParType == ptDiv && caretPar != nullptr && caretPar != par) {
        par->DelAttrRange(0, 94);
        par->MergeAttrRange(caretPar, true, 94, 0);
        par->SetStyleElement(caretPar->GetBaseElement(), false, false);
      }
      par->MarkTextChanged();
    }
  }
  if (BeforePasteText)
    BeforePasteText(this, document, loaded != nullptr ? loaded->FirstPar : nullptr, stream, reader, onlyBodyText,
                    loaded);
}

}  // namespace qz::editor
