// TQZRTFProps: the store of everything attributes refer to by number (fonts, palette colours,
// strings, named and numbering styles, character attribute records), shared by every document
// that uses it so that numbers mean the same in all of them; also the reference device.
// Invariants: font 0 exists after Reset; palette entry 0 is black and entries never move; string
// 0 is the empty text and a string's number never changes; at most 31 documents hold a slot.
#ifndef RICHTEXT_MODEL_PROPERTY_STORE_H
#define RICHTEXT_MODEL_PROPERTY_STORE_H

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/ansi_string.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/string_builder.h"

namespace pw {
class TCanvas;
}

namespace qz {

using pw::AnsiString;
using pw::WideString;

class TQZObject;
class TQZRTFDataCollection;
class TQZRTFStyleCollection;
class TQZRTFNumberStyleCollection;
class TQZStoredCharAttrInterface;
class TScrivloBasicEnviroment;

// Globals of the rich-text engine that other parts may change.
struct TQZEngineGlobals {
  AnsiString DefaultFontName = "Arial";
  int DefaultFontSize = 11;     // points
  int ScreenResolution = 96;    // pixels per inch of the display
  // The default numbering styles.
  int DefaultNumberIndent = 360;             // twips
  char16_t DefaultBulletChar = 0x6C;         // in the bullet font
  AnsiString DefaultBulletFont = "Wingdings";
};
TQZEngineGlobals& QZGlobals();

// One entry of the font table; its position is its font number.
class TQZRTFFont {
 public:
  static constexpr int kMaxCharsets = 11;

  std::uint8_t SymbolState = 0;            // 0 not yet known, 1 a symbol font, 2 not one
  AnsiString Name;
  std::array<std::uint8_t, 4> Info{};      // further font information, kept for the formats
  std::array<std::uint8_t, kMaxCharsets> Charsets{};
  std::uint8_t CharsetCount = 0;           // at most kMaxCharsets
  std::int32_t UseCount = 0;
};

// A measuring object that the paint engine caches; only Matches is asked of it.
class TQZCacheObject {
 public:
  virtual ~TQZCacheObject() = default;
  virtual bool Matches(const void* key) const = 0;
  std::uint32_t LastUsed = 0;
};

// The cached measuring objects of a store: no size limit, objects leave only through Clear.
class TQZCacheList {
 public:
  TQZCacheList() = default;
  TQZCacheList(const TQZCacheList&) = delete;
  TQZCacheList& operator=(const TQZCacheList&) = delete;

  void Add(std::unique_ptr<TQZCacheObject> object);
  // The first object that matches, stamped as used now; none when nothing matches.
  TQZCacheObject* Find(const void* key);
  void Clear();
  int Count() const { return static_cast<int>(objects_.size()); }
  std::uint32_t Stamp() const { return stamp_; }

 private:
  std::vector<std::unique_ptr<TQZCacheObject>> objects_;
  std::uint32_t stamp_ = 0;
};

class TQZRTFProps {
 public:
  static constexpr int kDocumentSlots = 31;
  static constexpr int kPresetColours = 16;

  TQZRTFProps();
  virtual ~TQZRTFProps();
  TQZRTFProps(const TQZRTFProps&) = delete;
  TQZRTFProps& operator=(const TQZRTFProps&) = delete;

  // Fonts, palette and default numbering back to their initial state, a new store id. An
  // empty font name means the global default font.
  virtual void Reset(const AnsiString& fontName = AnsiString(), bool fixedScreen = false);
  // Takes over the fonts, palette, styles and strings of another store. Every attribute word
  // of the documents of this store must be rebuilt by the caller: the cache is emptied.
  virtual void Assign(const TQZRTFProps& source);

  // Fonts.
  // The number of a font name (a comma list tries its parts in order), after substitution;
  // the font is added when missing. -1 when the substitutions reject every name.
  int GetFontNr(std::string_view name, bool* added = nullptr);
  AnsiString GetFontName(int number) const;  // empty outside the table; "System" is Arial
  int FontCount() const { return static_cast<int>(fonts_.size()); }
  TQZRTFFont* GetFont(int number);           // none outside the table
  void ClearFonts();
  bool IsSymbolFont(int number);
  void SetSymbolFont(int number, bool symbol);
  static bool IsSymbolFontName(std::string_view name);
  // Entries "name=replacement" or plain names; empty accepts every name unchanged.
  std::vector<AnsiString> FontSubstitutions;

  // Palette.
  int ColorToIndex(std::uint32_t colour);
  int ColorRGBToIndex(int red, int green, int blue);
  std::uint32_t GetPaletteColor(int index) const;  // kQZNoColor outside the palette
  int UsedPaletteCount() const;
  int PaletteTop() const { return paletteTop_; }
  int BlackIndex() const { return blackIndex_; }
  std::uint32_t DefaultColor = 0;  // maps to palette index 0, as black does

  // Strings: number 0 is the empty text; texts match exactly.
  int AddString(std::u16string_view text);
  int AddAnsiString(std::string_view text);
  WideString GetString(int number) const;  // empty for a number not in the table
  AnsiString GetAnsiString(int number) const;
  int StringCount() const { return static_cast<int>(strings_.size()); }

  // Documents.
  // The document's used-by bit (1 shl its slot); 0 when all slots are taken.
  std::uint32_t AttachDocument(TQZRTFDataCollection* document);
  void DetachDocument(TQZRTFDataCollection* document);
  int DocumentCount() const { return static_cast<int>(documents_.size()); }
  TQZRTFDataCollection* GetDocument(int index) const;
  // Marks every document for reformatting and tells it the styles changed.
  void NotifyDocuments();
  // The document whose undo recorder takes the snapshots of this store's text styles.
  TQZRTFDataCollection* UndoDocument() const { return undoDocument_; }
  void SetUndoDocument(TQZRTFDataCollection* document) { undoDocument_ = document; }

  // Reference device.
  TScrivloBasicEnviroment* GetEnviroment() const;  // own, else the global one
  void SetEnviroment(TScrivloBasicEnviroment* environment) { environment_ = environment; }
  void SetReferenceMode(bool fixedScreen);
  pw::TCanvas* GetReferenceCanvas();
  bool FixedScreen() const { return fixedScreen_; }
  bool PrinterReference = false;            // measure against the printer
  pw::TCanvas* CanvasOverride = nullptr;    // when set, the reference canvas
  int XResolution = 0;                      // pixels per inch of the reference device
  int YResolution = 0;

  // Embedded objects registered with the store; freed by FreeObjects.
  void AddObject(TQZObject* object);
  const std::vector<TQZObject*>& Objects() const { return objects_; }
  void FreeObjects();

  int NextNumber() { return ++numberCounter_; }
  int NumberCounter() const { return numberCounter_; }
  void SetNumberCounter(int value) { numberCounter_ = value; }

  std::int32_t StoreId() const { return storeId_; }
  bool KeepContents = false;  // the owner keeps fonts and objects: never freed here
  bool SuppressCharAttrs = false;  // paragraphs make no attribute arrays of their own
  bool Destroying() const { return destroying_; }

  TQZRTFStyleCollection& Styles() { return *styles_; }
  TQZRTFNumberStyleCollection& NumberStyles() { return *numberStyles_; }
  TQZAttrCache& AttrCache() { return cache_; }
  TQZCharAttrInterface& AttrForwarder() { return forwarder_; }
  TQZStoredCharAttrInterface& StoredAttr() { return *storedAttr_; }  // made on this store
  TQZCacheList& CacheList() { return cacheList_; }

 private:
  void ResetPalette();
  void IndexPalette();
  int FindOrAddFont(const AnsiString& name, bool* added);
  void IndexFonts();
  void SyncFontIndex();

  std::int32_t storeId_ = 0;
  bool destroying_ = false;
  std::vector<std::unique_ptr<TQZRTFFont>> fonts_;
  // The font look-up. GetFont hands out entries whose name a caller may change: the numbers
  // handed out are checked against the names indexed before the next look-up.
  std::unordered_map<AnsiString, int> fontIndex_;  // lower-case name -> its (first) number
  std::set<int> emptyFonts_;                       // numbers of fonts without a name
  std::vector<AnsiString> indexedNames_;           // by number: the name as indexed
  std::vector<int> handedOut_;                     // numbers GetFont gave since the check
  bool fixedScreen_ = false;
  TScrivloBasicEnviroment* environment_ = nullptr;  // none = the global environment
  pw::TCanvas* screenCanvas_ = nullptr;             // made on first use in fixed-screen mode
  TScrivloBasicEnviroment* screenCanvasMaker_ = nullptr;
  std::vector<TQZObject*> objects_;
  std::unique_ptr<TQZRTFStyleCollection> styles_;
  std::unique_ptr<TQZRTFNumberStyleCollection> numberStyles_;
  int numberCounter_ = 0;
  std::vector<WideString> strings_;                 // entry 0 is the empty text
  std::unordered_map<WideString, int> stringIndex_;  // text -> number, for entries 1..
  TQZAttrCache cache_;
  TQZCharAttrInterface forwarder_;
  std::unique_ptr<TQZStoredCharAttrInterface> storedAttr_;
  TQZCacheList cacheList_;
  std::array<TQZRTFDataCollection*, kDocumentSlots> slots_{};
  std::vector<TQZRTFDataCollection*> documents_;
  TQZRTFDataCollection* undoDocument_ = nullptr;
  int paletteTop_ = 255;
  int blackIndex_ = 15;
  std::vector<std::uint32_t> colours_;
  std::vector<std::uint8_t> used_;
  std::unordered_map<std::uint32_t, int> colourIndex_;  // colour -> its first entry from 1
  int firstFree_ = 1;                                   // no entry below it is free
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_PROPERTY_STORE_H
