// TQZTextObj: something anchored at one character of a paragraph that is not ordinary text (a
// merge field, hyperlink, bookmark, protected range, SPAN range, code, field, footnote, image,
// horizontal line). The character code tells the anchor kind (1 single, 2 opening, 3 closing);
// the paragraph's per-character object index holds the object's 1-based slot in the
// paragraph's object array. Paired objects enclose the text between them, across paragraphs.
// Invariants:
//  1. An attached object is in its paragraph's object array exactly once; the characters that
//     point to it hold its slot. Attach leaves the characters to the caller.
//  2. A paired object is either opening or closing; partners have the same type and, when both
//     have one, the same pair number.
//  3. The position bits 0x40 and 0x80 are never set together by the setters.
// The object description ("Type:..;Mode:..;Name:\"..\";Source:[[..]];...") is the text form
// that undo snapshots, the native format and the RTF writer carry.
#ifndef RICHTEXT_DOCUMENT_TEXT_OBJ_H
#define RICHTEXT_DOCUMENT_TEXT_OBJ_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/exception.h"
#include "richtext/model/document_services.h"

namespace pw {
class TCanvas;
class TPicture;
class TStream;
}  // namespace pw

namespace qz::doc {

using pw::AnsiString;
using pw::WideString;

class TQZRTFDataCollection;
class TQZObject;

// Misuse of a text object or its list, with the fixed message.
class EQZTextObjError : public pw::Exception {
 public:
  using pw::Exception::Exception;
};

// The types beyond those the model core names.
constexpr std::uint8_t qzobjMergeField = 1;
constexpr std::uint8_t qzobjTextProtection = 4;
constexpr std::uint8_t qzobjTextObject = 7;
constexpr std::uint8_t qzobjReference = 8;
constexpr std::uint8_t qzobjPageSize = 9;
constexpr std::uint8_t qzobjPageProps = 10;
constexpr std::uint8_t qzobjFootnote = 11;
constexpr std::uint8_t kQZTextObjTypeCount = 14;

// Mode bits with a meaning here.
constexpr std::uint32_t kQZObjModeRelativeToPar = 0x40;
constexpr std::uint32_t kQZObjModeRelativeToPage = 0x80;
constexpr std::uint32_t kQZObjModeFormField = 0x100;
constexpr std::uint32_t kQZObjModeSingleProtection = 0x200;
constexpr std::uint32_t kQZObjModeAutoName = 0x4000;
constexpr std::uint32_t kQZObjModeNotTextBox = 0x20000;
constexpr std::uint32_t kQZObjModeSourceIsText = 0x40000;
constexpr std::uint32_t kQZObjModeMergeMarked = 0x100000;
constexpr std::uint32_t kQZObjModeSelected = 0x1000000;
constexpr std::uint32_t kQZObjModeTextLocked = 0x4000000;

// Ranges a walk over text is inside (UpdateStateFlags).
constexpr std::uint16_t kQZInHyperlink = 0x8;
constexpr std::uint16_t kQZInMergeField = 0x20;
constexpr std::uint16_t kQZInProtection = 0x40;
constexpr std::uint16_t kQZInBookmark = 0x80;
constexpr std::uint16_t kQZInTOCField = 0x1000;

// The mode bits as the description stores them, and back (bits without a stored form drop).
std::uint32_t QZModeToStored(std::uint32_t mode);
std::uint32_t QZStoredToMode(std::uint32_t stored);

class TQZTextObj;
using TQZTextObjPaintEvent =
    std::function<void(TQZTextObj* sender, pw::TCanvas* canvas, int x, int y, int width, int height)>;
using TQZTextObjDestroyEvent = std::function<void(TQZTextObj* sender)>;

class TQZTextObj : public qz::TQZTextObj {
 public:
  TQZTextObj();
  ~TQZTextObj() override;  // the destroy handler first, then Detach
  TQZTextObj(const TQZTextObj&) = delete;
  TQZTextObj& operator=(const TQZTextObj&) = delete;

  // ---- life in a paragraph
  // The object's 1-based slot in the paragraph (the first free slot, else a new one); 0 when
  // another paragraph holds it. Raises EQZTextObjError for no paragraph.
  int Attach(TParagraph* par) override;
  // Leaves the paragraph: its characters lose the object and are marked for removal.
  void Detach();
  qz::TQZTextObj* Clone() const override { return CloneForParagraph(nullptr); }
  qz::TQZTextObj* CloneFor(TParagraph* par) const override { return CloneForParagraph(par); }
  // A copy bound to the paragraph (not attached to it), page number 0.
  TQZTextObj* CloneForParagraph(TParagraph* par) const;
  virtual void Assign(const TQZTextObj& source);  // not the frame

  // ---- size, hooks
  virtual void SetWidth(std::int32_t twips);
  virtual void SetHeight(std::int32_t twips);
  virtual std::int32_t GetWidth() const { return Width; }
  virtual std::int32_t GetHeight() const { return Height; }
  virtual void Hook() {}
  virtual int GetHookValue() const { return 0; }
  virtual bool GetHookFlag() const { return true; }
  virtual AnsiString GetHookText() const { return {}; }

  // ---- properties
  std::uint32_t RunningNr() const { return runningNr_; }
  void SetObjType(std::uint8_t type);
  void SetObjMode(std::uint32_t mode);
  int GetPositionMode() const;  // 0 in line, 1 relative to the paragraph, 2 to the page
  void SetPositionMode(int mode);
  std::int32_t RelX() const { return relX_; }
  void SetRelX(std::int32_t value);
  std::int32_t RelY() const { return VOffset; }
  void SetRelY(std::int32_t value);
  std::uint8_t Frame() const { return frame_; }
  void SetFrame(std::uint8_t value);
  std::int32_t Wrap() const { return WrapMode; }
  void SetWrap(std::int32_t value);  // 5 is ignored
  void SetName(std::string_view name) { Name = AnsiString(name); }
  AnsiString GetSafeName() const;   // blanks and control characters as "_"
  AnsiString GetSource() const;     // the embedded text when the source is the text
  const AnsiString& StoredSource() const { return source_; }
  void SetSource(std::string_view source) { source_ = AnsiString(source); }
  const AnsiString& Params() const { return params_; }
  void SetParams(std::string_view params) { params_ = AnsiString(params); }
  std::int32_t PageNr() const { return pageNr_; }
  void SetPageNr(std::int32_t page) { pageNr_ = page; }
  std::int32_t NewPairNumber();  // a process-wide fresh number, stored
  void SetPairNumber(std::int32_t number) { PairNumber = number; }
  std::int32_t IParam = 0;  // a merge field's format number
  std::int32_t CParam = 0;

  // Own attributes, made for the paragraph's property store; raises EQZTextObjError unattached.
  void SetUseOwnStyle(bool use) override;
  // Extra lines (merge commands and conditions), made on demand.
  void SetUseExtra(bool use);
  std::vector<AnsiString>* Extra() const { return extra_.get(); }

  qz::TQZObject* GetObjRef() const override { return objRef_; }
  // Takes an embedded object (a custom object becomes an image) and registers it with its
  // owner: the document's or the property store's object list.
  void SetObjRef(qz::TQZObject* object) override;
  bool IsPictureObj() const override;
  bool IsOpeningTag() const;
  bool IsClosingTag() const;
  int GetPosInPar() const;  // -1 unattached
  bool IsInSelection() const;

  // ---- pairs
  // The partner's place; false (nothing changed) when there is none. Without a pair number,
  // nested pairs of the same type are skipped.
  bool FindClosingPos(TParagraph*& par, int& position) const;
  bool FindOpeningPos(TParagraph*& par, int& position) const;
  TQZTextObj* GetClosingObj() const;
  TQZTextObj* GetOpeningObj() const;
  // The text between this object and its partner; paragraphs joined by a line feed.
  WideString GetEmbeddedText() const;
  void UpdateStateFlags(std::uint16_t& state, bool opening, bool closing) const;
  // Case-insensitive, with at most one "*" standing for one or more characters.
  bool NameMatches(std::string_view pattern) const;
  bool SourceMatches(std::string_view pattern) const;

  // ---- the description
  AnsiString GetDescription(bool omitStyle) const;
  void SetDescription(std::string_view text);

  // ---- embedded objects, made through the environment's object classes
  // A saved object of the class, loaded with its header; none when no class answers or the
  // data cannot be read.
  TQZObject* LoadObjectFromClassStream(const AnsiString& className, pw::TStream& stream);
  // A picture of the kind ("JPEG", "GIF", "PNG", ...) from Base64 text; none for text that is
  // not Base64 or data the picture does not take.
  TQZObject* LoadObjectFromBase64(const AnsiString& kind, pw::TStream& data);
  // By name: "clear:" empties the present object, "add:key=file" hands it one more part,
  // anything else (by its extension) becomes the embedded object at its natural size. Raises
  // EQZTextObjError when there is neither a document nor a paragraph.
  bool LoadObjectFromStream(const AnsiString& name, pw::TStream& stream,
                            TQZRTFDataCollection* document);
  // The same from a file of the object-file folder (QZObjectFileFolder); false for any other
  // file, a missing one or any failure.
  bool LoadObjectFromFile(const AnsiString& text, TQZRTFDataCollection* document);
  // A bitmap ("BMP" class) or metafile ("WMF" class) as the embedded image; false when no class
  // takes it.
  bool SetGraphic(const pw::TPicture& graphic, TQZRTFDataCollection* document);

  TQZTextObjPaintEvent OnPaint;
  TQZTextObjDestroyEvent OnDestroy;
  TQZRTFDataCollection* Document = nullptr;  // registers embedded objects while unattached

 protected:
  // A new object of the same class, for clones.
  virtual TQZTextObj* CreateSame() const { return new TQZTextObj(); }

 private:
  void MarkParChanged();
  void CopyCommon(const TQZTextObj& source);
  // The document that registers embedded objects: the paragraph's, else the Document field.
  TQZRTFDataCollection* OwningDocument() const;
  bool FindPartner(bool forward, TParagraph*& par, int& position) const;
  TQZObject* MakeObject(TQZRTFDataCollection* document, std::string_view classOrExtension) const;
  void CopyObjRef(const TQZTextObj& source);
  void TakeObject(TQZObject* object);  // as the embedded object, at its natural size

  const std::uint32_t runningNr_;
  qz::TQZObject* objRef_ = nullptr;  // not owned: the document's or store's object list is
  // A copy made for a paragraph outside any document (an undo snapshot's): no object list takes
  // it, so the text object holds it and frees it with itself.
  std::unique_ptr<qz::TQZObject> ownObjRef_;
  std::uint8_t frame_ = 0;
  std::int32_t pageNr_ = -1;
  AnsiString source_;
  std::unique_ptr<std::vector<AnsiString>> extra_;
  AnsiString params_;
  std::int32_t relX_ = 0;
};

// A growable list of objects with an integer tag each; grows by 50 entries at a time.
class TQZTextObjList {
 public:
  TQZTextObjList();
  int Count() const { return static_cast<int>(items_.size()); }
  int Capacity() const { return static_cast<int>(items_.capacity()); }
  // Each raises EQZTextObjError "Index value %d for this TQZTextObjList is incorrect".
  TQZTextObj* GetItem(int index) const;
  std::int32_t GetItemTag(int index) const;
  void SetItemTag(int index, std::int32_t value);
  void Delete(int index);
  void Add(TQZTextObj* object);  // tag 0
  TQZTextObj* Last() const;      // none when empty

 private:
  struct Entry {
    TQZTextObj* Object;
    std::int32_t Tag;
  };
  void Check(int index) const;
  std::vector<Entry> items_;
};

// The folder from which text objects may load files by name; empty (the default) refuses
// every file. Names are relative to it and may not leave it.
AnsiString& QZObjectFileFolder();

// Comma text as string lists write it: an item with a blank, comma or double quote in
// double quotes (inner quotes doubled), an empty item as "".
AnsiString QZCommaText(const std::vector<AnsiString>& items);
void QZSetCommaText(std::vector<AnsiString>& items, std::string_view text);

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_TEXT_OBJ_H
