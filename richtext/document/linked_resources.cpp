// Resources a text refers to: style sheets, included texts and pictures. The program's handlers
// are asked first; failing them, files come only from inside the document's folder (its base
// path), so that a document cannot make the program read any other file of the machine. Web
// references are served by the handlers alone: no download happens here.
#include <string>

#include "platform/core/memory_stream.h"
#include "richtext/document/confined_file.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {

namespace {

bool HasTextPrefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

bool IsWebReference(std::string_view text) {
  return HasTextPrefix(text, "http://") || HasTextPrefix(text, "https://");
}

// The reference without a leading file-scheme prefix, with forward slashes.
AnsiString LocalName(AnsiString name) {
  for (const std::string_view prefix : {"file:////", "file:///", "file://"})
    if (HasTextPrefix(name, prefix)) {
      name.erase(0, prefix.size());
      break;
    }
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// The file a name stands for when looked up from loadPath, read only when it lies inside the
// folder. A load path outside the folder finds nothing.
bool ReadFromFolder(const AnsiString& folder, const AnsiString& loadPath, const AnsiString& name,
                    std::string& bytes) {
  bytes.clear();
  // Without a local base folder nothing is read, and a text that itself came from the web gets no
  // local file either.
  if (folder.empty() || IsWebReference(folder) || IsWebReference(loadPath)) return false;
  AnsiString relative = name;
  if (!loadPath.empty()) {
    std::error_code error;
    // Both paths are made canonical before they are compared, so that links and dot-dot parts are
    // resolved first. The weak form accepts a path whose last parts do not exist.
    const auto base = std::filesystem::weakly_canonical(std::filesystem::path(folder), error);
    if (error) return false;
    const auto from = std::filesystem::weakly_canonical(std::filesystem::path(loadPath), error);
    if (error) return false;
    // For a folder /docs, the load path /docs/sub gives "sub" and the folder itself gives ".",
    // while /other gives "../other" and is refused by the loop.
    const auto inner = from.lexically_relative(base);
    if (inner.empty()) return false;
    for (const auto& part : inner)
      if (part == "..") return false;
    // The load path counts as a folder: under "sub" the name "p.png" becomes "sub/p.png". Only the
    // load path has been checked here; the joined name is left to QZReadInside.
    if (inner != ".") relative = (inner / std::filesystem::path(name)).string();
  }
  return QZReadInside(folder, relative, kQZMaxLinkedFile, bytes);
}

// The picture's file extension, with the dot; empty when the name has none.
AnsiString ResourceExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  // A dot in front of the last slash belongs to a folder: "set.v2/logo" has no extension,
  // "set.v2/logo.png" has ".png".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return {};
  return AnsiString(name.substr(dot));
}

bool LoadPicture(qz::TQZTextObj* target, std::string_view extension, const std::string& bytes,
                 TQZRTFDataCollection* document) {
  auto* textObject = dynamic_cast<TQZTextObj*>(target);
  if (textObject == nullptr) return false;
  try {
    pw::TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    AnsiString name(extension);
    // An extension given without its dot gets one, so "png" and ".png" reach the loader alike; an
    // empty one stays empty.
    if (!name.empty() && name.front() != '.') name.insert(0, ".");
    return textObject->LoadObjectFromStream(name, stream, document);
  } catch (const std::exception&) {
    // A picture that cannot be read counts as not loaded, so LoadImage can turn to its next
    // source.
    return false;
  }
}

}  // namespace

// Joins strings and touches no file. No separator is added, so the base path has to end with one:
// "docs/" and "a.css" give "docs/a.css".
void TQZRTFDataCollection::ResolvePath(const AnsiString& reference, AnsiString basePath,
                                       AnsiString& result) const {
  if (basePath.empty()) basePath = BasePath;
  if (HasTextPrefix(reference, "http://")) {
    result = reference;
  } else if (!reference.empty() && reference.front() == '/' && !basePath.empty() &&
             basePath.back() == '/') {
    result = basePath + reference.substr(1);
  } else {
    result = basePath + reference;
  }
}

void TQZRTFDataCollection::LoadLinkedText(TScrivloReaderWriter* reader, const AnsiString& loadPath,
                                          AnsiString& text, const AnsiString& url,
                                          const AnsiString& styleSheetPath) {
  text.clear();
  bool ok = false;
  // The second handler is asked only when the first has not set ok. Once ok is set, the text is
  // taken as it is, even if empty.
  if (OnRequestHTTPString) OnRequestHTTPString(this, reader, loadPath, url, text, ok);
  if (!ok && OnRequestHTTPString2) OnRequestHTTPString2(this, reader, loadPath, url, text, ok);
  if (ok || (url.empty() && styleSheetPath.empty())) return;
  // A handler may have written something and still refused; that is dropped before the folder is
  // tried.
  text.clear();
  std::string bytes;
  // A style sheet path takes the place of url. If the read fails, text stays empty, which is the
  // only sign the caller gets.
  if (ReadFromFolder(BasePath, loadPath, LocalName(styleSheetPath.empty() ? url : styleSheetPath),
                     bytes))
    text = std::move(bytes);
}

bool TQZRTFDataCollection::LoadImage(TScrivloReaderWriter* reader, const AnsiString& loadPath,
                                     qz::TQZTextObj* textObject, AnsiString url,
                                     const TQZEmbeddedPartLookup& embeddedParts) {
  if (textObject == nullptr) return false;
  if (HasTextPrefix(url, "url(")) url = url.size() >= 6 ? url.substr(4, url.size() - 6) : AnsiString();
  // Without the cast, bytes from 128 up would be negative where char is signed, and would be
  // dropped along with the control codes.
  std::erase_if(url, [](char c) { return static_cast<unsigned char>(c) < 14; });

  if (embeddedParts) {
    std::string data;
    AnsiString extension;
    // The whole reference is tried first, then the part behind "cid:". A part that is missing,
    // empty or unreadable leaves the search to the handlers.
    bool found = embeddedParts(url, data, extension);
    if (!found && HasTextPrefix(url, "cid:")) found = embeddedParts(std::string_view(url).substr(4), data, extension);
    if (found && !data.empty() && LoadPicture(textObject, extension, data, this)) return true;
  }

  bool ok = false;
  // The handlers fill textObject themselves and report through ok. They are asked for an empty
  // reference as well; only the folder lookup needs a name.
  if (OnRequestHTTPImage) OnRequestHTTPImage(this, reader, loadPath, url, textObject, ok);
  if (!ok && OnRequestHTTPImage2) OnRequestHTTPImage2(this, reader, loadPath, url, textObject, ok);
  if (ok) return true;
  if (url.empty()) return false;

  const AnsiString name = LocalName(url);
  std::string bytes;
  if (!ReadFromFolder(BasePath, loadPath, name, bytes)) return false;
  return LoadPicture(textObject, ResourceExtensionOf(name), bytes, this);
}

void TQZRTFDataCollection::DoPrepareImageForSaving(TScrivloReaderWriter* writer,
                                                   qz::TQZTextObj* textObject, bool& dontSave) {
  // A dontSave set by the first handler is final. Otherwise the second handler is asked too and
  // may still set it.
  if (OnPrepareImageforSaving) {
    OnPrepareImageforSaving(this, writer, textObject, dontSave);
    if (dontSave) return;
  }
  if (OnPrepareImageforSaving2) OnPrepareImageforSaving2(this, writer, textObject, dontSave);
}

bool TQZRTFDataCollection::FindObjectByName(const AnsiString& name, qz::TQZObject*& object) const {
  const auto named = [&name](qz::TQZObject* candidate) {
    const auto* embedded = dynamic_cast<const TQZObject*>(candidate);
    return embedded != nullptr && SameTextAscii(embedded->StreamName, name);
  };
  // With equal names the collection's own object wins over one of the property store.
  for (qz::TQZObject* candidate : ownedObjects_)
    if (named(candidate)) return object = candidate, true;
  if (Props != nullptr)
    for (qz::TQZObject* candidate : Props->Objects())
      if (named(candidate)) return object = candidate, true;
  object = nullptr;
  return false;
}

}  // namespace qz::doc
