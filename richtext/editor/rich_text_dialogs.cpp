// The editor's own dialogs, run when the application leaves a dialog request (OpenDialog) to
// the editor: save, save as, open, can-close, print, font, page set-up, picture, hyperlink,
// merge field, and the table-size picker. Every dialog first checks its security option, printer or edit
// permission and gives false without a message when it may not run; exceptions of saving and
// loading reach the caller after the dialog is gone.
//
// Save as chooses a file name and a format name from the filter pair in use: a name without a
// real extension gets the pair's extension and keeps the format; a known document extension
// lets the extension decide ("AUTO-__" + format); any other extension is written in the pair's
// own format. The pairs are read by the extension their pattern names, so that a filter whose
// pairs come in another order still saves text as text.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gfx/canvas.h"
#include "platform/gfx/printer.h"
#include "platform/packs/table_size_picker.h"
#include "platform/ui/application.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "richtext/document/character_attr.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/environment.h"
#include "richtext/document/print_parameter.h"
#include "richtext/document/security_modes.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/editor/editor_options.h"
#include "richtext/editor/page_setup_dialog.h"
#include "richtext/editor/rich_text.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/selection_attr.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/ui_strings.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {
namespace {

// TQZEditOptionsEx elements of a new document.
constexpr std::uint32_t qzDontClearStylesInNew = 1u << 15;
constexpr std::uint32_t qzDontResetPagesizeInNew = 1u << 16;
constexpr std::uint32_t qzSetDefaultAttrInNew = 1u << 17;
// Text object mode bits a picture may take from the caller, and the placements among them.
constexpr std::uint32_t kPictureModeMask = 0x1BCC0;
constexpr std::uint32_t kPlacedAtParagraph = 0x40;
constexpr std::uint32_t kPlacedOnPage = 0x80;
constexpr std::uint16_t kFourFontStyles = 0xF;  // bold, italic, underline, strike-out

using doc::TQZPrintOption;

bool SecurityForbids(std::uint8_t editorModes, doc::TQZSecurityMode mode) {
  return doc::QZSecurityModeActive(doc::TQZSecurityModes::FromBits(editorModes), static_cast<int>(mode));
}

// With the dot, upper case; empty when the name has none.
AnsiString UpperExtension(const AnsiString& fileName) {
  return UpperCaseAscii(std::filesystem::path(fileName).extension().string());
}

// An empty text passes too, so a name without an extension and one like "Report 1.2", whose
// extension is ".2", are both treated as bare by QZChooseSaveAs.
bool OnlyDotsAndDigits(const AnsiString& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Expects the dot and upper case, as the comparison is exact; callers convert first.
bool KnownDocumentExtension(const AnsiString& upperExt) {
  for (const char* known : {".HTM", ".HTML", ".QZT", ".RTF", ".DOC", ".TXT", ".XML", ".MSG", ".MHT", ".EML", ".MIME"})
    if (upperExt == known) return true;
  return false;
}

// What a filter pair stands for: the extension a bare name gets and the format prefix of an
// extension that names no document format.
struct FilterPairMeaning {
  const char* Extension;
  const char* Prefix;
};

FilterPairMeaning MeaningOfPair(const AnsiString& filter, int index) {
  // The first two pairs have a fixed meaning and the filter text is not looked at for them; the
  // pattern is read only from the third pair on. An index of 0 or less counts as the first pair.
  if (index <= 1) return {".RTF", "RTF-__"};
  if (index == 2) return {".HTM", "HTML-__"};
  const auto pairs = pw::SplitFilter(filter);
  // An index beyond the last pair gives an empty pattern, which ends in the default at the bottom:
  // ".RTF" for a bare name and no prefix.
  AnsiString pattern = index <= static_cast<int>(pairs.size()) ? UpperCaseAscii(pairs[index - 1].second) : "";
  // Of several patterns only the first decides: "*.TXT;*.ASC" is cut to "*.TXT". Without a
  // semicolon the whole pattern stays.
  pattern = pattern.substr(0, pattern.find(';'));
  const AnsiString ext = UpperExtension(pattern);
  if (ext == ".TXT") return {".TXT", "ANSI-__"};
  if (ext == ".QZT") return {".QZT", "QZT-__"};
  if (ext == ".RTF" || ext == ".DOC") return {".RTF", "RTF-__"};
  if (ext == ".HTM" || ext == ".HTML") return {".HTM", "HTML-__"};
  return {".RTF", ""};
}

// The pair (GetFilterIndex) and default extension that suit a format name.
void FilterForFormat(TQZCustomRichText& editor, const AnsiString& filter, const AnsiString& format,
                     const AnsiString& fileName, int& index, AnsiString& defaultExt) {
  const AnsiString upper = UpperCaseAscii(format);
  const auto startsWith = [&](const char* head) { return upper.rfind(head, 0) == 0; };
  if (startsWith("HTML")) {
    // The made-up name only carries an extension into GetFilterIndex, which then looks for
    // "*.HTM". A pair that names just "*.HTML" matches as well, because the search is for a part
    // of the text.
    index = editor.GetFilterIndex(filter, "a.HTM");
    defaultExt = ".HTM";
  } else if (startsWith("ANSI")) {
    index = editor.GetFilterIndex(filter, "a.TXT");
    defaultExt = ".TXT";
  } else if (startsWith("SCRIVLO")) {
    index = editor.GetFilterIndex(filter, "a.QZT");
    defaultExt = ".QZT";
  } else if (startsWith("RTF")) {
    index = editor.GetFilterIndex(filter, "a.RTF");
    defaultExt = ".RTF";
  } else {
    // A format with another head says nothing about the extension, so the file name picks the pair
    // and no default extension is set.
    index = editor.GetFilterIndex(filter, fileName);
    defaultExt.clear();
  }
}

// The printer's physical page in twips and its orientation.
void PrinterPage(pw::TPrinter& printer, int& width, int& height, bool& landscape) {
  const auto twips = [](int pixels, int resolution) {
    // Pixels over dots per inch, times 1440: 4960 pixels at 600 give 11904 twips. A resolution of
    // 0 is raised to 1 to avoid dividing by zero.
    return static_cast<int>(std::llround(static_cast<double>(pixels) * 1440.0 / std::max(1, resolution)));
  };
  width = twips(printer.PhysicalWidth(), printer.ResolutionX());
  height = twips(printer.PhysicalHeight(), printer.ResolutionY());
  landscape = printer.Orientation() == pw::DMORIENT_LANDSCAPE;
}

}  // namespace

TQZCustomRtfEdit* TQZCustomRichText::EditorOrDefault(TQZCustomRtfEdit* editor) {
  // The result can still be null when there is no current editor; HasEditorOrDefault tests for
  // just that.
  return editor != nullptr ? editor : CurrentEditor();
}

TQZSaveAsChoice QZChooseSaveAs(const AnsiString& filter, int filterIndex, const AnsiString& fileName,
                               const AnsiString& format) {
  const FilterPairMeaning pair = MeaningOfPair(filter, filterIndex);
  const AnsiString ext = std::filesystem::path(fileName).extension().string();
  // With the first pair "Report" becomes "Report.RTF" and the format stays as it is. "a.txt" keeps
  // its name and puts "AUTO-__" before the format, whichever pair is chosen. "a.dat" with the
  // second pair keeps its name and gets "HTML-__".
  if (OnlyDotsAndDigits(ext)) return {fileName + pair.Extension, format};
  if (KnownDocumentExtension(UpperCaseAscii(ext))) return {fileName, "AUTO-__" + format};
  return {fileName, AnsiString(pair.Prefix) + format};
}

int TQZCustomRichText::GetFilterIndex(const AnsiString& filter, const AnsiString& fileName) {
  // A name without an extension leaves just "*", which fits the first pair that contains a star.
  const AnsiString wanted = "*" + UpperExtension(fileName.empty() ? GetLastFileName() : fileName);
  const auto pairs = pw::SplitFilter(filter);
  // Caption and pattern are searched as one upper-case text, so an extension named only in the
  // caption counts too. The first fitting pair wins.
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (UpperCaseAscii(pairs[i].first + "|" + pairs[i].second).find(wanted) != AnsiString::npos)
      return static_cast<int>(i) + 1;
  return 0;
}

void TQZCustomRichText::MakeBodyCurrent() {
  if (!CheckHasBody()) return;
  paint::TQZRTFEnginePaint& engine = Engine();
  qz::TQZRTFDataBlock* body = engine.GetBodyBlock();
  if (body == nullptr) return;
  engine.SetCursorBlock(body);
  if (GetLayoutMode() < 6) engine.SetActiveBlock(body);
}

// ---------------------------------------------------------------- the request

bool TQZCustomRichText::OpenDialog(TQZCustomRtfEditDialog kind) {
  // The base class has the first say. A true result ends the request here, and the editor's own
  // dialog does not run.
  bool result = TQZCustomRtfEdit::OpenDialog(kind);
  // Whatever the dialog did, the toolbar, rulers and shared dialogs follow this editor again.
  struct Reactivate {
    TQZCustomRichText* editor;
    // Runs after the return value has been worked out, and also when a dialog throws, so no case
    // below has to reactivate the editor itself.
    ~Reactivate() { editor->ActivateEditor(true); }
  } reactivate{this};
  if (result) return true;
  switch (kind) {
    case qzStartPrint: return PrintPageList("@@DEFAULT@@");
    case qzdiaPrint: return PrintDialog();
    case qzdiaPrinterSetup: return PrinterSetupDialog();
    case qzStartSave: return SaveDialog(AnsiString(), AnsiString());
    case qzdiaSaveAs: return SaveAsDialog(AnsiString(), AnsiString());
    case qzdiaLoad: return LoadDialog(AnsiString(), AnsiString());
    case qzdiaCanClose: return CanCloseDialog();
    case qzStartNewDocument: {
      const std::uint32_t ex = GetEditOptionsEx();
      ClearDocument((ex & qzDontClearStylesInNew) != 0, (ex & qzDontResetPagesizeInNew) != 0,
                    (ex & qzSetDefaultAttrInNew) != 0);
      MakeBodyCurrent();
      // The body was made current just before, so the caret is set when the cursor already works
      // on that block. A document without a first paragraph leaves the caret alone.
      if (TParagraph* first = GetFirstParagraph()) GetTextCursor()->PlaceCaret(first, 0);
      // With the name gone, the next SaveDialog goes to save-as and cannot write over the file of
      // the previous document.
      SetLastFileName(AnsiString());
      Invalidate();
      PostCaretUpdate();
      return true;
    }
    case qzEditHyperlink: return HyperlinkDialog(AnsiString());
    case qzdiaFind: return FindDialog("@SELECTED@");
    case qzdiaReplace: return ReplaceDialog("@SELECTED@");
    case qzdiaEditMergefield: return MergeFieldDialog(AnsiString()) != nullptr;
    case qzdiaFontSelect: return FontDialog();
    case qzdiaPageSetup: return PageSetupDialog();
    default: return false;
  }
}

// ---------------------------------------------------------------- files

bool TQZCustomRichText::CanCloseDialog() {
  if (!GetModified()) return true;
  pw::TCustomForm* main = pw::Application().MainForm();
  const AnsiString title = main != nullptr ? main->Text() : AnsiString();
  // Yes allows closing only if the save succeeds, so a cancelled save-as or a failed write keeps
  // the document open. No clears the modified flag, and a repeated request then passes without a
  // question. Cancel, or any other answer, refuses.
  switch (pw::MessageBox(GetUIStringText(meSaveChangedText), title, pw::MB_YESNOCANCEL | pw::MB_ICONQUESTION)) {
    case pw::IDYES: return SaveDialog(AnsiString(), AnsiString());
    case pw::IDNO: SetModified(false); return true;
    default: return false;
  }
}

bool TQZCustomRichText::SaveDialog(const AnsiString& folder, const AnsiString& filter) {
  MakeBodyCurrent();
  const AnsiString last = GetLastFileName();
  if (last.empty()) return SaveAsDialog(folder, filter);
  const bool saved = SaveToFile(last, false, AnsiString());
  if (saved) SetModified(false);
  return saved;
}

bool TQZCustomRichText::SaveAsFormatted(const AnsiString& fileName, const AnsiString& format) {
  const bool saved = SaveToFile(fileName, false, format);
  // Name and modified flag change only after a successful save; a failed one leaves the document
  // tied to its former file and still marked as modified.
  if (saved) {
    SetLastFileName(fileName);
    SetModified(false);
  }
  return saved;
}

bool TQZCustomRichText::SaveAsDialog(const AnsiString& folder, const AnsiString& filter) {
  if (SecurityForbids(SecurityOptions, doc::TQZSecurityMode::qzSecNoSaveDialog)) return false;
  MakeBodyCurrent();
  pw::TSaveDialog dialog(nullptr);
  dialog.Filter = filter.empty() ? GetUIStringText(meFilter) : filter;
  dialog.Options |= pw::ofOverwritePrompt | pw::ofNoChangeDir | pw::ofEnableSizing;
  dialog.InitialDir = folder;
  dialog.FileName = GetLastFileName();
  // The editor's own default format goes before the engine's. The same string picks the pair now
  // and is the base of the format name chosen after the dialog.
  const AnsiString format = !DefaultIOFormat.empty() ? DefaultIOFormat : Engine().TextSaveFormat;
  int index = 0;
  // Reads the filter and file name set above, so it has to come after both. It fills DefaultExt
  // directly.
  FilterForFormat(*this, dialog.Filter, format, dialog.FileName, index, dialog.DefaultExt);
  // Pairs count from 1 and 0 means that none fits, so the first pair is taken then.
  dialog.FilterIndex = std::max(1, index);
  if (!dialog.Execute()) return false;
  // The pair is read again from the dialog because the user may have switched it; the index worked
  // out before Execute would be out of date.
  const TQZSaveAsChoice choice = QZChooseSaveAs(dialog.Filter, dialog.FilterIndex, dialog.FileName, format);
  return SaveAsFormatted(choice.FileName, choice.Format);
}

bool TQZCustomRichText::LoadDialog(const AnsiString& folder, const AnsiString& filter) {
  if (SecurityForbids(SecurityOptions, doc::TQZSecurityMode::qzSecNoLoadDialog)) return false;
  MakeBodyCurrent();
  // InFileDialog turns away a second request while the dialog shows. This test stands before
  // Restore is set up, because otherwise the rejected request would clear the flag that belongs to
  // the first one.
  if (GetReadonly() || InFileDialog || !CanEdit()) return false;
  pw::TOpenDialog dialog(nullptr);
  struct Restore {
    TQZCustomRichText* editor;
    bool enabled;
    // Covers cancelling, a failed load and an exception alike. The enabled state is the one found
    // before the dialog opened.
    ~Restore() {
      editor->InFileDialog = false;
      editor->SetEnabled(enabled);
    }
  } restore{this, Enabled()};
  InFileDialog = true;
  dialog.InitialDir = folder;
  dialog.Filter = filter.empty() ? GetUIStringText(meFilter) : filter;
  AnsiString format = !DefaultIOFormat.empty() ? DefaultIOFormat : Engine().TextLoadFormat;
  int index = 0;
  AnsiString unusedExt;
  FilterForFormat(*this, dialog.Filter, format, dialog.FileName, index, unusedExt);
  dialog.FilterIndex = std::max(1, index);
  dialog.Options = pw::ofHideReadOnly | pw::ofNoChangeDir | pw::ofNoReadOnlyReturn | pw::ofEnableSizing;
  if (!dialog.Execute()) return false;
  const std::size_t dash = format.find('-');
  // The part before the first dash gives way to "AUTO" and the rest stays: "HTML-X" becomes
  // "AUTO-X". A format without a dash becomes empty.
  format = dash != AnsiString::npos ? "AUTO" + format.substr(dash) : AnsiString();
  const bool loaded = LoadFromFile(dialog.FileName, true, format);
  if (loaded) SetLastFileName(dialog.FileName);
  return loaded;
}

// ---------------------------------------------------------------- printing

void TQZCustomRichText::TakePrinterPageSize() {
  if (NoPrinterInstalled) return;
  pw::TPrinter* printer = QZEditorStartup()->Printer();
  if (printer == nullptr) return;
  int width = 0, height = 0;
  bool landscape = false;
  PrinterPage(*printer, width, height, landscape);
  // Orientation and both sides are changed within one update bracket, and the values are taken
  // over as the printer reports them. The margins are not touched.
  TTextHeader& header = Header();
  header.BeginUpdate();
  header.SetLandscape(landscape);
  header.SetPageWidth(width);
  header.SetPageHeight(height);
  header.EndUpdate();
  if (Visible()) {
    Invalidate();
    ActivateEditor(true);
  }
}

bool TQZCustomRichText::PrinterSetupDialog() {
  if (NoPrinterInstalled) return false;
  pw::TPrinter* printer = QZEditorStartup()->Printer();
  if (printer == nullptr) return false;
  TTextHeader& header = Header();
  // The document's present page size is handed to the printer before the dialog opens; after
  // confirmation the sizes travel the other way through TakePrinterPageSize.
  SetupPrinterForPage(printer, 0, header.GetPageWidth(), header.GetPageHeight());
  pw::TPrinterSetupDialog dialog(nullptr);
  dialog.Printer = printer;
  if (!dialog.Execute()) return false;
  TakePrinterPageSize();
  return true;
}

bool TQZCustomRichText::PrintDialog() {
  if (NoPrinterInstalled) return false;
  pw::TPrinter* printer = QZEditorStartup()->Printer();
  if (printer == nullptr) return false;
  pw::TPrintDialog dialog(nullptr);
  // Declared before the Restore object below, so it is destroyed after it: this editor is put back
  // in order first, then the temporary one goes.
  std::unique_ptr<TQZCustomRtfEdit> offscreen;
  doc::TQZPrintParameter& parameters = PrintParameter();
  const bool hideMarkers = parameters.PrintOptions.Contains(TQZPrintOption::qzAlwaysHideFieldmarkers);
  doc::TCharacterAttr* markers = GetRTFData() != nullptr ? GetRTFData()->DisplayAttr(doc::qzdkInsertPoint) : nullptr;
  bool hidMarkers = false;
  const bool wordWrap = GetWordWrap();
  const auto hideOwnMarkers = [&] {
    // Markers that were hidden already leave hidMarkers false, so Restore does not show them by
    // mistake. The same flag makes a second call do nothing.
    if (hidMarkers || !hideMarkers || markers == nullptr || markers->GetHidden()) return;
    markers->SetHidden(true);
    hidMarkers = true;
    ReformatAll(false, false);
  };
  // Markers this dialog hid come back, and lines are broken at the window again, on every way
  // out; the temporary editor and the dialog go with the scope.
  struct Restore {
    TQZCustomRichText* editor;
    doc::TCharacterAttr* markers;
    // A reference, since the markers may be hidden long after this object is built; a copy would
    // still say false at the end.
    const bool& hidMarkers;
    bool wordWrap;
    ~Restore() {
      // Nothing was altered, so the cost of a full reformat is saved.
      if (!hidMarkers && !wordWrap) return;
      if (hidMarkers) markers->SetHidden(false);
      if (wordWrap) editor->SetWordWrap(true);
      editor->ReformatAll(false, false);
    }
  } restore{this, markers, hidMarkers, wordWrap};

  // Wrapping at the window would give other line breaks than the page, so it is switched off
  // before the pages are counted and printed.
  if (wordWrap) {
    SetWordWrap(false);
    ReformatAll(false, false);
  }
  const bool selectionOffered =
      HasSelection() && !parameters.PrintOptions.Contains(TQZPrintOption::qzDontAllowSelectionPrinting);
  dialog.Options = pw::poPageNums | (selectionOffered ? pw::poSelection : 0);
  // Without a selection to offer, this editor itself will be printed, and the markers go before
  // the page count is taken. Otherwise the choice in the dialog decides, and they are hidden later
  // if it is not the selection.
  if (!selectionOffered) hideOwnMarkers();
  SetupPrinterForPage(printer, 0, 0, 0);
  if (GetRTFData() != nullptr && GetRTFData()->NeedReformat()) ReformatAll(false, false);
  // At least one page, so the range offered never runs from 1 to 0.
  const int pageCount = std::max(1, GetDisplayPageCount());
  dialog.PrintRange = pw::TPrintRange::prAllPages;
  dialog.MinPage = 1;
  dialog.MaxPage = pageCount;
  dialog.FromPage = 1;
  dialog.ToPage = pageCount;
  dialog.Copies = 1;
  dialog.Collate = true;
  if (!dialog.Execute()) return false;

  TQZCustomRtfEdit* printing = this;
  if (dialog.PrintRange == pw::TPrintRange::prSelection) {
    // The selection travels as a string into a temporary editor that is laid out by itself. From
    // here on the work goes through printing, so page changes made for the selection do not reach
    // this document's header.
    offscreen = TQZCustomRtfEdit::CreateOffscreen();
    AnsiString selected;
    SaveToString("SCRIVLO", true, false, selected);
    offscreen->LoadFromString(selected, "SCRIVLO", true);
    offscreen->AssignDisplaySettings(this);
    // The temporary editor has its own marker attribute, so hiding it needs no undoing in this
    // one.
    if (hideMarkers)
      if (doc::TCharacterAttr* own = offscreen->GetRTFData()->DisplayAttr(doc::qzdkInsertPoint)) own->SetHidden(true);
    offscreen->ReformatAll(false, false);
    printing = offscreen.get();
  } else {
    hideOwnMarkers();
  }

  int width = 0, height = 0;
  bool landscape = false;
  PrinterPage(*printer, width, height, landscape);
  TTextHeader& header = printing->Header();
  const bool keepPage = std::abs(header.GetPageWidth() - width) >= 2 && std::abs(header.GetPageHeight() - height) >= 2 &&
                        header.GetLandscape() == landscape;
  if (!keepPage) {
    header.BeginUpdate();
    header.SetLandscape(landscape);
    header.SetPageWidth(width);
    header.SetPageHeight(height);
    header.EndUpdate();
    printing->ReformatAll(false, false);
  }
  // Only this editor needs repainting; the temporary copy is thrown away after the job.
  if (printing == this) {
    Engine().BufferValid = false;
    Invalidate();
    ActivateEditor(true);
  }
  // Counted again, because hidden markers, another page size or the temporary editor can give a
  // different number than the dialog was offered.
  int first = 1, last = std::max(1, printing->GetDisplayPageCount());
  if (dialog.PrintRange != pw::TPrintRange::prAllPages) {
    first = dialog.FromPage;
    last = dialog.ToPage;
  }
  // The printers of this system take no copy count: every copy is printed, collated or not,
  // into one job.
  bool printed = true;
  const bool ownJob = printing->BeginPrintJob(parameters.PrintTitle, 0);
  try {
    // PrintPages stands before the && so that a failed copy does not keep the later ones from
    // being tried; one failure still makes the result false. Three copies of pages 2 to 4 are
    // three calls for 2 to 4.
    for (int copy = 0; copy < dialog.Copies; ++copy) printed = printing->PrintPages(first, last) && printed;
  } catch (...) {
    // A job opened here must be ended even when printing throws. If BeginPrintJob gave false, its
    // end is left alone on both paths.
    if (ownJob) printing->EndPrintJob();
    throw;
  }
  if (ownJob) printed = printing->EndPrintJob() && printed;
  return printed;
}

// ---------------------------------------------------------------- font

pw::TFont& TQZCustomRichText::GetSelectionFont() {
  // The result refers to a font kept by the editor, which the next call overwrites; a caller that
  // needs it longer has to copy it, as FontDialog does.
  pw::TFont& font = *selectionFont_;
  font.SetName(setMode_->GetFontName());
  const std::uint16_t styles = setMode_->GetStyles();
  pw::TFontStyles picked;
  if ((styles & 0x1) != 0) picked.Include(pw::TFontStyle::fsBold);
  if ((styles & 0x2) != 0) picked.Include(pw::TFontStyle::fsItalic);
  if ((styles & 0x4) != 0) picked.Include(pw::TFontStyle::fsUnderline);
  if ((styles & 0x8) != 0) picked.Include(pw::TFontStyle::fsStrikeOut);
  font.SetStyle(picked);
  const int colour = setMode_->GetTextColor();
  // Palette entry 0 becomes clNone, which SetSelectionFont skips, so confirming the dialog without
  // picking a colour sets none.
  font.SetColor(colour == 0 ? pw::clNone : static_cast<pw::TColor>(GetPaletteColor(colour)));
  // The dialog's font takes whole sizes only; halves round up, so 10.5 is offered as 11.
  font.SetSize(static_cast<int>(std::lround(setMode_->GetFontSize())));
  return font;
}

void TQZCustomRichText::SetSelectionFont(const pw::TFont& font) {
  struct Bracket {
    TQZCustomRichText* editor;
    TQZSetModeControl& mode;
    // Ends the update before the editor is reactivated, also when one of the setters throws.
    ~Bracket() {
      mode.EndUpdate();
      editor->ActivateEditor(false);
    }
  } bracket{this, *setMode_};
  setMode_->BeginUpdate();
  // A dialog that offered no face (the selection mixes fonts) gives none: the fonts stay.
  if (!font.Name().empty()) setMode_->SetFontName(font.Name());
  std::uint16_t bits = 0;
  const pw::TFontStyles styles = font.Style();
  if (styles.Contains(pw::TFontStyle::fsBold)) bits |= 0x1;
  if (styles.Contains(pw::TFontStyle::fsItalic)) bits |= 0x2;
  if (styles.Contains(pw::TFontStyle::fsUnderline)) bits |= 0x4;
  if (styles.Contains(pw::TFontStyle::fsStrikeOut)) bits |= 0x8;
  // Styles not ticked are taken away and ticked ones added, so all four end up as the dialog shows
  // them. Bold with underline is 0x5: 0xA is excluded, 0x5 included. Styles outside the four bits
  // stay as they were.
  if (bits != kFourFontStyles) setMode_->ExcludeStyles(kFourFontStyles & ~bits);
  if (bits != 0) setMode_->IncludeStyles(bits);
  if (font.Color() != pw::clNone) setMode_->SetTextColor(setMode_->IndexOfColor(font.Color(), true));
  // A size of 0 stands for no choice, and the sizes in the text stay as they are.
  if (font.Size() > 0) setMode_->SetFontSize(font.Size());
}

bool TQZCustomRichText::PageSetupDialog() {
  if (!CanEdit() || GetReadonly()) return false;
  TPageSetupForm form(nullptr);
  TTextHeader& header = Header();
  form.ReadFrom(header);
  if (form.ShowModal() != pw::mrOk) return false;
  std::string why;
  // The values are checked after the form has closed, so a refused one ends the command with the
  // reason in a message. ApplyTo has written nothing in that case, and neither the reformat nor
  // the change notice is needed.
  if (!form.ApplyTo(header, why)) {
    pw::MessageBox(why, "Page Set-up", pw::MB_OK | pw::MB_ICONERROR);
    return false;
  }
  ReformatAll(true, true);
  DoChange();
  return true;
}

bool TQZCustomRichText::FontDialog() {
  if (!CanEdit()) return false;
  pw::TFontDialog dialog(nullptr);
  // The fonts offered are those the printer can print when there is one.
  if (!NoPrinterInstalled) dialog.Device = pw::TFontDialogDevice::fdPrinter;
  if (HasSelection()) {
    qz::TQZSelectedTextAttrInterface* selection = GetTextCursor()->SelectionAttr;
    AnsiString name;
    double size = 0;
    // A failed read or an empty value makes the dialog open without a face, and the next test does
    // the same for the size.
    if (!selection->GetFontName(name) || name.empty()) dialog.Options |= pw::fdNoFaceSel;
    if (!selection->GetFontSize(size) || size <= 0) dialog.Options |= pw::fdNoSizeSel;
  }
  dialog.Font.Assign(GetSelectionFont());
  bool result = false;
  if (dialog.Execute()) {
    SetSelectionFont(dialog.Font);
    DoChange();
    result = true;
  }
  DoChange();
  return result;
}

// ---------------------------------------------------------------- objects

doc::TQZObject* TQZCustomRichText::InsertPictureDialog(const AnsiString& filter, bool link, std::uint32_t mode,
                                                       const AnsiString& folder) {
  // Cleared before the first check, so that after a cancelled or failed call it does not still
  // point to an earlier picture.
  LastInsertedObject = nullptr;
  if (GetReadonly() || !CanEdit()) return nullptr;
  pw::TOpenDialog dialog(nullptr);
  // A folder given by the caller goes before the one remembered from the last picture.
  dialog.InitialDir = !folder.empty() ? folder : PictureDirectory;
  dialog.Filter = filter.empty() ? GetUIStringText(meObjGraphicFilterExt) : filter;
  dialog.Options = pw::ofNoChangeDir | pw::ofEnableSizing | pw::ofHideReadOnly;
  if (!dialog.Execute()) return nullptr;

  doc::TQZRTFDataCollection* document = GetRTFData();
  const std::filesystem::path file(dialog.FileName);
  // The file extension alone selects the object class; when none is found, nothing is inserted.
  const doc::TQZObjectClass* cls = document->GetEnviroment()->GetObjectClass(document, file.extension().string());
  if (cls == nullptr) return nullptr;
  std::unique_ptr<doc::TQZObject> object(cls->Create(document));
  if (object == nullptr) return nullptr;
  std::error_code unknown;
  // With the error code a file system failure reads as "not there" and does not throw.
  const bool exists = std::filesystem::exists(file, unknown);
  if (link) object->StreamName = dialog.FileName;
  // A linked picture is loaded as well when its file exists. A missing file still yields an
  // object, only without loaded contents.
  if (exists) object->LoadFromFile(dialog.FileName);
  PictureDirectory = file.parent_path().string();

  object->WriteRTFMode = doc::TQZObjectWriteRTFMode::wobBoth;
  // The caret position is read before the insertion, which can move the caret.
  const int x = GetCaretPageX();
  const int y = GetCaretPageY();
  // The move below empties object, so the address is kept here. It may be used only once textObj
  // is known to be set, as the object is gone otherwise.
  doc::TQZObject* inserted = object.get();
  // The text object takes the object; without one the object is freed here.
  auto* textObj = static_cast<doc::TQZTextObj*>(InsertTextObject(std::move(object)));
  if (textObj == nullptr) return nullptr;
  LastInsertedObject = textObj;
  // Bits are only added: those of the caller outside the mask are dropped, such as 0x1, and those
  // the text object already has remain.
  textObj->Mode = (mode & kPictureModeMask) | textObj->Mode;
  // The paragraph placement wins when both bits are given: 0xC0 sets x only, and y stays as the
  // insertion left it.
  if ((mode & kPlacedAtParagraph) != 0) {
    textObj->SetRelX(std::max(0, x));
  } else if ((mode & kPlacedOnPage) != 0) {
    textObj->SetRelX(std::max(0, x));
    textObj->SetRelY(std::max(0, y));
  }
  DoChange();
  return inserted;
}

bool TQZCustomRichText::HyperlinkDialog(const AnsiString& text) {
  auto* link = static_cast<doc::TQZTextObj*>(GetHyperlinkAtCaret());
  // An existing link is offered for editing with its present target; otherwise the input starts
  // empty.
  AnsiString value = link != nullptr ? link->StoredSource() : AnsiString();
  {
    // The braces keep the flag to the time of the prompt; it is released before the document is
    // changed.
    FlagScope active(DialogActive);
    if (!pw::InputQuery(GetUIStringText(qzInsertHyperlink), GetUIStringText(qzInsertHyperlink_URL), value))
      return false;
  }
  if (link != nullptr) {
    link->SetSource(value);
    // A link is a pair of objects around its text, and both have to carry the same target. The
    // closing one may be absent.
    if (auto* closing = static_cast<doc::TQZTextObj*>(link->GetClosingObj())) closing->SetSource(value);
    // The objects are altered in place, so the paragraph has to be told of the change explicitly.
    if (link->OwnerPar != nullptr) link->OwnerPar->MarkTextChanged();
    DoChange();
  } else if (HasSelection()) {
    SetHyperlink(value);
  } else {
    // Without a text to show, the address itself becomes the visible text.
    InsertHyperlink(text.empty() ? value : text, value);
  }
  return true;
}

qz::TQZTextObj* TQZCustomRichText::MergeFieldDialog(const AnsiString& text) {
  auto* field = static_cast<doc::TQZTextObj*>(GetMergeFieldAtCaret(false));
  // The name of the field at the caret goes before the caller's text, which is only a proposal for
  // a new field.
  AnsiString value = field != nullptr ? field->Name : text;
  {
    FlagScope active(DialogActive);
    if (!pw::InputQuery(GetUIStringText(qzInsertMailmergeField), GetUIStringText(qzInsertMailmergeField_Name),
                        value))
      return nullptr;
  }
  if (field != nullptr) {
    field->SetName(value);
    // As with hyperlinks, the opening and closing objects must keep the same name.
    if (auto* closing = static_cast<doc::TQZTextObj*>(field->GetClosingObj())) closing->SetName(value);
    if (field->OwnerPar != nullptr) field->OwnerPar->MarkTextChanged();
    DoChange();
    return field;
  }
  if (HasSelection())
    return InsertObjectAroundSelection(doc::qzobjMergeField, value, AnsiString(), kQZObjWrapSelection);
  // The new field shows its name in brackets as a placeholder: "City" appears as "[City]".
  return InsertMergeField(value, "[" + value + "]", AnsiString(), 0, 0);
}

// ---------------------------------------------------------------- tables

bool TQZCustomRichText::TableSizeDialog(pw::TObject* sender) {
  pw::TTableSizePicker picker(nullptr);
  int rows = 0, columns = 0;
  // A sender that is not a control, or null, reaches the picker as null.
  if (!picker.Choose(Parent(), dynamic_cast<pw::TControl*>(sender), rows, columns)) return false;
  const bool nested = (GetEditOptions() & QZOpt(qzAllowCreateTableInTable)) != 0;
  const bool inTable = IsInTable();
  // Inside a table the choice is dropped without a message unless the option allows nested tables.
  if (inTable && !nested) return false;
  int options = kQZTableBorders | kQZTableCaretToFirstCell;
  if (inTable) options |= kQZTableAlwaysNew;
  // AddTable takes the columns first, while the picker fills in the rows first; swapping them
  // compiles without complaint.
  TParagraph* first = AddTable(columns, rows, options, nullptr, nullptr);
  if (first == nullptr) return false;
  ContentChanged();
  return true;
}

}  // namespace qz::editor
