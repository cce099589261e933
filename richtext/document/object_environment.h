// The object environment of a document: puts text objects into the text at the caret, turns
// graphics into embedded objects, moves and resizes objects with undo, and finds the object
// pair around a place.
#ifndef RICHTEXT_DOCUMENT_OBJECT_ENVIRONMENT_H
#define RICHTEXT_DOCUMENT_OBJECT_ENVIRONMENT_H

#include <cstdint>
#include <memory>

#include "richtext/document/embedded_object.h"

namespace pw {
class TPicture;
}

namespace qz::doc {

class TQZTextObj;
class TQZRTFDataCollection;

// The kind of undo snapshot an object's size or place change records.
constexpr int kQZUndoObjectProps = 11;
// Notification sent after objects were inserted (besides 1000 and 1006).
constexpr int kQZNotifyObjectInserted = 1007;

class TQZObjectEnv {
 public:
  explicit TQZObjectEnv(TQZRTFDataCollection* document) : Document(document) {}

  bool KeepGraphic = false;
  TQZRTFDataCollection* Document;
  std::uint8_t DefaultWrap = 0;
  std::int32_t DefaultRelX = 0, DefaultRelY = 0;
  std::uint8_t DefaultPositionMode = 0;

  // The opening object of the pair (types: bit t for text object type t) that encloses the
  // range, or none; the four places become the opening and closing objects' places.
  TQZTextObj* FindEnclosingPair(std::uint16_t types, TParagraph*& startPar, int& startPos,
                                TParagraph*& endPar, int& endPos);
  TQZTextObj* FindObjectPairAt(TParagraph* par, int pos, std::uint16_t types, TParagraph*& startPar,
                               int& startPos, TParagraph*& endPar, int& endPos);

  void SetObjectSize(TQZTextObj* textObj, std::int32_t width, std::int32_t height);
  bool MoveObjectTo(TQZTextObj* textObj, TParagraph* par, int pos);
  // Places the object at a point of a page: x and y in layout pixels of the page (pageIndex
  // counts from 0 and is cut to the block's last page). Without a paragraph, the paragraph
  // whose start is nearest above y on that page takes the object (else the page's last
  // paragraph) and, unless the object is placed relative to the page, y becomes relative to
  // that paragraph's top. The offsets become twips at the document's layout resolution and
  // the wrap mode is set; one undo group. False without an object or a place to put it.
  bool MoveObjectToPagePosition(TQZTextObj* textObj, TParagraph* par, std::int32_t wrap, std::int32_t x,
                                std::int32_t y, int pageIndex);

  // A graphic as an embedded object (a bitmap by the class the environment gives for "BMP");
  // a zero width or height becomes the graphic's size in twips. The graphic is freed unless
  // keep is set.
  bool GraphicToObject(bool keep, std::unique_ptr<pw::TPicture>& graphic, std::int32_t& width,
                       std::int32_t& height, std::unique_ptr<TQZObject>& object);
  // A new text object of the type at the caret (paired: an opening or, with closing, a
  // closing one), with the caret's writing attributes; the caret steps over it.
  TQZTextObj* InsertTextObjAtCursor(std::uint8_t type, bool paired, bool closing);
  // A text object for the class name at the place (none: at the caret, which then steps on):
  // "TQZOHorzLine" a horizontal line, "" or "TQZTextObj" a plain object, any other name an
  // embedded object from the factory (none when no class fits). kind 0 single, 1 opening,
  // 2 closing.
  TQZTextObj* InsertTextObjByClassName(const AnsiString& className, std::int32_t width, std::int32_t height,
                                       TParagraph* par, int pos, int kind);
  // Inserts the object at the caret (a selected picture is replaced, its box kept as template).
  TQZTextObj* InsertObjectAtCursor(std::unique_ptr<TQZObject> object, std::int32_t width, std::int32_t height,
                                   const AnsiString& name, const AnsiString& source);

 private:
  void MarkModified();
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_OBJECT_ENVIRONMENT_H
