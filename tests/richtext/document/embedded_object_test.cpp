// Embedded objects: saved objects with header and property stream, raw data, OLE records, the
// factory's failed names, natural size and scaling, and bitmap rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/core/exception.h"
#include "platform/core/memory_stream.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/picture.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/environment.h"
#include "richtext/document/rotate_bitmap.h"
#include "richtext/model/text_routines.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

// An object whose data is the bytes after "BLOB:"; other data is refused.
class BlobObject : public TQZObject {
 public:
  using TQZObject::TQZObject;
  AnsiString ClassName() const override { return "TBlobObject"; }
  AnsiString GetFileExtension() const override { return "blb"; }
  bool LoadFromStream(pw::TStream& stream) override {
    // Takes whatever lies between the current position and the end, so a header that was already
    // read does not end up in the data.
    std::string bytes(static_cast<std::size_t>(stream.Size() - stream.Position()), '\0');
    stream.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Kept before the check, so a test can see which bytes were offered even when they are
    // refused.
    raw = bytes;
    if (bytes.rfind("BLOB:", 0) != 0) return false;
    data = bytes.substr(5);
    return true;
  }
  bool SaveToStream(pw::TStream& stream) override {
    const std::string bytes = "BLOB:" + data;
    stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return true;
  }
  std::string data, raw;
};

// Differs from BlobObject in its class name alone, which is enough for a saved BlobObject not to
// be recognised by its header.
class OtherObject : public BlobObject {
 public:
  using BlobObject::BlobObject;
  AnsiString ClassName() const override { return "TOtherObject"; }
};

template <class T>
class ClassOf : public TQZObjectClass {
 public:
  explicit ClassOf(AnsiString name) : name_(std::move(name)) {}
  AnsiString ClassName() const override { return name_; }
  // The class name doubles as the accepted extension, compared without regard to case.
  bool AcceptsFileExtension(std::string_view e) const override { return SameTextAscii(e, name_); }
  // Hands out a raw pointer; the tests put the objects they receive in a unique_ptr.
  TQZObject* Create(TQZRTFDataCollection* document) const override { return new T(document); }

 private:
  AnsiString name_;
};

class FailingClass : public TQZObjectClass {
 public:
  AnsiString ClassName() const override { return "TBrokenObject"; }
  bool AcceptsFileExtension(std::string_view e) const override { return SameTextAscii(e, "TBrokenObject"); }
  TQZObject* Create(TQZRTFDataCollection*) const override {
    // Counted before the throw, so the test can tell a second attempt from a remembered failure.
    // The counter is mutable because Create is const.
    ++calls;
    throw pw::Exception("cannot make it");
  }
  mutable int calls = 0;
};

std::string Bytes(const pw::TMemoryStream& stream) { return std::string(stream.View()); }

pw::TMemoryStream StreamOf(const std::string& bytes) {
  pw::TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing leaves the position at the end; going back to 0 lets the reader start with the first
  // byte.
  stream.SetPosition(0);
  return stream;
}

void PutU32(std::string& out, std::uint32_t v) {
  // Lowest byte first: 0x501 becomes 01 05 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Builds one record: version, the number 2, name length with its zero byte, name, two free values,
// data length, data. "Paint" with "1234" takes 12 + 6 + 12 + 4 = 34 bytes.
std::string OleRecord(const std::string& className, const std::string& data, std::uint32_t version = 0x501) {
  std::string out;
  PutU32(out, version);
  PutU32(out, 2);
  PutU32(out, static_cast<std::uint32_t>(className.size() + 1));
  out += className;
  out.push_back('\0');
  PutU32(out, 7);
  PutU32(out, 9);
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  out += data;
  return out;
}

class EmbeddedObjectTest : public DocumentTest {
 protected:
  EmbeddedObjectTest() : environment(nullptr) {
    environment.RegisterObjectClasses({&blobClass, &otherClass, &failing});
    props.SetEnviroment(&environment);
    // Failed names outlive a single fixture, so they are dropped before and after each test;
    // otherwise a class that failed in one test would give null in the next without being tried.
    QZForgetFailedObjectNames();
  }
  ~EmbeddedObjectTest() override { QZForgetFailedObjectNames(); }

  TScrivloBasicEnviroment environment;
  ClassOf<BlobObject> blobClass{"TBlobObject"};
  ClassOf<OtherObject> otherClass{"TOtherObject"};
  FailingClass failing;
};

TEST_F(EmbeddedObjectTest, ASavedObjectStartsWithItsHeaderAndReloadsIntoItsClass) {
  BlobObject saved(&document);
  saved.data = "pixels";
  saved.ObjName = "logo";
  // The numbers need different widths: 300 does not fit in a byte, 70000 does not fit in 16 bits,
  // and the width is negative.
  saved.ObjTag = 300;
  saved.WidthTW = -2;
  saved.HeightTW = 70000;
  saved.Extra = std::string(300, 'x');  // longer than a short string
  saved.UsePageWidth = true;
  saved.WriteRTFMode = TQZObjectWriteRTFMode::wobBoth;
  pw::TMemoryStream stream;
  saved.SaveWithHeader(stream, false);
  const std::string bytes = Bytes(stream);
  // 3601, length 12, "TBlobObject" and its zero byte, then the property stream.
  ASSERT_GE(bytes.size(), 20u);
  // Two little-endian words: 0x0E11 is 3601 and 0x000C is 12, the eleven letters of the class name
  // and the zero byte.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x11\x0E\x0C\x00", 4));
  EXPECT_EQ(bytes.substr(4, 12), std::string("TBlobObject\0", 12));
  EXPECT_EQ(bytes.substr(16, 4), "TPF0");
  // The extension with its zero byte, then the data.
  EXPECT_EQ(bytes.substr(bytes.size() - 15), std::string("blb\0BLOB:pixels", 15));

  BlobObject loaded(&document);
  stream.SetPosition(0);
  EXPECT_TRUE(loaded.LoadWithHeader(stream, false));
  EXPECT_EQ(loaded.data, "pixels");
  EXPECT_EQ(loaded.FileExtension, "blb");
  EXPECT_EQ(loaded.ObjName, "logo");
  EXPECT_EQ(loaded.ObjTag, 300);
  EXPECT_EQ(loaded.WidthTW, -2);
  EXPECT_EQ(loaded.HeightTW, 70000);
  EXPECT_EQ(loaded.Extra, saved.Extra);
  EXPECT_TRUE(loaded.UsePageWidth);
  EXPECT_EQ(loaded.WriteRTFMode, TQZObjectWriteRTFMode::wobBoth);
  EXPECT_TRUE(loaded.LoadDone);
}

TEST_F(EmbeddedObjectTest, AnotherClassReadsTheWholeSavedObjectAsRawData) {
  BlobObject saved(&document);
  saved.data = "abc";
  pw::TMemoryStream stream;
  saved.SaveWithHeader(stream, false);
  OtherObject other(&document);
  stream.SetPosition(0);
  EXPECT_FALSE(other.LoadWithHeader(stream, false));
  // The refused object got the stream from its first byte, so after a name mismatch the loader has
  // to go back over the header it had read.
  EXPECT_EQ(other.raw, Bytes(stream));
  // The saved properties are not applied on this path; the name stays empty.
  EXPECT_EQ(other.ObjName, "");
}

TEST_F(EmbeddedObjectTest, AnObjectUnderAStreamNameCarriesItsDataOnlyWhenEmbeddingIsAsked) {
  BlobObject saved(&document);
  saved.data = "abc";
  saved.StreamName = "outside";
  for (const bool embed : {false, true}) {
    SCOPED_TRACE(embed);
    pw::TMemoryStream stream;
    // When embedding is not asked for, the stream ends in four zero bytes and holds neither
    // extension nor data. With it, the end is the usual "blb", a zero byte and the eight data
    // bytes.
    saved.SaveWithHeader(stream, embed);
    const std::string bytes = Bytes(stream);
    if (embed)
      EXPECT_EQ(bytes.substr(bytes.size() - 12), std::string("blb\0BLOB:abc", 12));
    else
      EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));
  }
}

TEST_F(EmbeddedObjectTest, HeaderNamesAreReadOnlyWithTheMarkerAndAFittingLength) {
  // The length counts the zero byte. 0x63 is 99, 98 letters and the zero, and is accepted, while
  // 100 is refused. A length of 16 with three bytes behind it gives an empty name, not a partial
  // one.
  const struct {
    std::string bytes;
    std::string name;
  } cases[] = {
      {std::string("\x11\x0E\x04\x00" "abc\0", 8), "abc"},
      {std::string("\x12\x0E\x04\x00" "abc\0", 8), ""},                            // other marker
      {std::string("\x11\x0E\x64\x00", 4) + std::string(100, 'n'), ""},            // length 100
      {std::string("\x11\x0E\x63\x00", 4) + std::string(98, 'n') + '\0', std::string(98, 'n')},
      {std::string("\x11\x0E\x10\x00" "abc", 7), ""},                              // truncated
      {std::string("\x11", 1), ""},
  };
  for (const auto& c : cases) {
    pw::TMemoryStream stream = StreamOf(c.bytes);
    EXPECT_EQ(TQZObject::ReadHeaderName(stream), c.name) << c.bytes.size();
  }
}

TEST_F(EmbeddedObjectTest, ThePropertyReaderTakesOnlyKnownPropertiesOfTheirTypeAndSkipsChildren) {
  // The stream is built by hand in the Delphi component format: signature, class name, component
  // name, properties up to a zero byte, then children up to another zero byte.
  std::string bytes = "TPF0";
  const auto shortString = [&](const std::string& s) {
    // The length goes into a single byte, so the helper suits strings of up to 255 characters.
    bytes.push_back(static_cast<char>(s.size()));
    bytes += s;
  };
  shortString("TBlobObject");
  shortString("name1");
  shortString("ObjTag");          // a known property
  // The type byte 3 is followed by 0x2710 in little-endian order, which is 10000.
  bytes += std::string("\x03\x10\x27", 3);  // Int16 10000
  shortString("Owner");           // unknown: skipped
  // An unknown property still has to be read by its type, here a string of three bytes, or the
  // next name would be looked for in the wrong place.
  bytes += std::string("\x06\x03" "abc", 5);
  shortString("WidthTW");         // wrong type: skipped
  bytes += std::string("\x06\x01" "1", 3);
  shortString("ObjName");         // a wide string
  // The type byte, a 32-bit count of 2 characters and two bytes per character make nine bytes.
  bytes += std::string("\x12\x02\x00\x00\x00" "o\0k\0", 9);
  bytes.push_back('\0');
  // A child component with a property: never made, read over.
  shortString("TButton");
  shortString("child");
  shortString("Extra");
  bytes += std::string("\x06\x02" "no", 4);
  // The first zero ends the child's properties, the second its own empty list of children. The
  // zero after it closes the children of the outer object.
  bytes += std::string("\0\0", 2);
  bytes.push_back('\0');
  bytes += "rest";
  pw::TMemoryStream stream = StreamOf(bytes);
  BlobObject object(&document);
  object.LoadComponentData(stream);
  EXPECT_EQ(object.ObjTag, 10000);
  EXPECT_EQ(object.WidthTW, 0);
  EXPECT_EQ(object.ObjName, "ok");
  // The child sets Extra to "no"; an empty value here shows that the child's properties did not
  // leak into the object.
  EXPECT_EQ(object.Extra, "");
  EXPECT_EQ(object.Name, "name1");
  // Reading stops right behind the component, with the four bytes of "rest" left for whoever reads
  // next.
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(bytes.size() - 4));
}

TEST_F(EmbeddedObjectTest, TruncatedOrOversizedPropertyStreamsStopWithoutReadingPastTheEnd) {
  std::string good;
  {
    BlobObject saved(&document);
    // At 400 characters the text is too long for a short string, so the cuts below also fall
    // inside the longer form with its 32-bit length.
    saved.Extra = std::string(400, 'e');
    saved.ObjTag = 5;
    pw::TMemoryStream stream;
    saved.SaveComponentData(stream);
    good = Bytes(stream);
  }
  // Tries each length from empty to one byte short. A cut stream still answers true, and the
  // position may not pass the cut.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    pw::TMemoryStream stream = StreamOf(good.substr(0, cut));
    BlobObject object(&document);
    EXPECT_TRUE(object.LoadComponentData(stream));
    EXPECT_LE(stream.Position(), static_cast<std::int64_t>(cut));
  }
  // A long string that claims 2 GB.
  std::string huge = std::string("TPF0\x01" "T\x00" "\x05" "Extra\x0C\xFF\xFF\xFF\x7F" "ab", 19);
  pw::TMemoryStream stream = StreamOf(huge);
  BlobObject object(&document);
  object.LoadComponentData(stream);
  EXPECT_EQ(object.Extra, "");
}

TEST_F(EmbeddedObjectTest, ReadObjectFromStreamMakesTheNamedClassWithItsValues) {
  BlobObject saved(&document);
  saved.data = "d";
  saved.ObjTag = 9;
  saved.ObjName = "n";
  saved.WidthTW = 100;
  saved.HeightTW = 50;
  pw::TMemoryStream stream;
  saved.SaveWithHeader(stream, false);
  std::int32_t tag = 0, height = 0, width = 0;
  AnsiString name;
  // The stream still stands at its end after the save, so the function has to begin at the start
  // by itself. The size, tag and name come back through the reference arguments.
  std::unique_ptr<TQZObject> loaded(ReadObjectFromStream(&document, stream, tag, height, width, name));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ClassName(), "TBlobObject");
  EXPECT_EQ(static_cast<BlobObject*>(loaded.get())->data, "d");
  EXPECT_EQ(tag, 9);
  EXPECT_EQ(name, "n");
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 50);

  pw::TMemoryStream line;
  TQZObject::WriteHeader(line, "TQZOHorzLine");
  std::unique_ptr<TQZObject> dummy(ReadObjectFromStream(&document, line, tag, height, width, name));
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(dummy->ClassName(), "TQZODummyObject");
  // A horizontal line has no class registered in this fixture; it becomes a dummy object that
  // remembers the name it was read under.
  EXPECT_EQ(dummy->Name, "TQZOHorzLine");

  pw::TMemoryStream raw = StreamOf("no header");
  EXPECT_EQ(ReadObjectFromStream(&document, raw, tag, height, width, name), nullptr);
  pw::TMemoryStream unknown;
  TQZObject::WriteHeader(unknown, "TNoSuchClass");
  EXPECT_EQ(ReadObjectFromStream(&document, unknown, tag, height, width, name), nullptr);
}

TEST_F(EmbeddedObjectTest, AFailingFactoryRaisesOnceAndThenRemembersTheName) {
  EXPECT_THROW(CreateObjectByName(&document, "TBrokenObject"), pw::Exception);
  // The failure is remembered without regard to case. Null comes back and the counter stays at 1,
  // so the factory was not asked again.
  EXPECT_EQ(CreateObjectByName(&document, "tbrokenobject"), nullptr);
  EXPECT_EQ(failing.calls, 1);
  std::unique_ptr<TQZObject> made(CreateObjectByName(&document, "TBlobObject"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->CreatedForClass, "TBlobObject");
  // Reading a saved object of the failed class gives none without raising.
  pw::TMemoryStream stream;
  TQZObject::WriteHeader(stream, "TBrokenObject");
  std::int32_t tag = 0, height = 0, width = 0;
  AnsiString name;
  EXPECT_EQ(ReadObjectFromStream(&document, stream, tag, height, width, name), nullptr);
}

TEST_F(EmbeddedObjectTest, AClassAnswersToItsOwnNameInAnyCase) {
  // Leaves AcceptsFileExtension to the base class, so the base's own matching is what the two
  // lookups below try: any case is accepted, a mere beginning of the name is not.
  class PlainClass : public TQZObjectClass {
   public:
    AnsiString ClassName() const override { return "TPlainObject"; }
    TQZObject* Create(TQZRTFDataCollection* document) const override { return new TQZODummyObject(document); }
  } plain;
  environment.RegisterObjectClasses({&plain});
  std::unique_ptr<TQZObject> made(CreateObjectByName(&document, "tplainOBJECT"));
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(CreateObjectByName(&document, "TPlain"), nullptr);
  // The class object is local to this test while the environment belongs to the fixture and lives
  // longer, so it must be taken out before it goes out of scope.
  environment.UnregisterObjectClasses({&plain});
}

TEST_F(EmbeddedObjectTest, LoadingAFileTakesItsExtensionAndData) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pw_embedded_object_test";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "picture.blb";
  // The temporary file stream is closed at the end of the statement, so the data is on disk before
  // the load.
  std::ofstream(file, std::ios::binary) << "BLOB:xyz";
  BlobObject object(&document);
  EXPECT_TRUE(object.LoadFromFile(file.string()));
  EXPECT_EQ(object.data, "xyz");
  EXPECT_EQ(object.FileExtension, "blb");
  BlobObject missing(&document);
  EXPECT_FALSE(missing.LoadFromFile((folder / "none.png").string()));
  // The extension comes from the file name, so it is set even though there was no file to read.
  EXPECT_EQ(missing.FileExtension, "png");
  EXPECT_EQ(missing.WidthTW, 0);
  std::filesystem::remove_all(folder);
}

TEST_F(EmbeddedObjectTest, OleRecordsAreStoredByClassNameAndATruncatedRecordIsIgnored) {
  // Four records leave two entries: "Empty" has no data and is not stored, and "PAINT" replaces
  // "Paint" because names are compared without case.
  const std::string data = OleRecord("Paint", "1234") + OleRecord("Empty", "") + OleRecord("PAINT", "5678") +
                           OleRecord("Word", "abcdef");
  BlobObject object(&document);
  // The same object reads each cut, from nothing to the full data, so entries left from an earlier
  // read must not pile up.
  for (std::size_t cut = 0; cut <= data.size(); ++cut) {
    pw::TMemoryStream stream = StreamOf(data.substr(0, cut));
    object.ReadOLEData(stream);
    EXPECT_LE(object.OLEDataCount(), 2);
  }
  pw::TMemoryStream stream = StreamOf(data);
  EXPECT_TRUE(object.ReadOLEData(stream));
  ASSERT_EQ(object.OLEDataCount(), 2);
  TQZObjectDataStream* paint = object.OLEData("paint");
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(std::string(paint->View()), "5678");
  EXPECT_EQ(paint->HeaderValues[0], 7u);
  // The first header value is the 7 written by OleRecord; the third is the data length, 4 for
  // "5678".
  EXPECT_EQ(paint->HeaderValues[2], 4u);
  // The last record lacks a byte: it is not read.
  pw::TMemoryStream cut = StreamOf(data.substr(0, data.size() - 1));
  // The answer is still true because whole records came before the cut one.
  EXPECT_TRUE(object.ReadOLEData(cut));
  EXPECT_EQ(object.OLEData("Word"), nullptr);
  // A wrong version stops the reading; a length near 4 GB is no record.
  std::string huge = OleRecord("Big", "x");
  // The record ends in a four-byte length and the single data byte "x", so the length starts five
  // bytes from the end.
  huge.replace(huge.size() - 5, 4, std::string("\xFF\xFF\xFF\xFF", 4));
  for (const std::string& bad : {OleRecord("Paint", "12", 0x502), huge}) {
    pw::TMemoryStream s = StreamOf(bad);
    EXPECT_FALSE(object.ReadOLEData(s));
    // The object still held "Paint" from the reads above; a read that finds no record leaves it
    // empty.
    EXPECT_EQ(object.OLEDataCount(), 0);
  }
}

TEST_F(EmbeddedObjectTest, NaturalSizeShrinksToTheTextAreaAndScaleToFitKeepsTheRatio) {
  TTextHeader& page = document.PageHeader();
  const std::int32_t textWidth = page.GetPageWidth() - page.GetLeftMargin() - page.GetRightMargin();
  const std::int32_t textHeight = page.GetPageHeight() - page.GetTopMargin() - page.GetBottomMargin();
  const int ppi = QZGlobals().ScreenResolution;
  BlobObject object(&document);
  EXPECT_EQ(object.GetNaturalWidth(), 0);
  // Five text widths wide, under two text heights high: both sides by 0.2.
  const int pixelsWide = textWidth * 5 * ppi / 1440;
  // One and a half text heights would need a factor of about 0.67 and five widths need 0.2. The
  // smaller one is used for both sides, which keeps the ratio.
  const int pixelsHigh = textHeight * 3 / 2 * ppi / 1440;
  object.GetPicture().NewBitmap(pixelsWide, pixelsHigh);
  const double naturalW = pixelsWide * 1440.0 / ppi, naturalH = pixelsHigh * 1440.0 / ppi;
  // The tolerance of 2 covers the rounding between pixels and twips.
  EXPECT_NEAR(object.GetNaturalWidth(), naturalW * 0.2, 2);
  EXPECT_NEAR(object.GetNaturalHeight(), naturalH * 0.2, 2);

  object.WidthTW = 400;
  object.HeightTW = 200;
  object.ScaleToFit(800, 800, false);  // a larger box enlarges
  // The box allows a factor of 2 across and 4 down; the smaller gives 800 x 400.
  EXPECT_EQ(object.WidthTW, 800);
  EXPECT_EQ(object.HeightTW, 400);
  // A height of 0 sets no limit, so the width alone decides: 800 to 100 is one eighth, and 400
  // becomes 50.
  object.ScaleToFit(100, 0, false);
  EXPECT_EQ(object.WidthTW, 100);
  EXPECT_EQ(object.HeightTW, 50);
  // Without a graphic the natural size is 0 x 0: the sizes stay instead of dividing by zero.
  BlobObject empty(&document);
  empty.WidthTW = 30;
  empty.HeightTW = 40;
  empty.ScaleToFit(500, 500, true);
  EXPECT_EQ(empty.WidthTW, 30);
  EXPECT_EQ(empty.HeightTW, 40);
}

TEST_F(EmbeddedObjectTest, AutomaticNamesSkipNamesOfBlocks) {
  document.AddBlock(qzIsHeader, qzraOnAllPages, "_AUTO_1");
  BlobObject object(&document);
  object.MakeAutoName();
  EXPECT_EQ(object.ObjName, "_AUTO_2");
  // The second call goes on to the next number even though _AUTO_2 belongs to this very object.
  object.MakeAutoName();
  EXPECT_EQ(object.ObjName, "_AUTO_3");
}

TEST_F(EmbeddedObjectTest, ACloneIsOfTheSameClassWithTheSamePropertiesAndData) {
  BlobObject source(&document);
  source.data = "payload";
  source.ObjName = "n";
  source.HeightTW = 77;
  TQZRTFDataCollection other;
  // Sharing the property store also gives the second document the environment in which the classes
  // are registered.
  other.SetRTFProps(&props);
  std::unique_ptr<TQZObject> copy(source.Clone(&other));
  ASSERT_NE(copy, nullptr);
  // The cast succeeds only for the real class, which the class name alone would not prove.
  auto* blob = dynamic_cast<BlobObject*>(copy.get());
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->Document, &other);
  EXPECT_EQ(blob->data, "payload");
  EXPECT_EQ(blob->ObjName, "n");
  EXPECT_EQ(blob->HeightTW, 77);
}

TEST(ArrangeObjectTest, PlacesAlignsFitsStretchesAndTiles) {
  const pw::TRect box{10, 20, 110, 70};  // 100 x 50
  // Each case places a 20 x 10 object. For right and bottom the corner is 110 - 20 = 90 and 70 -
  // 10 = 60; centring across gives 10 + (100 - 20) / 2 = 50.
  const struct {
    int arrangement;
    pw::TRect expected;
  } cases[] = {
      {0x00, {10, 20, 30, 30}},    // 20 x 10 at the top left
      {0x20, {90, 60, 110, 70}},   // right and bottom
      {0x10, {50, 20, 70, 30}},    // centred across
      {0x90, {50, 40, 70, 50}},    // centred both ways
      {0xA0, {90, 40, 110, 50}},   // right, centred down
      {0x04, {10, 20, 110, 30}},   // the box's width
      {0x0C, {10, 20, 110, 70}},   // stretched
      {0x02, {10, 20, 110, 70}},   // fitted: 2:1 fills the 2:1 box
  };
  for (const auto& c : cases) {
    const std::vector<pw::TRect> rects = QZArrangeObject(box, 20, 10, c.arrangement);
    ASSERT_EQ(rects.size(), 1u) << c.arrangement;
    EXPECT_EQ(rects[0].Left, c.expected.Left) << c.arrangement;
    EXPECT_EQ(rects[0].Top, c.expected.Top) << c.arrangement;
    EXPECT_EQ(rects[0].Right, c.expected.Right) << c.arrangement;
    EXPECT_EQ(rects[0].Bottom, c.expected.Bottom) << c.arrangement;
  }
  // Tiles start at multiples of their size and run past the right and bottom.
  const std::vector<pw::TRect> tiles = QZArrangeObject({5, 5, 25, 15}, 10, 10, 0x1);
  // Columns start at 0, 10 and 20 and rows at 0 and 10, which makes six tiles for a 20 x 10 box.
  ASSERT_EQ(tiles.size(), 6u);
  EXPECT_EQ(tiles.front().Left, 0);
  EXPECT_EQ(tiles.front().Top, 0);
  EXPECT_EQ(tiles.back().Right, 30);
  EXPECT_EQ(tiles.back().Bottom, 20);
  // A size of zero could never fill the box, so tiling must answer with no rectangles.
  EXPECT_TRUE(QZArrangeObject(box, 0, 0, 0x1).empty());
}

TEST_F(EmbeddedObjectTest, PaintArrangedPaintsThePictureOnlyInsideItsRectangle) {
  BlobObject object(&document);
  pw::TBitmap& picture = object.GetPicture().NewBitmap(4, 4);
  picture.Canvas().Brush().SetColor(0x0000FF);
  picture.Canvas().FillRect(pw::TRect{0, 0, 4, 4});
  // Sizes are in twips, 1440 to the inch: 4 pixels at 96 per inch are 60.
  object.WidthTW = 4 * 1440 / 96;
  object.HeightTW = 4 * 1440 / 96;
  pw::TBitmap target(20, 20);
  target.Canvas().Brush().SetColor(0xFFFFFF);
  target.Canvas().FillRect(pw::TRect{0, 0, 20, 20});
  // The object of 4 x 4 pixels ends at the corner (12, 12) and so covers 8 to 11 in both
  // directions; pixel 3 keeps its white.
  object.PaintArranged(&target.Canvas(), pw::TRect{2, 2, 12, 12}, 96, 96, 0, 0x20);
  EXPECT_EQ(object.CanvasXResolution, 96);
  EXPECT_EQ(target.Pixel(10, 10), pw::TColor(0x0000FF));  // bottom right of the box
  EXPECT_EQ(target.Pixel(3, 3), pw::TColor(0xFFFFFF));
  EXPECT_EQ(target.Pixel(13, 13), pw::TColor(0xFFFFFF));  // outside the box
  // Tiled over the box and clipped to it.
  object.PaintArranged(&target.Canvas(), pw::TRect{2, 2, 12, 12}, 96, 96, 0, 0x1);
  EXPECT_EQ(target.Pixel(2, 2), pw::TColor(0x0000FF));
  // Right and bottom edges are exclusive, so 12 is the first pixel outside the box.
  EXPECT_EQ(target.Pixel(12, 12), pw::TColor(0xFFFFFF));
}

TEST_F(EmbeddedObjectTest, RotationIsKeptInOneTurnAndRepaints) {
  BlobObject object(&document);
  // Whole turns are added or removed until the angle lies from 0 to 359: -90 + 360 = 270 and 450 -
  // 360 = 90.
  const struct {
    int set, kept;
  } cases[] = {{-90, 270}, {720, 0}, {450, 90}, {359, 359}, {-360, 0}};
  for (const auto& c : cases) {
    object.SetRotation(c.set);
    EXPECT_EQ(object.Rotation, c.kept) << c.set;
  }
  engine.Notes.clear();
  // The loop ended with an angle of 0, and 360 comes down to the same value.
  object.SetRotation(360);  // unchanged: no repaint
  EXPECT_TRUE(engine.Notes.empty());
  object.SetRotation(180);
  EXPECT_THAT(engine.Codes(), ::testing::ElementsAre(1000));
}

TEST_F(EmbeddedObjectTest, APaintAtDeviceResolutionTurnsTheObjectIntoItsRectangle) {
  BlobObject object(&document);
  // The two halves get different colours so that the direction of the turn can be read from single
  // pixels.
  pw::TBitmap& picture = object.GetPicture().NewBitmap(8, 4);
  picture.Canvas().Brush().SetColor(0x0000FF);
  picture.Canvas().FillRect(pw::TRect{0, 0, 4, 4});
  picture.Canvas().Brush().SetColor(0xFF0000);
  picture.Canvas().FillRect(pw::TRect{4, 0, 8, 4});
  object.PaintOptions = 1;
  object.SetRotation(90);
  // Turned by a quarter, the 8 x 4 picture is twice as high as it is wide, which matches this 40 x
  // 80 target.
  pw::TBitmap target(40, 80);
  const int ppi = QZGlobals().ScreenResolution;
  object.PaintClipped(&target.Canvas(), pw::TRect{0, 0, 40, 80}, nullptr, ppi, ppi, 1);
  // Turned clockwise: the left half of the picture lies on top.
  EXPECT_EQ(target.Pixel(20, 10), pw::TColor(0x0000FF));
  EXPECT_EQ(target.Pixel(20, 70), pw::TColor(0xFF0000));
  // Without the device flag the picture is stretched unturned.
  pw::TBitmap plain(40, 80);
  object.PaintClipped(&plain.Canvas(), pw::TRect{0, 0, 40, 80}, nullptr, ppi, ppi, 0);
  EXPECT_EQ(plain.Pixel(5, 70), pw::TColor(0x0000FF));
  EXPECT_EQ(plain.Pixel(35, 10), pw::TColor(0xFF0000));
  // No graphic: nothing to scale, nothing painted, no division by zero.
  BlobObject empty(&document);
  empty.PaintOptions = 1;
  empty.SetRotation(90);
  // No expectation follows; the call only has to return.
  empty.PaintClipped(&plain.Canvas(), pw::TRect{0, 0, 40, 80}, nullptr, ppi, ppi, 1);
}

TEST_F(EmbeddedObjectTest, ResettingPictureDataKeepsRoomForTheLargestData) {
  TQZReadPictData pict(&props);
  const std::string big(150000, 'x');
  pict.Data.WriteBuffer(big.data(), static_cast<std::int32_t>(big.size()));
  pict.ExtraData = std::make_unique<pw::TMemoryStream>();
  pict.BitsPerPixel = 24;
  pict.ScaleX = 50;
  pict.ResetPict();
  EXPECT_EQ(pict.Data.DataSize(), 0);
  // The data is emptied but its buffer stays, so the next picture can be read without growing it
  // again.
  EXPECT_EQ(pict.Capacity(), 150000);
  EXPECT_EQ(pict.ExtraData, nullptr);
  // The reset goes back to starting values and not to zero throughout: bits per pixel and planes
  // become 1, the scale becomes 0.
  EXPECT_EQ(pict.BitsPerPixel, 1);
  EXPECT_EQ(pict.Planes, 1);
  EXPECT_EQ(pict.ScaleX, 0);
}

TEST(BlendColorsTest, FollowsTheRoundingFormula) {
  // The weight t belongs to b. With t = 255 the formula alone would turn 255 into (255*255+128)
  // div 256 = 254, so the second row demands that full weight gives b unchanged.
  const struct {
    std::uint32_t a, b;
    int t;
    std::uint32_t expected;
  } cases[] = {
      {0x00102030, 0x00FFFFFF, 0, 0x00102030},
      {0x00102030, 0x00FFFFFF, 255, 0x00FFFFFF},
      {0xFF102030, 0x00102030, 100, 0x00102030},  // equal colours: a's colour
      {0x00000000, 0x00FFFFFF, 128, 0x00808080},  // 0 + (255*128+128) div 256 = 128
      {0x000000FF, 0x00000000, 64, 0x000000BE},   // (255*191+128) div 256 = 190
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QZBlendColors(c.a, c.b, c.t), c.expected) << std::hex << c.a << " " << c.b << " " << c.t;
  }
  // Channels blend independently; the fourth byte is 0.
  EXPECT_EQ(QZBlendColors(0xAA0000FF, 0x0000FF00, 128),
            ((((0u * 127 + 128) >> 8) + ((255u * 128 + 128) >> 8)) << 8) |
                (((255u * 127 + 128) >> 8) + ((0u * 128 + 128) >> 8)));
}

// Gives each pixel its own value from row and column: (2, 1) is 0x10 * 2 + 3 = 0x23. The values
// stay distinct for widths up to 15, so a misplaced pixel shows.
TQZPixelImage Numbered(int width, int height) {
  TQZPixelImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.At(x, y) = static_cast<std::uint32_t>(0x10 * (y + 1) + x + 1);
  return image;
}

TEST(RotateBitmapTest, QuarterTurnsMovePixelsExactly) {
  const TQZPixelImage source = Numbered(3, 2);
  const struct {
    double angle;
    int width, height;
    // Where destination (x, y) comes from in the source.
    std::function<std::pair<int, int>(int, int)> from;
  } cases[] = {
      {0, 3, 2, [](int x, int y) { return std::pair{x, y}; }},
      {90, 2, 3, [](int x, int y) { return std::pair{y, 1 - x}; }},   // clockwise
      {180, 3, 2, [](int x, int y) { return std::pair{2 - x, 1 - y}; }},
      {270, 2, 3, [](int x, int y) { return std::pair{2 - y, x}; }},
      {-90, 2, 3, [](int x, int y) { return std::pair{2 - y, x}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    TQZPixelImage destination;
    // Mode 1 sizes the destination to the turned picture, which is why it can start out empty.
    QZRotateBitmap(source, destination, 0xFFFFFF, 1, 1.0, c.angle);
    ASSERT_EQ(destination.Width, c.width);
    ASSERT_EQ(destination.Height, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const auto [sx, sy] = c.from(x, y);
        // Equality is exact, so a quarter turn may not blend neighbours. At 90 degrees the top
        // left pixel comes from source (0, 1), the lower left corner, with the value 0x21.
        EXPECT_EQ(destination.At(x, y), source.At(sx, sy)) << x << "," << y;
      }
  }
}

TEST(RotateBitmapTest, SizesByModeAndBackgroundOutsideTheSource) {
  const TQZPixelImage source = Numbered(4, 3);
  TQZPixelImage square;
  // Mode 2 makes a square with the side scale times diagonal, large enough at any angle. The
  // diagonal of 4 x 3 is 5.
  QZRotateBitmap(source, square, 0x123456, 2, 2.0, 30);
  EXPECT_EQ(square.Width, 10);  // 2 x diagonal 5
  EXPECT_EQ(square.Height, 10);
  EXPECT_EQ(square.At(0, 0), 0x123456u);
  TQZPixelImage kept(6, 5, 7);
  // Mode 0 keeps the 6 x 5 destination and centres the source in it, which leaves a border of one
  // pixel on each side.
  QZRotateBitmap(source, kept, 0x00ABCDEF, 0, 1.0, 0);
  EXPECT_EQ(kept.Width, 6);
  EXPECT_EQ(kept.At(0, 0), 0x00ABCDEFu);  // the border row lies outside the 4 x 3 source
  EXPECT_EQ(kept.At(1, 1), source.At(0, 0));
  TQZPixelImage scaled;
  QZRotateBitmap(source, scaled, 0, 1, 2.0, 0);
  EXPECT_EQ(scaled.Width, 8);
  EXPECT_EQ(scaled.Height, 6);
  // A zero scale fills a kept destination with the background (the transparent colour here).
  TQZPixelImage transparent = source;
  transparent.TransparentColor = 0x00FF00FF;
  TQZPixelImage filled(2, 2, 1);
  // The special background value is replaced by the transparent colour of the source, and with a
  // scale of 0 that colour fills the destination.
  QZRotateBitmap(transparent, filled, kQZUseTransparentColor, 0, 0.0, 45);
  for (std::uint32_t pixel : filled.Pixels) EXPECT_EQ(pixel, 0x00FF00FFu);
  // Scales too small for the fixed-point mapping and angles that are no number map nothing.
  for (const auto& [scale, angle] : {std::pair{1e-9, 30.0}, std::pair{1.0, std::nan("")}}) {
    TQZPixelImage kept2(3, 3, 1);
    QZRotateBitmap(source, kept2, 0x42, 0, scale, angle);
    // The pixels started as 1, so 0x42 shows that the background was really written and the
    // picture was not just left alone.
    for (std::uint32_t pixel : kept2.Pixels) EXPECT_EQ(pixel, 0x42u);
  }
}

TEST(RotateBitmapTest, HalfwayPointsBlendTheirNeighbours) {
  TQZPixelImage source(2, 1);
  source.At(0, 0) = 0x000000;
  source.At(1, 0) = 0xFFFFFF;
  TQZPixelImage destination(4, 1);
  // Scale 2: destination pixel 1 maps to source x 0.25.
  QZRotateBitmap(source, destination, 0, 0, 2.0, 0);
  // Pixel centres are mapped: (1 + 0.5) / 2 - 0.5 = 0.25, and a quarter of 256 is the weight 64.
  // Pixel 2 lands on 0.75, which gives 192.
  EXPECT_EQ(destination.At(1, 0), QZBlendColors(0x000000, 0xFFFFFF, 64));
  EXPECT_EQ(destination.At(2, 0), QZBlendColors(0x000000, 0xFFFFFF, 192));
}

}  // namespace
}  // namespace qz::doc::testing
