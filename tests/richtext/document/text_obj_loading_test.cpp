/*
 * Loads embedded objects into a text object from Base64 text, streams, files, pictures and class
 * names, and linked images through the document. A small picture class registered in the
 * environment takes plain strings as image data, so the first bytes of a payload decide between
 * success and refusal. The base fixture ties environment, properties, document, paragraph and text
 * object together; the tests call a loader and then read GetObjRef() and the picture's data. The
 * second fixture adds a temporary folder as the document's base path and goes through LoadImage
 * instead.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/core/memory_stream.h"
#include "platform/gfx/picture.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/environment.h"
#include "richtext/document/text_obj.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

// A picture whose data must start with "PIC"; its natural width is its data size in twips.
class FakePicture : public TQZObject {
 public:
  using TQZObject::TQZObject;
  AnsiString ClassName() const override { return "TFakePicture"; }
  // Reads from the current position to the end, so the caller decides where the object begins. The
  // two ways to fail are kept apart on purpose: "THROW" raises an exception, while other data
  // without the prefix returns false. The data member is overwritten before either check.
  bool LoadFromStream(pw::TStream& stream) override {
    data.assign(static_cast<std::size_t>(stream.Size() - stream.Position()), '\0');
    stream.Read(data.data(), static_cast<std::int32_t>(data.size()));
    if (data == "THROW") throw pw::Exception("broken picture");
    // With a start position of 0, rfind can match at index 0 alone, which makes this a prefix
    // test. Data shorter than three bytes fails it.
    return data.rfind("PIC", 0) == 0;
  }
  bool SetGraphic(const pw::TPicture& graphic) override {
    if (graphic.Empty()) return false;
    // A picture 7 pixels wide gives "PIC" and seven letters, 10 bytes in all, so GetNaturalWidth()
    // then returns 10.
    data = "PIC" + std::string(static_cast<std::size_t>(graphic.Width()), 'g');
    return true;
  }
  bool ClearContents() override {
    data.clear();
    return true;
  }
  // Takes ownership of the object; another one under the same key frees the first.
  bool AddSubObject(const AnsiString& key, TQZObject* object) override {
    parts[key].reset(object);
    return true;
  }
  std::int32_t GetNaturalWidth() const override { return static_cast<std::int32_t>(data.size()); }
  std::int32_t GetNaturalHeight() const override { return 20; }
  std::string data;
  std::map<AnsiString, std::unique_ptr<TQZObject>> parts;
};

class FakePictureClass : public TQZObjectClass {
 public:
  AnsiString ClassName() const override { return "TFakePicture"; }
  // The comparison is exact, upper and lower case being listed separately. "TIFF", "xyz" and "WMF"
  // must stay out of this list, because the refusal tests count on finding no class for them.
  bool AcceptsFileExtension(std::string_view e) const override {
    return e == "PNG" || e == "png" || e == "JPEG" || e == "JPG" || e == "jpg" || e == "BMP";
  }
  TQZObject* Create(TQZRTFDataCollection* document) const override { return new FakePicture(document); }
};

class TextObjLoadingTest : public DocumentTest {
 protected:
  TextObjLoadingTest() : environment(nullptr) {
    environment.RegisterObjectClasses({&pictureClass});
    props.SetEnviroment(&environment);
    TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
    par = Top(body, u"x");
    object = new TQZTextObj();
    par->InsertObject(0, object, 1, 0);
  }
  // The properties belong to the base fixture and outlive the environment, which is a member here,
  // so the pointer has to be taken back before the members are destroyed.
  ~TextObjLoadingTest() override { props.SetEnviroment(nullptr); }

  // Nothing rewinds the stream after the write, so a test that depends on the position sets it
  // itself.
  static pw::TMemoryStream Stream(std::string_view bytes) {
    pw::TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return stream;
  }
  // Null means either no embedded object or one of another class.
  FakePicture* Picture() const { return dynamic_cast<FakePicture*>(object->GetObjRef()); }

  // Declared before the environment, which holds its address, so it is built earlier and destroyed
  // later.
  FakePictureClass pictureClass;
  TScrivloBasicEnviroment environment;
  TParagraph* par;
  TQZTextObj* object;
};

TEST_F(TextObjLoadingTest, Base64PictureBecomesTheEmbeddedObject) {
  pw::TMemoryStream text = Stream("UElDZGF0YQ==");  // "PICdata"
  TQZObject* loaded = object->LoadObjectFromBase64("JPEG", text);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(object->GetObjRef(), loaded);
  EXPECT_EQ(Picture()->data, "PICdata");
  // The kind "JPEG" is stored in its short form "JPG"; the loader does this, since the picture
  // class never sets the extension.
  EXPECT_EQ(loaded->FileExtension, "JPG");
  EXPECT_EQ(object->ObjType, qzobjImage);
  EXPECT_EQ(document.OwnedObjectCount(), 1);
}

// Each case fails at a different point. A single Base64 character carries six bits and cannot fill
// a byte. "UElD" begins like the good text of the test above, so there only the kind "TIFF" can be
// the cause.
TEST_F(TextObjLoadingTest, BadBase64OrForeignDataLoadsNothing) {
  struct Case {
    const char* kind;
    const char* text;
  };
  for (const Case& c : {Case{"PNG", "U"}, Case{"PNG", "bm90IGEgcGljdHVyZQ=="}, Case{"TIFF", "UElD"},
                        Case{"PNG", "VEhST1c="}}) {
    pw::TMemoryStream text = Stream(c.text);
    EXPECT_EQ(object->LoadObjectFromBase64(c.kind, text), nullptr) << c.kind << " " << c.text;
    EXPECT_EQ(object->GetObjRef(), nullptr);
  }
  // A created but refused object must not stay registered with the document, so four failed
  // attempts leave the count at 0.
  EXPECT_EQ(document.OwnedObjectCount(), 0);
}

TEST_F(TextObjLoadingTest, StreamByExtensionTakesTheNaturalSize) {
  pw::TMemoryStream data = Stream("PIC-12345");
  data.SetPosition(4);  // loading starts from the beginning anyway
  EXPECT_TRUE(object->LoadObjectFromStream("photos/holiday.png", data, nullptr));
  ASSERT_NE(Picture(), nullptr);
  EXPECT_EQ(Picture()->FileExtension, "png");
  // The nine bytes of "PIC-12345" are the natural width, which the text object takes over as its
  // own size.
  EXPECT_EQ(object->Width, 9);
  EXPECT_EQ(object->Height, 20);

  pw::TMemoryStream part = Stream("PICpart");
  // The prefix "add:" splits the rest into the key "thumb" and a name whose extension selects the
  // class. The new object goes into the current picture through AddSubObject and does not replace
  // it.
  EXPECT_TRUE(object->LoadObjectFromStream("add:thumb=small.jpg", part, nullptr));
  ASSERT_EQ(Picture()->parts.count("thumb"), 1u);
  // The prefix is matched without regard to case. Only the contents go; the picture itself stays
  // embedded.
  EXPECT_TRUE(object->LoadObjectFromStream("CLEAR:", part, nullptr));
  EXPECT_TRUE(Picture()->data.empty());

  pw::TMemoryStream junk = Stream("junk");
  // Refused data, an extension without a class and an exception from the picture all come back as
  // false, so the exception does not escape the loader.
  EXPECT_FALSE(object->LoadObjectFromStream("other.png", junk, nullptr));
  EXPECT_FALSE(object->LoadObjectFromStream("other.xyz", junk, nullptr));
  pw::TMemoryStream failing = Stream("THROW");
  EXPECT_FALSE(object->LoadObjectFromStream("other.png", failing, nullptr));
}

TEST_F(TextObjLoadingTest, WithoutDocumentOrParagraphLoadingIsRefused) {
  TQZTextObj loose;
  pw::TMemoryStream data = Stream("PIC");
  // Without a paragraph the document can come only from the last argument, and with null there too
  // the call throws. Given a document, the next two calls return false because the object holds
  // nothing to clear or to add to.
  EXPECT_THROW(loose.LoadObjectFromStream("a.png", data, nullptr), EQZTextObjError);
  EXPECT_FALSE(loose.LoadObjectFromStream("clear:", data, &document));  // nothing to clear
  EXPECT_FALSE(loose.LoadObjectFromStream("add:k=a.png", data, &document));
}

TEST_F(TextObjLoadingTest, FilesLoadOnlyFromInsideTheObjectFolder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("textobj-" + std::to_string(::getpid()));
  fs::create_directories(root / "objects" / "sub");
  // The temporary file stream closes at the end of the statement, so the contents are on disk
  // before anything loads them.
  std::ofstream(root / "objects" / "sub" / "logo.png") << "PIClogo";
  std::ofstream(root / "secret.png") << "PICsecret";
  // The link lies inside the folder but its target does not, so checking the name alone would let
  // it through; the resolved path has to count.
  fs::create_symlink(root / "secret.png", root / "objects" / "link.png");

  EXPECT_FALSE(object->LoadObjectFromFile("sub/logo.png", &document));  // no folder set
  QZObjectFileFolder() = (root / "objects").string();
  EXPECT_TRUE(object->LoadObjectFromFile("sub/logo.png", &document));
  EXPECT_EQ(Picture()->data, "PIClogo");
  for (const std::string& name : {std::string("../secret.png"), (root / "secret.png").string(),
                                 std::string("link.png"), std::string("missing.png"),
                                 std::string("sub")}) {
    EXPECT_FALSE(object->LoadObjectFromFile(name, &document)) << name;
  }
  // Five refused names later the earlier picture is still in place: a failed load does not touch
  // the current object.
  EXPECT_EQ(Picture()->data, "PIClogo");
  EXPECT_TRUE(object->LoadObjectFromFile("add:k=sub/logo.png", &document));
  // The folder is shared state reached by reference. It is emptied again because the first
  // expectation of this test relies on no folder being set.
  QZObjectFileFolder().clear();
  fs::remove_all(root);
}

TEST_F(TextObjLoadingTest, BitmapsBecomeImagesAndMetafilesNeedAClassThatTakesThem) {
  pw::TPicture picture;
  picture.NewBitmap(7, 3);
  // Starting from another type makes the change to an image visible.
  object->ObjType = qzobjCode;
  EXPECT_TRUE(object->SetGraphic(picture, nullptr));
  EXPECT_EQ(object->ObjType, qzobjImage);
  EXPECT_EQ(object->Width, 10);  // "PIC" and one byte per pixel column
  pw::TPicture metafile;
  metafile.NewMetafile(5, 5);
  EXPECT_FALSE(object->SetGraphic(metafile, nullptr));  // no class for "WMF"
  pw::TPicture empty;
  qz::TQZObject* before = object->GetObjRef();
  EXPECT_FALSE(object->SetGraphic(empty, nullptr));
  EXPECT_EQ(object->GetObjRef(), before);
}

TEST_F(TextObjLoadingTest, SavedObjectByClassName) {
  // A saved object is read from where the stream stands, as in the middle of a document.
  pw::TMemoryStream data = Stream("xxPICsaved");
  // Skips "xx". Unlike LoadObjectFromStream, which goes back to the beginning, this loader
  // respects the position, so reading starts at byte 2.
  data.SetPosition(2);
  // "PNG" is not the registered class's name but an extension it accepts, and CreatedForClass
  // keeps the name that was asked for.
  TQZObject* loaded = object->LoadObjectFromClassStream("PNG", data);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CreatedForClass, "PNG");
  EXPECT_EQ(Picture()->data, "PICsaved");
  EXPECT_EQ(object->GetObjRef(), loaded);
  pw::TMemoryStream other = Stream("PIC");
  EXPECT_EQ(object->LoadObjectFromClassStream("TUnknown", other), nullptr);
}

}  // namespace
}  // namespace qz::doc::testing

namespace qz::doc::testing {
namespace {

namespace fs = std::filesystem;

class LinkedImageTest : public TextObjLoadingTest {
 protected:
  LinkedImageTest() {
    fs::create_directories(root / "doc" / "img");
    std::ofstream(root / "doc" / "img" / "a.png") << "PICa";
    std::ofstream(root / "doc" / "img" / "b.png") << "PICb";
    std::ofstream(root / "secret.png") << "PICsecret";
    fs::create_symlink(root / "secret.png", root / "doc" / "link.png");
    document.BasePath = (root / "doc").string() + "/";
  }
  ~LinkedImageTest() override { fs::remove_all(root); }

  bool Load(const AnsiString& url, const TQZEmbeddedPartLookup& parts = {}) {
    return document.LoadImage(nullptr, {}, object, url, parts);
  }

  // Initialised before the constructor body runs, which already creates folders below it. The
  // process number keeps parallel runs apart.
  fs::path root = fs::temp_directory_path() / ("linkedimg-" + std::to_string(::getpid()));
};

TEST_F(LinkedImageTest, PicturesLoadFromTheFolderOnlyAndWrappersAndControlCharactersGo) {
  EXPECT_FALSE(document.LoadImage(nullptr, {}, nullptr, "img/a.png"));
  // The "url(" wrapper, its bracket and the semicolon are stripped before the path is resolved; in
  // the next call the line break and tab vanish, leaving "img/b.png".
  EXPECT_TRUE(Load("url(img/a.png);"));
  EXPECT_EQ(Picture()->data, "PICa");
  EXPECT_TRUE(Load("img/\r\n\tb.png"));
  EXPECT_EQ(Picture()->data, "PICb");
  for (const AnsiString& refused : {AnsiString("../secret.png"), AnsiString((root / "secret.png").string()),
                                    AnsiString("link.png"), AnsiString("img/missing.png"), AnsiString("")})
    EXPECT_FALSE(Load(refused)) << refused;
  EXPECT_EQ(Picture()->data, "PICb");
}

TEST_F(LinkedImageTest, MailPartsAreFoundByNameAndByContentId) {
  std::vector<std::string> asked;
  const TQZEmbeddedPartLookup parts = [&](std::string_view name, std::string& data, AnsiString& extension) {
    asked.emplace_back(name);
    if (name != "logo@mail") return false;
    data = "PICpart";
    extension = "png";
    return true;
  };
  // The lookup is asked with the full address first and then without "cid:". The extension it
  // fills in selects the picture class.
  EXPECT_TRUE(Load("cid:logo@mail", parts));
  EXPECT_EQ(Picture()->data, "PICpart");
  EXPECT_EQ(asked, (std::vector<std::string>{"cid:logo@mail", "logo@mail"}));
}

TEST_F(LinkedImageTest, AnImageHandlerAnswersBeforeAnyFile) {
  int secondCalls = 0;
  document.OnRequestHTTPImage = [&](TQZRTFDataCollection*, TScrivloReaderWriter*, const AnsiString&,
                                    const AnsiString& url, qz::TQZTextObj* target, bool& ok) {
    EXPECT_EQ(target, object);
    ok = url == "http://host/a.png";
  };
  document.OnRequestHTTPImage2 = [&](TQZRTFDataCollection*, TScrivloReaderWriter*, const AnsiString&,
                                     const AnsiString&, qz::TQZTextObj*, bool&) { ++secondCalls; };
  // The first handler's true result ends the search: the second handler is not asked, and no
  // picture is loaded by the document itself. For b.png the first says false, the second leaves
  // the result alone, and the load fails.
  EXPECT_TRUE(Load("http://host/a.png"));
  EXPECT_EQ(secondCalls, 0);
  EXPECT_EQ(Picture(), nullptr);
  EXPECT_FALSE(Load("http://host/b.png"));  // nothing downloads
  EXPECT_EQ(secondCalls, 1);
}

}  // namespace
}  // namespace qz::doc::testing
