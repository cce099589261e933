// The property store: font table with substitution rules, the palette that grows in steps of
// 100, the string table, the document slots, the reference device and the cache list. Also the
// engine's globals and the global environment.
#include "richtext/model/property_store.h"

#include <algorithm>

#include "platform/core/code_page.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/document_limits.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"

namespace qz {
namespace {

// Turns font names, colours and texts into table positions that attributes can keep as plain
// numbers, and turns the numbers back into values. Each of these tables is a vector with a hash
// map beside it for the look-up by value, so a change to the vector has to reach the map as well.
// The constructor makes the style collections and then runs Reset, which fills the font table and
// palette and settles the reference resolution; Assign replaces the tables with those of another
// store. Both draw a new store id. Measuring goes through an environment, the store's own or the
// global one.
constexpr int kPaletteGrowth = 100;

// Red sits in the low byte, as ColorRGBToIndex packs it, so 0x0000FF is red and 0xFF0000 is blue.
// Black stands at both ends, at 0 and at 15.
constexpr std::uint32_t kPresetPalette[TQZRTFProps::kPresetColours] = {
    0x000000, 0x0000FF, 0x008000, 0xFF0000, 0x00FFFF, 0xFF00FF, 0x800080, 0x000080,
    0x00FF00, 0xFFFF00, 0x808000, 0x800000, 0xFFFFFF, 0xC0C0C0, 0x808080, 0x000000,
};

// Shared by the stores of the process. Reset and Assign take the next value, so an id kept from
// before no longer matches once a store's numbers may mean something else.
std::int32_t g_storeIdCounter = 0;

TScrivloBasicEnviroment& BaseEnviroment() {
  static TScrivloBasicEnviroment environment;
  return environment;
}

TScrivloBasicEnviroment* g_globalEnviroment = nullptr;

// Never empty, as SetParagraphWalk puts WalkDocumentParagraphs back when it is given null.
// WalkParagraphs therefore calls it unchecked.
TQZParagraphWalk g_paragraphWalk = WalkDocumentParagraphs;

bool StartsWithText(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && SameTextAscii(name.substr(0, prefix.size()), prefix);
}

// Step 2 of the font look-up: whether the substitutions accept the name, and as what.
bool Substitute(const std::vector<AnsiString>& substitutions, const AnsiString& name,
                AnsiString& accepted) {
  if (substitutions.empty()) {
    accepted = name;
    return true;
  }
  // The first match in list order wins, without regard to case. "Helv=Arial" accepts "helv" as
  // "Arial", while a plain entry "Arial" accepts "ARIAL" and hands on its own spelling.
  for (const AnsiString& entry : substitutions) {
    const std::size_t equals = entry.find('=');
    if (equals != AnsiString::npos) {
      if (SameTextAscii(std::string_view(entry).substr(0, equals), name)) {
        accepted = entry.substr(equals + 1);
        return true;
      }
    } else if (SameTextAscii(entry, name)) {
      accepted = entry;
      return true;
    }
  }
  // A list of one entry is a catch-all: with just "Arial" in it, "Courier" is accepted as "Arial".
  // With two or more entries an unmatched name is rejected.
  if (substitutions.size() == 1) {
    accepted = substitutions.front();
    return true;
  }
  return false;
}

}  // namespace

TQZEngineGlobals& QZGlobals() {
  static TQZEngineGlobals globals;
  return globals;
}

// The base environment answers the screen and printer questions alike with the global display
// resolution. It is read at the time of the call, but a store keeps its copy until its next
// SetReferenceMode.
int TScrivloBasicEnviroment::GetScreenResolutionX() const { return QZGlobals().ScreenResolution; }
int TScrivloBasicEnviroment::GetScreenResolutionY() const { return QZGlobals().ScreenResolution; }
int TScrivloBasicEnviroment::GetPrinterResolutionX() const { return QZGlobals().ScreenResolution; }
int TScrivloBasicEnviroment::GetPrinterResolutionY() const { return QZGlobals().ScreenResolution; }

TScrivloBasicEnviroment* QZGlobalEnviroment() {
  return g_globalEnviroment != nullptr ? g_globalEnviroment : &BaseEnviroment();
}

// The pointer is kept but not owned: the environment has to outlive its time here, and null brings
// the built-in one back.
void SetQZGlobalEnviroment(TScrivloBasicEnviroment* environment) {
  g_globalEnviroment = environment;
}

void SetParagraphWalk(TQZParagraphWalk walk) {
  g_paragraphWalk = walk != nullptr ? walk : WalkDocumentParagraphs;
}

void WalkParagraphs(TQZRTFDataCollection& document, const TQZParagraphVisitor& visit) {
  g_paragraphWalk(document, visit);
}

// ---------------------------------------------------------------- TQZCacheList

void TQZCacheList::Add(std::unique_ptr<TQZCacheObject> object) {
  // Stamping after the increment gives the newest object the highest LastUsed. The object must not
  // be null.
  object->LastUsed = ++stamp_;
  objects_.push_back(std::move(object));
}

TQZCacheObject* TQZCacheList::Find(const void* key) {
  for (const auto& object : objects_) {
    if (!object->Matches(key)) continue;
    // The most recent object keeps its stamp, so repeated hits do not run the counter up. With
    // stamps 1 and 2, finding the first object gives it 3, and finding it again leaves 3.
    if (object->LastUsed < stamp_) object->LastUsed = ++stamp_;
    return object.get();
  }
  return nullptr;
}

void TQZCacheList::Clear() { objects_.clear(); }

// ---------------------------------------------------------------- TQZRTFProps

TQZRTFProps::TQZRTFProps()
    : styles_(std::make_unique<TQZRTFStyleCollection>(this)),
      numberStyles_(std::make_unique<TQZRTFNumberStyleCollection>(this)),
      strings_(1),
      cache_(this),
      forwarder_(cache_),
      storedAttr_(TQZStoredCharAttrInterface::CreateFromProps(this)) {
  // In a constructor this virtual call runs the Reset of this class, even when a derived class
  // overrides it. The style collections must exist by now, as Reset calls into the numbering
  // styles.
  Reset();
}

TQZRTFProps::~TQZRTFProps() {
  // Set before anything is torn down, so that code called from here on can ask Destroying.
  destroying_ = true;
  documents_.clear();
  FreeObjects();
  // The canvas goes back to the environment that made it, which need not be the current one after
  // a SetEnviroment.
  if (screenCanvas_ != nullptr) screenCanvasMaker_->ReleaseScreenCanvas(screenCanvas_);
  // The numbering styles go before the named styles, as their text styles may refer to them.
  numberStyles_.reset();
  styles_.reset();
  ClearFonts();
}

void TQZRTFProps::ResetPalette() {
  // The palette starts with 256 entries, 0 to 255. The presets take 0 to 15 and the others are
  // free for ColorToIndex.
  paletteTop_ = 255;
  colours_.assign(static_cast<std::size_t>(paletteTop_) + 1, kQZNoColor);
  used_.assign(colours_.size(), 0);
  for (int i = 0; i < kPresetColours; ++i) {
    colours_[static_cast<std::size_t>(i)] = kPresetPalette[i];
    used_[static_cast<std::size_t>(i)] = 1;
  }
  IndexPalette();
}

void TQZRTFProps::IndexPalette() {
  colourIndex_.clear();
  // Starting at 1 leaves entry 0 to the early test in ColorToIndex. As emplace does not overwrite,
  // a colour that occurs twice keeps its lower number.
  for (std::size_t i = 1; i < colours_.size(); ++i)
    if (used_[i]) colourIndex_.emplace(colours_[i], static_cast<int>(i));
  firstFree_ = 1;
}

void TQZRTFProps::Reset(const AnsiString& fontName, bool fixedScreen) {
  storeId_ = ++g_storeIdCounter;
  ClearFonts();
  // With the table just emptied, an accepted name becomes font 0. Under KeepContents the old fonts
  // are still there and keep their numbers. Named styles and strings are not touched by a Reset.
  GetFontNr(fontName.empty() ? QZGlobals().DefaultFontName : fontName);
  ResetPalette();
  blackIndex_ = 15;
  numberStyles_->InitDefaultNumbering(true);
  SetReferenceMode(fixedScreen);
}

void TQZRTFProps::Assign(const TQZRTFProps& source) {
  // Without this test a store assigned to itself would clear its fonts before copying them.
  if (&source == this) return;
  ClearFonts();
  for (const auto& font : source.fonts_) {
    // The entries are copied one by one, as each store owns its own. SymbolState and UseCount
    // start again at 0, so IsSymbolFont judges the copy by its name.
    auto copy = std::make_unique<TQZRTFFont>();
    copy->Name = font->Name;
    copy->Info = font->Info;
    copy->CharsetCount = std::min<std::uint8_t>(font->CharsetCount, TQZRTFFont::kMaxCharsets);
    copy->Charsets = font->Charsets;
    fonts_.push_back(std::move(copy));
  }
  IndexFonts();
  // Entry 0 (black) is the same in every palette and is not copied.
  const std::size_t length = source.colours_.size();
  colours_.resize(length, kQZNoColor);
  used_.resize(length, 0);
  for (std::size_t i = 1; i < length; ++i) {
    colours_[i] = source.colours_[i];
    used_[i] = source.used_[i];
  }
  paletteTop_ = static_cast<int>(length) - 1;
  IndexPalette();
  // The styles follow the fonts and the palette, which were copied position by position, because
  // styles refer to both by number.
  numberStyles_->Assign(*source.numberStyles_);
  styles_->Assign(*source.styles_);
  strings_ = source.strings_;
  stringIndex_ = source.stringIndex_;
  // Cached records and measuring objects were built on the numbers of the old tables and would now
  // point to other fonts and colours.
  cache_.Clear();
  cacheList_.Clear();
  storeId_ = ++g_storeIdCounter;
}

// ---------------------------------------------------------------- fonts

int TQZRTFProps::GetFontNr(std::string_view name, bool* added) {
  if (added != nullptr) *added = false;
  const AnsiString trimmed = TrimBlanks(name);
  AnsiString accepted;
  if (trimmed.find(',') == AnsiString::npos) {
    if (!Substitute(FontSubstitutions, trimmed, accepted)) return -1;
    return FindOrAddFont(accepted, added);
  }
  std::vector<AnsiString> parts;
  SplitCommaList(parts, trimmed);
  // The first part the substitutions accept decides, and the rest are not looked at. Without
  // substitutions "Helvetica, Arial" gives Helvetica.
  for (const AnsiString& part : parts)
    if (Substitute(FontSubstitutions, TrimBlanks(part), accepted)) return FindOrAddFont(accepted, added);
  return -1;
}

// A font without a name never matches; the first of them takes the next new name.
int TQZRTFProps::FindOrAddFont(const AnsiString& name, bool* added) {
  // Must come before the look-up, as a font renamed through GetFont would otherwise still be found
  // under its old name.
  SyncFontIndex();
  const AnsiString key = LowerCaseAscii(name);
  if (!name.empty())
    if (const auto found = fontIndex_.find(key); found != fontIndex_.end()) return found->second;
  if (added != nullptr) *added = true;
  if (!emptyFonts_.empty()) {
    // The set is ordered, so the nameless entry with the lowest number is filled first. When the
    // new name is empty too, the entry stays in the set and remains open for the next real name.
    const int number = *emptyFonts_.begin();
    TQZRTFFont& reused = *fonts_[static_cast<std::size_t>(number)];
    reused.Name = name;
    reused.CharsetCount = 0;
    if (!name.empty()) {
      emptyFonts_.erase(emptyFonts_.begin());
      fontIndex_.emplace(key, number);
      indexedNames_[static_cast<std::size_t>(number)] = key;
    }
    return number;
  }
  CheckDocumentLimit(FontCount() + 1LL, kQZMaxFonts, "fonts");
  auto font = std::make_unique<TQZRTFFont>();
  font->Name = name;
  fonts_.push_back(std::move(font));
  const int number = FontCount() - 1;
  indexedNames_.push_back(key);
  if (name.empty())
    emptyFonts_.insert(number);
  else
    fontIndex_.emplace(key, number);
  return number;
}

void TQZRTFProps::IndexFonts() {
  fontIndex_.clear();
  emptyFonts_.clear();
  indexedNames_.clear();
  handedOut_.clear();
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    indexedNames_.push_back(LowerCaseAscii(fonts_[i]->Name));
    if (indexedNames_.back().empty())
      emptyFonts_.insert(static_cast<int>(i));
    else
      fontIndex_.emplace(indexedNames_.back(), static_cast<int>(i));
  }
}

// A renamed entry is rare (the font dialog, a test): the index is then built anew.
void TQZRTFProps::SyncFontIndex() {
  // Only entries that GetFont gave out can have been renamed from outside, so only these are
  // compared. If number 3 was indexed as "arial" and is now "Calibri", the whole index is rebuilt.
  for (const int number : handedOut_) {
    const auto i = static_cast<std::size_t>(number);
    if (i < fonts_.size() && LowerCaseAscii(fonts_[i]->Name) != indexedNames_[i]) {
      IndexFonts();
      return;
    }
  }
  handedOut_.clear();
}

AnsiString TQZRTFProps::GetFontName(int number) const {
  if (number < 0 || number >= FontCount()) return AnsiString();
  const AnsiString& name = fonts_[static_cast<std::size_t>(number)]->Name;
  // Only the answer is replaced; the table entry keeps the name "System" and is still found by it.
  return SameTextAscii(name, "System") ? AnsiString("Arial") : name;
}

TQZRTFFont* TQZRTFProps::GetFont(int number) {
  if (number < 0 || number >= FontCount()) return nullptr;
  // Past one number per font, checking them would cost as much as building the index anew.
  if (handedOut_.size() >= fonts_.size()) SyncFontIndex();
  handedOut_.push_back(number);
  // The entry is held by its own pointer, so the address stays good while the table grows, until
  // ClearFonts frees it.
  return fonts_[static_cast<std::size_t>(number)].get();
}

void TQZRTFProps::ClearFonts() {
  if (KeepContents) return;
  fonts_.clear();
  IndexFonts();
}

bool TQZRTFProps::IsSymbolFontName(std::string_view name) {
  return SameTextAscii(name, "Symbol") || StartsWithText(name, "Wingdings") ||
         SameTextAscii(name, "Webdings") || StartsWithText(name, "Textil-Symbole");
}

bool TQZRTFProps::IsSymbolFont(int number) {
  if (number < 0 || number >= FontCount()) return false;
  TQZRTFFont* font = fonts_[static_cast<std::size_t>(number)].get();
  if (font->SymbolState == 0) font->SymbolState = IsSymbolFontName(font->Name) ? 1 : 2;
  return font->SymbolState == 1;
}

void TQZRTFProps::SetSymbolFont(int number, bool symbol) {
  if (number >= 0 && number < FontCount())
    fonts_[static_cast<std::size_t>(number)]->SymbolState = symbol ? 1 : 2;
}

// ---------------------------------------------------------------- palette

int TQZRTFProps::ColorToIndex(std::uint32_t colour) {
  if (colour == 0 || colour == DefaultColor) return 0;
  if (const auto found = colourIndex_.find(colour); found != colourIndex_.end()) return found->second;
  // Entries are never freed, so the first free one only moves up.
  while (firstFree_ <= paletteTop_ && used_[static_cast<std::size_t>(firstFree_)]) ++firstFree_;
  int index = firstFree_;
  CheckDocumentLimit(index + 1LL, kQZMaxColours, "colours");
  // The entry just past the top is the first one missing. With 0 to 255 in use, index 256 moves
  // the top to 355 and the size to 356.
  if (index > paletteTop_) {
    paletteTop_ += kPaletteGrowth;
    colours_.resize(static_cast<std::size_t>(paletteTop_) + 1, kQZNoColor);
    used_.resize(colours_.size(), 0);
  }
  colours_[static_cast<std::size_t>(index)] = colour;
  used_[static_cast<std::size_t>(index)] = 1;
  colourIndex_.emplace(colour, index);
  return index;
}

int TQZRTFProps::ColorRGBToIndex(int red, int green, int blue) {
  return ColorToIndex(static_cast<std::uint32_t>((red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16));
}

std::uint32_t TQZRTFProps::GetPaletteColor(int index) const {
  std::uint32_t colour = kQZNoColor;
  if (index >= 0 && index < static_cast<int>(colours_.size()))
    colour = colours_[static_cast<std::size_t>(index)];
  const TScrivloBasicEnviroment* environment = GetEnviroment();
  // While printing in monochrome, anything but white comes out black. Only the answer changes, not
  // the stored palette.
  if (environment != nullptr && environment->MonochromePrint && environment->PrintCounter > 0 &&
      colour != 0 && colour != 0xFFFFFF)
    colour = 0;
  return colour;
}

// One more than the highest used index, so free entries below it are counted too. After a Reset
// this is 16.
int TQZRTFProps::UsedPaletteCount() const {
  for (int i = static_cast<int>(used_.size()) - 1; i >= 0; --i)
    if (used_[static_cast<std::size_t>(i)]) return i + 1;
  return 0;
}

// ---------------------------------------------------------------- strings

int TQZRTFProps::AddString(std::u16string_view text) {
  if (text.empty()) return 0;
  WideString key(text);
  const auto found = stringIndex_.find(key);
  if (found != stringIndex_.end()) return found->second;
  const int number = StringCount();
  // The text is copied here first because the next line moves it into the index. The other way
  // round an emptied text could end up in the table.
  strings_.push_back(key);
  stringIndex_.emplace(std::move(key), number);
  return number;
}

int TQZRTFProps::AddAnsiString(std::string_view text) { return AddString(pw::AnsiToWide(text)); }

WideString TQZRTFProps::GetString(int number) const {
  if (number < 1 || number >= StringCount()) return WideString();
  return strings_[static_cast<std::size_t>(number)];
}

AnsiString TQZRTFProps::GetAnsiString(int number) const { return pw::WideToAnsi(GetString(number)); }

// ---------------------------------------------------------------- documents

std::uint32_t TQZRTFProps::AttachDocument(TQZRTFDataCollection* document) {
  if (std::find(documents_.begin(), documents_.end(), document) == documents_.end())
    documents_.push_back(document);
  // A document that already has a slot gets the same bit again. This search runs over the full
  // range first, as a detached document may have left a free slot lower down. Slot 2 gives bit
  // value 4.
  for (int slot = 0; slot < kDocumentSlots; ++slot)
    if (slots_[static_cast<std::size_t>(slot)] == document) return 1u << slot;
  for (int slot = 0; slot < kDocumentSlots; ++slot)
    if (slots_[static_cast<std::size_t>(slot)] == nullptr) {
      slots_[static_cast<std::size_t>(slot)] = document;
      return 1u << slot;
    }
  return 0;
}

void TQZRTFProps::DetachDocument(TQZRTFDataCollection* document) {
  std::erase(documents_, document);
  for (auto& slot : slots_)
    if (slot == document) slot = nullptr;
  if (undoDocument_ == document) undoDocument_ = nullptr;
}

TQZRTFDataCollection* TQZRTFProps::GetDocument(int index) const {
  if (index < 0 || index >= DocumentCount()) return nullptr;
  return documents_[static_cast<std::size_t>(index)];
}

void TQZRTFProps::NotifyDocuments() {
  // The loop runs over the live list, so a document must not attach or detach while it handles the
  // notification.
  for (TQZRTFDataCollection* document : documents_) {
    document->SetNeedReformat(true);
    document->BroadcastNotify(kQZNotifyStylesChanged, nullptr, nullptr);
  }
}

// ---------------------------------------------------------------- reference device

TScrivloBasicEnviroment* TQZRTFProps::GetEnviroment() const {
  return environment_ != nullptr ? environment_ : QZGlobalEnviroment();
}

void TQZRTFProps::SetReferenceMode(bool fixedScreen) {
  fixedScreen_ = fixedScreen;
  TScrivloBasicEnviroment* environment = GetEnviroment();
  // The printer wins over the fixed screen. The resolutions are set only here, so a change of
  // PrinterReference or of the environment needs another call to show in them.
  if (PrinterReference && environment != nullptr) {
    environment->GetPrinterReference();
    XResolution = environment->GetPrinterResolutionX();
    YResolution = environment->GetPrinterResolutionY();
  } else if (fixedScreen_) {
    XResolution = YResolution = QZGlobals().ScreenResolution;
  } else if (environment != nullptr) {
    environment->GetScreenReference();
    XResolution = environment->GetScreenResolutionX();
    YResolution = environment->GetScreenResolutionY();
  }
}

pw::TCanvas* TQZRTFProps::GetReferenceCanvas() {
  if (CanvasOverride != nullptr) return CanvasOverride;
  TScrivloBasicEnviroment* environment = GetEnviroment();
  if (environment == nullptr) return nullptr;
  if (PrinterReference) return environment->GetPrinterReference();
  if (fixedScreen_) {
    if (screenCanvas_ == nullptr) {
      screenCanvas_ = environment->CreateScreenCanvas();
      screenCanvasMaker_ = environment;
    }
    return screenCanvas_;
  }
  return environment->GetScreenReference();
}

// ---------------------------------------------------------------- objects

void TQZRTFProps::AddObject(TQZObject* object) {
  // FreeObjects deletes what is listed, so an object entered twice would be deleted twice.
  if (object != nullptr && std::find(objects_.begin(), objects_.end(), object) == objects_.end())
    objects_.push_back(object);
}

void TQZRTFProps::FreeObjects() {
  if (KeepContents) return;
  std::vector<TQZObject*> objects;
  // The list is taken away before the loop, so an object that looks at or changes it while
  // detaching does not disturb the walk.
  objects.swap(objects_);
  for (TQZObject* object : objects) {
    object->OwnerRef = nullptr;
    object->Detach();
    delete object;
  }
}

}  // namespace qz
