// The parts of the native markup that describe the document around the text: page formats and
// sections, variables, numbering styles, merge fields, band parameters and embedded objects.
// Each is written, read into a second document and written again, which must give the same
// bytes; where the format fixes the bytes they are compared exactly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/environment.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/native_markup_reader.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/band_params.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_routines.h"
#include "tests/richtext/formatting/format_fixture.h"

namespace qz::fmt::testing {
namespace {

// Each file the writer produces in these tests starts with this line, and its CRLF counts as part
// of it. The font test uses its length as the offset where the first element must stand. The
// reader does not insist on it: several tests pass markup that begins directly with an element.
constexpr const char* kMagic = "<!Scrivlo_Format V=610/>\r\n";

// An embedded object whose data is the bytes after "BLOB:".
class BlobObject : public qz::doc::TQZObject {
 public:
  using TQZObject::TQZObject;
  // The same text appears as the type attribute in the markup and is one of the two names
  // BlobClass accepts, which is how a saved object finds its class again. Change all of them
  // together.
  AnsiString ClassName() const override { return "TBlobObject"; }
  // An object kept under a file name has no data of its own, so no extension either.
  AnsiString GetFileExtension() const override { return data.empty() ? AnsiString() : AnsiString("blb"); }
  // Takes everything from the current position to the end, since no length is stored. The rfind
  // with position 0 is a prefix test: without the marker the call returns false and leaves data as
  // it was. An empty stream fails the same way.
  bool LoadFromStream(pw::TStream& stream) override {
    std::string bytes(static_cast<std::size_t>(stream.Size() - stream.Position()), '\0');
    stream.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (bytes.rfind("BLOB:", 0) != 0) return false;
    data = bytes.substr(5);
    return true;
  }
  // The marker goes in front so that LoadFromStream can tell saved data from other bytes. Nothing
  // marks the end, so bytes that follow in the stream become part of data on loading.
  bool SaveToStream(pw::TStream& stream) override {
    const std::string bytes = "BLOB:" + data;
    stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return true;
  }
  // The content without its marker. Empty stands for an object that has no data of its own, and
  // GetFileExtension depends on that.
  std::string data;
};

class BlobClass : public qz::doc::TQZObjectClass {
 public:
  AnsiString ClassName() const override { return "TBlobObject"; }
  // Answers to the file extension as well as to the class name, ignoring ASCII case, so one class
  // serves both linked files and objects stored in the markup.
  bool AcceptsFileExtension(std::string_view e) const override {
    return qz::SameTextAscii(e, "blb") || qz::SameTextAscii(e, "TBlobObject");
  }
  // Hands out a new object and keeps no reference to it.
  qz::doc::TQZObject* Create(qz::doc::TQZRTFDataCollection* document) const override {
    return new BlobObject(document);
  }
};

// Band parameters with a fixed text, which lets a test see whether the writer asks the attachment
// for its text.
class FixedBand : public qz::TQZBandParams {
 public:
  explicit FixedBand(AnsiString text) : text_(std::move(text)) {}
  AnsiString GetParamText() const override { return text_; }
  TQZParAttachment* Clone() const override { return new FixedBand(text_); }

 private:
  AnsiString text_;
};

// A second document on a store of its own, which the markup is read into.
struct OtherDocument {
  // The document is tied to its store before anything is read, because numbering styles live in
  // the store and not in the document. Objects need an environment on top, which a test sets on
  // props itself.
  OtherDocument() { document.SetRTFProps(&props); }
  // Declared before the document so that it is destroyed after it; the document holds a pointer to
  // it.
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
};

class NativeMarkupDocumentTest : public FormatTest {
 protected:
  // Both stores get the same environment, so a BlobObject written from one document can be created
  // in the other. The failed object names are not tied to a document, so they are cleared here and
  // again in the destructor to keep one test from influencing the next.
  NativeMarkupDocumentTest() : environment(nullptr) {
    environment.RegisterObjectClasses({&blobClass});
    props.SetEnviroment(&environment);
    other.props.SetEnviroment(&environment);
    qz::doc::QZForgetFailedObjectNames();
  }
  ~NativeMarkupDocumentTest() override { qz::doc::QZForgetFailedObjectNames(); }

  // The options are the text form and saveFlags the bit form of the writer's settings. A failed
  // write is recorded as a test failure, yet the bytes produced so far are still returned for
  // comparison.
  static std::string Write(qz::doc::TQZRTFDataCollection& doc, qz::doc::TQZRTFDataBlock* block,
                           const char* options, std::uint32_t saveFlags = 0) {
    TSCRIVLOWriter writer(&doc);
    writer.SetOptions(options);
    writer.OptionSet = saveFlags;
    pw::TMemoryStream out;
    EXPECT_TRUE(writer.WriteToStream(out, block, nullptr));
    return std::string(out.View());
  }
  // Parses the bytes into doc and returns the block the reader delivers. Load restrictions are set
  // only when a flag is given, so a plain call runs with the reader's own defaults.
  static qz::doc::TQZRTFDataBlock* Read(qz::doc::TQZRTFDataCollection& doc, const std::string& bytes,
                                        const char* options = "SCRIVLO",
                                        std::uint32_t loadFlags = 0) {
    TSCRIVLOReader reader(&doc);
    reader.SetOptions(options);
    if (loadFlags != 0) reader.SetLoadRestrictions(loadFlags);
    pw::TMemoryStream in;
    // Empty input skips the write and leaves an empty stream, which the truncation test passes in
    // for its length of zero.
    if (!bytes.empty()) in.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Writing leaves the position at the end, where the parser would find nothing to read.
    in.SetPosition(0);
    return reader.Parse(in);
  }
  // Written here, read into the other document and written there again.
  std::string RoundTrip(const char* options, qz::doc::TQZRTFDataBlock** read = nullptr) {
    // The first writing is the reference and the second must equal it byte for byte, so anything
    // lost or reordered on reading shows up. EXPECT is used because the ASSERT macros return
    // without a value and cannot stand in a function that returns a string.
    const std::string first = Write(document, body, options);
    qz::doc::TQZRTFDataBlock* block = Read(other.document, first);
    if (read != nullptr) *read = block;
    EXPECT_EQ(Write(other.document, block, options), first);
    return first;
  }
  // Appends an object character to the paragraph. The type is set before the object goes in, and
  // the embedded content is attached only afterwards; with null the object stays without content.
  qz::doc::TQZTextObj* AddObject(TParagraph* par, std::uint8_t type, qz::TQZObject* embedded) {
    auto* object = new qz::doc::TQZTextObj();
    object->SetObjType(type);
    par->InsertObject(par->CharCount, object, 1, 0);
    if (embedded != nullptr) object->SetObjRef(embedded);
    return object;
  }

  qz::doc::TScrivloBasicEnviroment environment;
  BlobClass blobClass;
  // Declared last so that it is destroyed first, while the environment its store points to still
  // exists.
  OtherDocument other;
};

TEST_F(NativeMarkupDocumentTest, PageFormatAndSectionsRoundTrip) {
  document.PageHeader().SetLeftMargin(1000);
  qz::TQZRTFSectionProps* section = document.AddSectionProps();
  // Selects which properties the section overrides. The written format then starts with the
  // orientation and ends with the page number reset, which is what the checks below look for.
  section->SetSelect(qz::qzsgPageSize | qz::qzsgResetPageNumber);
  section->SetLandscape(true);
  Top(body, u"a");
  TParagraph* second = Top(body, u"b");
  // A section start has two parts: the state marks that a section begins at this paragraph, and
  // SectionID names the properties that apply from there.
  second->IncludeState(qz::parstate::NewSection);
  second->SectionID = section->SectionId;

  const char* options = "SCRIVLO-nodefaultfont,-nostyles,-nonumstyles,";
  qz::doc::TQZRTFDataBlock* read = nullptr;
  const std::string file = RoundTrip(options, &read);
  // The expected element is built from the header's own text, so the comparison fixes its place
  // and framing without repeating each property. The margin is checked separately to show that
  // this text is not empty of it.
  const std::string global = "<GlobalPageFormat qzcss=\"" + document.PageHeader().GetSectionText() + "\"/>";
  EXPECT_EQ(file.rfind(kMagic + global + "\r\n<SectionPageFormat id=1 qzcss=\"landscape:1;", 0), 0u)
      << file;
  EXPECT_NE(global.find("margl:1000;"), std::string::npos) << global;
  EXPECT_NE(file.find("resetpagnum:1;\"/>"), std::string::npos) << file;
  EXPECT_NE(file.find("<div section=1>"), std::string::npos) << file;

  EXPECT_EQ(other.document.PageHeader().GetLeftMargin(), 1000);
  ASSERT_EQ(other.document.SectionPropsCount(), 1);
  // The section is fetched by index and not by id, since the other document gives out its own ids.
  EXPECT_TRUE(other.document.GetSectionPropsByIndex(0)->GetLandscape());
  ASSERT_NE(read->FirstPar->NextSibling, nullptr);
  EXPECT_TRUE(read->FirstPar->NextSibling->HasState(qz::parstate::NewSection));

  // Page information is left out on request, by option or by save flag 18.
  for (const auto& [opts, flags] : std::vector<std::pair<const char*, std::uint32_t>>{
           {"SCRIVLO-nodefaultfont,-nopageinfo,", 0}, {"SCRIVLO-nodefaultfont,", 1u << 18}}) {
    const std::string out = Write(document, body, opts, flags);
    EXPECT_EQ(out.find("PageFormat"), std::string::npos) << out;
  }
  // Leaving out section data is narrower than leaving out page information: the global format
  // stays and only the section formats go.
  const std::string noSections = Write(document, body, "SCRIVLO-nodefaultfont,-nosectiondata,");
  EXPECT_NE(noSections.find("<GlobalPageFormat"), std::string::npos);
  EXPECT_EQ(noSections.find("<SectionPageFormat"), std::string::npos);
}

TEST_F(NativeMarkupDocumentTest, PageFormatsAreIgnoredWhenTheLoadSaysSo) {
  // The same markup is read under two restrictions and then without any. The last reading proves
  // that the elements do take effect, so the earlier checks cannot pass merely because the markup
  // is malformed.
  const std::string file = std::string(kMagic) +
                           "<GlobalPageFormat qzcss=\"margl:999;\"/>"
                           "<SectionPageFormat id=4 qzcss=\"paperw:5000;\"/><div section=4>x</div>";
  // The option text and load flag bit 1 must have the same effect. Each pass gets a fresh document
  // so that nothing carries over.
  for (const auto& [options, flags] : std::vector<std::pair<const char*, std::uint32_t>>{
           {"SCRIVLO-nopageinfo,", 0}, {"SCRIVLO", 1u << 1}}) {
    OtherDocument fresh;
    qz::doc::TQZRTFDataBlock* block = Read(fresh.document, file, options, flags);
    EXPECT_NE(fresh.document.PageHeader().GetLeftMargin(), 999);
    EXPECT_EQ(fresh.document.SectionPropsCount(), 0);
    // The paragraph still names section 4, but no format with that id was taken in, so it must not
    // start a section.
    EXPECT_FALSE(block->FirstPar->HasState(qz::parstate::NewSection));
  }
  qz::doc::TQZRTFDataBlock* block = Read(other.document, file);
  EXPECT_EQ(other.document.PageHeader().GetLeftMargin(), 999);
  ASSERT_EQ(other.document.SectionPropsCount(), 1);
  EXPECT_TRUE(block->FirstPar->HasState(qz::parstate::NewSection));
  // The file's id 4 is only a key within the file. The paragraph must carry the id the document
  // gave the new section, whatever its number.
  EXPECT_EQ(block->FirstPar->SectionID, other.document.GetSectionPropsByIndex(0)->SectionId);
}

TEST_F(NativeMarkupDocumentTest, NewSectionStartsTheNextParagraph) {
  qz::doc::TQZRTFDataBlock* block =
      Read(other.document, "<div>a</div><newsection/><div>b</div><newsection pagebreak=0/><div>c</div>");
  TParagraph* a = block->FirstPar;
  ASSERT_NE(a, nullptr);
  TParagraph* b = a->NextSibling;
  ASSERT_NE(b, nullptr);
  TParagraph* c = b->NextSibling;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->NextSibling, nullptr);  // the placeholders gave way
  EXPECT_EQ(Text(b), u"b");
  // The element itself leaves no paragraph behind: its section start moves to the div that
  // follows. Without a pagebreak attribute a page break comes with it, and pagebreak=0 gives the
  // section start alone.
  EXPECT_TRUE(b->HasState(qz::parstate::NewSection));
  EXPECT_TRUE(b->HasState(qz::parstate::PageBreak));
  EXPECT_TRUE(c->HasState(qz::parstate::NewSection));
  EXPECT_FALSE(c->HasState(qz::parstate::PageBreak));
  // Each element makes a section of its own, so two elements give two sections, and paragraph a
  // belongs to neither.
  EXPECT_NE(b->SectionID, c->SectionID);
  EXPECT_EQ(other.document.SectionPropsCount(), 2);
}

TEST_F(NativeMarkupDocumentTest, VariablesAreWrittenExactlyAndTextVariablesReadBack) {
  qz::TQZRTFExtraDataCollection& variables = *document.Variables;
  // The percent sign and the quotes are characters the writer must escape in an attribute; they
  // come out as &#37; and &#34; below.
  variables.SetText("Title", "50% \"off\"");
  qz::TQZRTFExtraDataItem* blob = variables.GetDataItem("Blob");
  // Four bytes make one whole Base64 group and one of a single byte. The three zeros give AAAA;
  // the byte 1 followed by zero bits splits into the values 0, 16, 0, 0, which gives AQAA. No fill
  // characters are written.
  blob->GetData() = {0, 0, 0, 1};
  Top(body);
  const char* options = "SCRIVLO-nopageinfo,-nodefaultfont,-nostyles,-nonumstyles,";
  const std::string file = Write(document, body, options);
  // The whole file is compared, line breaks included, so any change in the layout of the variables
  // shows here. Variables appear in the order they were added.
  EXPECT_EQ(file, std::string(kMagic) +
                      "\r\n<variables>\r\n<variable name=\"Title\" data=\"ansi\" "
                      "text=\"50&#37; &#34;off&#34;\"/>\r\n<variable name=\"Blob\" "
                      "data=\"binary\">\r\n<!--AAAAAQAA--></variable></variables><div></div>\r\n");

  Read(other.document, file);
  EXPECT_EQ(other.document.Variables->GetText("Title"), "50% \"off\"");
  // Only the text variable comes back. The binary one is in the file, but reading does not create
  // it.
  EXPECT_EQ(other.document.Variables->Find("Blob", qz::qzxBinaryVariable), nullptr);

  // Left out by option, by save flag 22; not read with load flag 3 or on a paste.
  EXPECT_EQ(Write(document, body, "SCRIVLO-novariables,-nopageinfo,").find("<variable"), std::string::npos);
  EXPECT_EQ(Write(document, body, "SCRIVLO-nopageinfo,", 1u << 22).find("<variable"), std::string::npos);
  for (const auto& [opts, flags] : std::vector<std::pair<const char*, std::uint32_t>>{
           {"SCRIVLO", 1u << 3}, {"SCRIVLO-clipboardoperation,", 0}, {"SCRIVLO-novariables,", 0}}) {
    OtherDocument fresh;
    Read(fresh.document, file, opts, flags);
    EXPECT_EQ(fresh.document.Variables->Count(), 0) << opts;
  }
}

TEST_F(NativeMarkupDocumentTest, LongBinaryDataBreaksItsLineEveryThirtyGroups) {
  // Bytes of 0xFF make each full group four slashes, so the expected text can be counted. Thirty
  // groups are 120 characters for 90 bytes; the remaining ten bytes give three groups, twelve
  // slashes, and then a single 0xFF, whose bits 111111 and 110000 become /w before the AA.
  document.Variables->GetDataItem("Data")->GetData().assign(100, 0xFF);
  Top(body);
  const std::string file = Write(document, body, "SCRIVLO-nopageinfo,-nodefaultfont,-nostyles,-nonumstyles,");
  const std::string line(120, '/');
  // 100 bytes: 33 whole groups and one of a single byte, whose missing bits are zero.
  EXPECT_NE(file.find("<!--" + line + "\r\n" + std::string(12, '/') + "/wAA--></variable>"),
            std::string::npos)
      << file;
}

TEST_F(NativeMarkupDocumentTest, UsedNumberingStylesRoundTripAndMapToTheDocumentsIds) {
  qz::TQZRTFNumberStyleCollection& numbering = props.NumberStyles();
  // Three styles cover the three cases: one that no paragraph uses, one that a paragraph uses, and
  // one that is unused but marked to be saved regardless.
  qz::TQZRTFStyleElement* unused = numbering.AddStyle("", qz::kQZAllUsers);
  qz::SetStyleString(unused->TextStyle(), "NumberINDENT:100;", false, false);
  qz::TQZRTFStyleElement* used = numbering.AddStyle("", qz::kQZAllUsers);
  used->SetName("Steps \"1\"");
  qz::SetStyleString(used->TextStyle(), "NumberINDENT:360;", false, false);
  qz::TQZRTFStyleElement* kept = numbering.AddStyle("", qz::kQZAllUsers);
  kept->Locked = qz::qzAlwaysSaveInQZT;
  TParagraph* par = Top(body, u"x");
  par->SetAttr(qz::attr::NumberStyle, used->ID());

  const char* options = "SCRIVLO-nopageinfo,-nodefaultfont,-nostyles,";
  // The other document already has a numbering style, so the ids read must be mapped.
  other.props.NumberStyles().AddStyle("", qz::kQZAllUsers);
  qz::doc::TQZRTFDataBlock* read = nullptr;
  const std::string file = Write(document, body, options);
  // The space after the number is part of the search, so that an id of 1 does not match one of 10.
  EXPECT_EQ(file.find("<nstyle id=" + std::to_string(unused->ID()) + " "), std::string::npos) << file;
  EXPECT_NE(file.find("<nstyle id=" + std::to_string(used->ID()) +
                      " name=\"Steps &#34;1&#34;\" qzsty=[[NumberINDENT:360;]]/>\r\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("<nstyle id=" + std::to_string(kept->ID())), std::string::npos) << file;
  read = Read(other.document, file);
  // The paragraph read holds the other document's id, not the one in the file. Looking the style
  // up by that id and comparing its name shows that the reference still leads to the right style.
  std::int32_t mapped = 0;
  ASSERT_TRUE(read->FirstPar->GetAttr(qz::attr::NumberStyle, mapped));
  qz::TQZRTFStyleElement* style = other.props.NumberStyles().FindByID(mapped);
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->Name(), "Steps \"1\"");

  // With this option the unused style is written too.
  const std::string all = Write(document, body, "SCRIVLO-nopageinfo,-nodefaultfont,-nostyles,-allnumberstyles,");
  EXPECT_NE(all.find("<nstyle id=" + std::to_string(unused->ID()) + " "), std::string::npos) << all;
  EXPECT_EQ(Write(document, body, "SCRIVLO-nopageinfo,-nodefaultfont,-nostyles,-nonumstyles,").find("<numberstyles>"),
            std::string::npos);
}

TEST_F(NativeMarkupDocumentTest, NumberingStylesWriteReadWriteIsIdentical) {
  qz::TQZRTFNumberStyleCollection& numbering = props.NumberStyles();
  qz::TQZRTFStyleElement* a = numbering.AddStyle("", qz::kQZAllUsers);
  qz::SetStyleString(a->TextStyle(), "NumberINDENT:360;", false, false);
  Top(body, u"x")->SetAttr(qz::attr::NumberStyle, a->ID());
  // The bytes include the style ids, so they can only match when both documents give the style the
  // same number. That is why nothing is added to the other store first, unlike in the test above.
  RoundTrip("SCRIVLO-nopageinfo,-nodefaultfont,-nostyles,");
}

TEST_F(NativeMarkupDocumentTest, OutlineLevelsWrittenTwiceMapToOneOutlineStyle) {
  // The store may already hold styles, so only the growth is checked: the four definitions below
  // may add two at most.
  const int before = other.props.NumberStyles().Count();
  qz::doc::TQZRTFDataBlock* block = Read(
      other.document,
      "<numberstyles><nstyle id=3 group=1 level=2 qzsty=[[NumberINDENT:100;]]/>"
      "<nstyle id=4 group=1 level=2 qzsty=[[NumberINDENT:200;]]/>"
      "<nstyle id=5 qzsty=[[NumberINDENT:300;]]/><nstyle id=6 qzsty=[[NumberINDENT:300;]]/>"
      "</numberstyles><div qzsty=[[NumberStyle:3;]]>a</div><div qzsty=[[NumberStyle:4;]]>b</div>"
      "<div qzsty=[[NumberStyle:5;]]>c</div><div qzsty=[[NumberStyle:6;]]>d</div>");
  // Styles 3 and 4 share group 1 and level 2 and must become one, although their indents differ.
  // Styles 5 and 6 have no group but equal attributes and are merged as well.
  std::vector<std::int32_t> ids;
  for (TParagraph* par = block->FirstPar; par != nullptr; par = par->NextSibling) {
    // Stays 0 when the attribute is missing. If the references were lost altogether, all four
    // entries would be 0 and the comparison of ids[0] with ids[2] would fail.
    std::int32_t id = 0;
    par->GetAttr(qz::attr::NumberStyle, id);
    ids.push_back(id);
  }
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[2], ids[3]);
  EXPECT_NE(ids[0], ids[2]);
  qz::TQZRTFStyleElement* outline = other.props.NumberStyles().FindByID(ids[0]);
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->Group, 1);
  EXPECT_EQ(outline->LevelInGroup, 2);
  std::int32_t indent = 0;
  EXPECT_TRUE(outline->TextStyle().GetAttr(qz::attr::NumberINDENT, indent));
  EXPECT_EQ(indent, 200);  // the later definition replaced the attributes
  EXPECT_LE(other.props.NumberStyles().Count(), before + 2);
}

TEST_F(NativeMarkupDocumentTest, MergeFieldElementsBecomeAPairedField) {
  for (const bool dropped : {false, true}) {
    OtherDocument fresh;
    qz::doc::TQZRTFDataBlock* block =
        Read(fresh.document, "<div>a<mergefield name=\"Client\" command=\"upper\">b</mergefield>c</div>",
             dropped ? "SCRIVLO-nomergefields," : "SCRIVLO");
    TParagraph* par = block->FirstPar;
    ASSERT_NE(par, nullptr);
    if (dropped) {
      // The field's content survives; only the two characters that would enclose it are left out.
      EXPECT_EQ(Text(par), u"abc");
      continue;
    }
    // The element turns into two object characters around its content: a, opening, b, closing, c.
    // The objects are therefore at positions 1 and 3.
    ASSERT_EQ(par->CharCount, 5);
    auto* opening = dynamic_cast<qz::doc::TQZTextObj*>(par->ObjectAt(1));
    auto* closing = dynamic_cast<qz::doc::TQZTextObj*>(par->ObjectAt(3));
    ASSERT_NE(opening, nullptr);
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(opening->ObjType, qz::doc::qzobjMergeField);
    EXPECT_EQ(opening->Name, "Client");
    EXPECT_EQ(opening->StoredSource(), "upper");
    EXPECT_NE(opening->Mode & qz::kQZObjModeOpening, 0u);
    EXPECT_NE(closing->Mode & qz::kQZObjModeClosing, 0u);
    // The shared CParam ties the two ends together; the mode bits only say which end each one is.
    EXPECT_EQ(opening->CParam, closing->CParam);
  }
}

TEST_F(NativeMarkupDocumentTest, BandParametersAreStoredInTheParagraphBeforeItIsWritten) {
  TParagraph* band = Top(body);
  band->SetParType(qz::ptGroup);
  // At this point the text exists only in the attachment; the test never sets the paragraph's
  // string attribute itself.
  band->Attach(new FixedBand("key=Client"));
  const std::string file = Write(document, body, "SCRIVLO-nopageinfo,-nodefaultfont,-nostyles,-nonumstyles,");
  pw::WideString held;
  // Writing changes the source paragraph: the attachment's text is now held as an attribute, from
  // which it reaches the file and is found again after reading.
  ASSERT_TRUE(band->GetStringAttr(qz::attr::BANDPAR_STR, held));
  EXPECT_EQ(held, u"key=Client");
  EXPECT_NE(file.find("<group qzsty=[["), std::string::npos) << file;
  EXPECT_NE(file.find("key=Client"), std::string::npos) << file;
  qz::doc::TQZRTFDataBlock* read = Read(other.document, file);
  ASSERT_TRUE(read->FirstPar->GetStringAttr(qz::attr::BANDPAR_STR, held));
  EXPECT_EQ(held, u"key=Client");
}

TEST_F(NativeMarkupDocumentTest, EmbeddedObjectsTravelInBase64AndRoundTrip) {
  auto* blob = new BlobObject(&document);
  blob->data = "picture bytes";
  blob->WidthTW = 1440;
  TParagraph* par = Top(body, u"a");
  qz::doc::TQZTextObj* image = AddObject(par, qz::qzobjImage, blob);
  image->SetUseOwnStyle(true);
  qz::SetStyleString(*image->OwnStyle, "CharFontSize:1200;", false, false);
  par->InsertText(par->CharCount, u"b", 0);

  const char* options = "SCRIVLO-nopageinfo,-nodefaultfont,-nostyles,-nonumstyles,";
  qz::doc::TQZRTFDataBlock* read = nullptr;
  // The zero bytes that fill up the last Base64 group encode to the same characters as the missing
  // bits did, so the second writing matches although the loaded data may be longer than the
  // original.
  const std::string file = RoundTrip(options, &read);
  EXPECT_NE(file.find(" data=\"qzvcl-binary\" type=\"TBlobObject\">\r\n<!--"), std::string::npos) << file;
  EXPECT_NE(file.find("-->\r\n</txtobj>b</div>"), std::string::npos) << file;
  ASSERT_NE(read->FirstPar, nullptr);
  // The object counts as one character between a and b, which puts it at index 1.
  EXPECT_EQ(Text(read->FirstPar).size(), 3u);
  auto* object = dynamic_cast<qz::doc::TQZTextObj*>(read->FirstPar->ObjectAt(1));
  ASSERT_NE(object, nullptr);
  auto* loaded = dynamic_cast<BlobObject*>(object->GetObjRef());
  ASSERT_NE(loaded, nullptr);
  // Base64 without fill characters rounds the data up to whole groups with zero bytes.
  EXPECT_EQ(loaded->data.substr(0, 13), "picture bytes");
  EXPECT_EQ(loaded->data.find_first_not_of('\0', 13), std::string::npos);
  EXPECT_EQ(loaded->WidthTW, 1440);
  EXPECT_NE(file.find(" style=\"CharFontSize:1200;\""), std::string::npos) << file;
  ASSERT_NE(object->OwnStyle, nullptr);

  // Without images the object goes with its anchor character.
  OtherDocument fresh;
  // The environment is set here too, so that the object is missing because of the option and not
  // because its class is unknown.
  fresh.props.SetEnviroment(&environment);
  qz::doc::TQZRTFDataBlock* plain = Read(fresh.document, file, "SCRIVLO-noimages,");
  EXPECT_EQ(Text(plain->FirstPar), u"ab");
  // Written without images, there is no object at all.
  EXPECT_EQ(Write(document, body, "SCRIVLO-nopageinfo,-noimages,").find("txtobj"), std::string::npos);
}

TEST_F(NativeMarkupDocumentTest, BrokenObjectDataLeavesTheObjectWithoutContent) {
  // Each payload stands where the Base64 text belongs and cannot yield a saved object. The rest of
  // the paragraph has to be read all the same.
  const std::vector<std::string> payloads = {
      "",                       // nothing
      "AAA",                    // shorter than one group
      "!!!!****",               // nothing of the alphabet
      "DhHeader-but-not-base64"  // no saved object behind it
  };
  for (const std::string& payload : payloads) {
    OtherDocument fresh;
    fresh.props.SetEnviroment(&environment);
    qz::doc::TQZRTFDataBlock* block = Read(
        fresh.document, "<div>a<txtobj data=\"qzvcl-binary\" type=\"TBlobObject\" qzsty=[[Type:12;]] ch=1>\r\n<!--" +
                            payload + "-->\r\n</txtobj>b</div>");
    ASSERT_NE(block->FirstPar, nullptr) << payload;
    // The object keeps its character even without content: a, the object, b. Finding b at index 2
    // shows that the broken data did not swallow the text behind the element.
    EXPECT_EQ(block->FirstPar->CharCount, 3) << payload;
    EXPECT_EQ(block->FirstPar->Text[2], u'b') << payload;
  }
}

TEST_F(NativeMarkupDocumentTest, RawObjectBytesNeverReachBeyondTheInput) {
  OtherDocument fresh;
  fresh.props.SetEnviroment(&environment);
  // The size claims far more than the file holds: nothing is copied and the text reads on.
  qz::doc::TQZRTFDataBlock* block = Read(
      fresh.document,
      "<div>a<txtobj data=\"qzvcl-binary-embedded\" type=\"TBlobObject\" size=2000000000 qzsty=[[Type:12;]]>"
      "xyz</txtobj>b</div>");
  ASSERT_NE(block->FirstPar, nullptr);
  // Only the first and last characters are checked. The claimed size is two billion against three
  // bytes of content, and what becomes of those three is left open.
  EXPECT_EQ(Text(block->FirstPar).substr(0, 1), u"a");
  EXPECT_EQ(Text(block->FirstPar).back(), u'b');
}

// A picture kept under a file name is read only from inside the document's folder.
TEST_F(NativeMarkupDocumentTest, LinkedObjectFilesLoadOnlyFromInsideTheDocumentsFolder) {
  // The process id keeps test runs at the same time from sharing a folder.
  const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("native_markup_links_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "pages");
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // anything reads it.
  std::ofstream(root / "pages" / "inside.blb", std::ios::binary) << "BLOB:inside";
  std::ofstream(root / "outside.blb", std::ios::binary) << "BLOB:outside";

  struct Case {
    const char* name;
    bool loads;
  };
  // Kept in a variable because the case below stores only a pointer to its characters.
  const std::string absolute = (root / "outside.blb").string();
  for (const Case& c : {Case{"inside.blb", true}, Case{"../outside.blb", false},
                        Case{absolute.c_str(), false}}) {
    auto* blob = new BlobObject(&document);
    // The object has a file name but no data, so the file written carries a link and no content.
    blob->StreamName = c.name;
    // The body is reused for each case and must hold just the object of this one.
    body->Clear();
    AddObject(Top(body), qz::qzobjImage, blob);
    const std::string file = Write(document, body, "SCRIVLO-nopageinfo,-nodefaultfont,-nostyles,-nonumstyles,");

    OtherDocument fresh;
    fresh.props.SetEnviroment(&environment);
    // Names are resolved from the pages folder. The first lies inside it, the second climbs out
    // with "..", and the third is absolute and ignores the folder.
    fresh.document.BasePath = (root / "pages").string();
    qz::doc::TQZRTFDataBlock* block = Read(fresh.document, file);
    ASSERT_NE(block->FirstPar, nullptr) << c.name;
    auto* object = dynamic_cast<qz::doc::TQZTextObj*>(block->FirstPar->ObjectAt(0));
    ASSERT_NE(object, nullptr) << c.name;
    auto* loaded = dynamic_cast<BlobObject*>(object->GetObjRef());
    // A refused link may leave either no embedded object or an empty one; both count as not
    // loaded.
    const bool gotData = loaded != nullptr && !loaded->data.empty();
    EXPECT_EQ(gotData, c.loads) << c.name;
    if (gotData) {
      EXPECT_EQ(loaded->data, "inside");
    }

    // A paste reads no file at all.
    OtherDocument pasted;
    pasted.props.SetEnviroment(&environment);
    // The same folder as before, so that inside.blb is reachable and only the paste option keeps
    // it from being read.
    pasted.document.BasePath = (root / "pages").string();
    block = Read(pasted.document, file, "SCRIVLO-clipboardoperation,");
    object = dynamic_cast<qz::doc::TQZTextObj*>(block->FirstPar->ObjectAt(0));
    ASSERT_NE(object, nullptr);
    loaded = dynamic_cast<BlobObject*>(object->GetObjRef());
    EXPECT_TRUE(loaded == nullptr || loaded->data.empty()) << c.name;
  }
  std::filesystem::remove_all(root);
}

TEST_F(NativeMarkupDocumentTest, StandardFontIsTheDocumentsDefaultAndItsOlderFormIsRepaired) {
  Top(body);
  const std::string file = Write(document, body, "SCRIVLO-nopageinfo,-nostyles,-nonumstyles,");
  // The apostrophes around the font name are escaped as &#39; within the attribute.
  EXPECT_NE(file.find("<StandardFont qzcss=\"CharFont:&#39;Arial&#39;;CharFontSize:1100;\"/>"),
            std::string::npos)
      << file;
  Read(other.document, file);
  // The position must equal the length of the first line, which means that the font element
  // follows it directly.
  EXPECT_EQ(Write(other.document, other.document.GetOrAddBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, ""),
                  "SCRIVLO-nopageinfo,-nostyles,-nonumstyles,")
                .find("<StandardFont qzcss=\"CharFont:&#39;Arial&#39;;CharFontSize:1100;\"/>"),
            std::string(kMagic).size());

  OtherDocument older;
  // Here the size is tucked into the quoted font name, between dollar signs. The reader has to
  // take it out and store 1200 as the font size.
  Read(older.document, "<StandardFont qzcss=\"CharFont:'Times$x: 1200$'\"/><div>a</div>");
  // DefaultCharAttr is a record kept by the document, so its values are looked up through this
  // interface.
  qz::TQZStoredCharAttrInterface attrs(&older.document);
  attrs.SetAttrRecord(older.document.DefaultCharAttr);
  int size = 0;
  EXPECT_TRUE(attrs.GetCharAttr(qz::attr::CharFontSize, size));
  EXPECT_EQ(size, 1200);
}

TEST_F(NativeMarkupDocumentTest, EveryTruncationOfARichFileReadsWithoutHarm) {
  // The file is given one of each kind of element: page format, section, variable, numbering style
  // and embedded object. The cuts below then fall inside tags, attribute values and Base64 text
  // alike.
  document.PageHeader().SetLeftMargin(900);
  document.AddSectionProps()->SetSelect(qz::qzsgMargins);
  document.Variables->SetText("Title", "T");
  qz::TQZRTFStyleElement* number = props.NumberStyles().AddStyle("", qz::kQZAllUsers);
  TParagraph* par = Top(body, u"x");
  par->SetAttr(qz::attr::NumberStyle, number->ID());
  auto* blob = new BlobObject(&document);
  blob->data = "0123456789";
  AddObject(par, qz::qzobjImage, blob);
  const std::string file = Write(document, body, "SCRIVLO");
  // Runs from the empty input to the complete file, both included. Nothing is asserted about the
  // result; the test is that each reading returns.
  for (std::size_t n = 0; n <= file.size(); ++n) {
    OtherDocument fresh;
    fresh.props.SetEnviroment(&environment);
    Read(fresh.document, file.substr(0, n));
  }
}

}  // namespace
}  // namespace qz::fmt::testing

namespace qz::fmt::testing {
namespace {

// An empty row that a table end removes may hold objects: neither a later end element nor the
// end of an object's content reaches them afterwards.
TEST_F(NativeMarkupDocumentTest, ObjectsOfARemovedRowAreForgotten) {
  // In the first markup the begin stands in the removed row and its end follows later. In the
  // second the table closes while the object's content is still being read, so the object's own
  // end tag comes after its row has gone.
  for (const char* markup :
       {"<table><tr><begin Tag=1 qzsty=[[Type:3;]]/></table><div>a<end Tag=1/>b</div>",
        "<table><tr><txtobj data=\"qzvcl-binary\" type=\"TBlobObject\" qzsty=[[Type:12;]]>AAAA"
        "</table></txtobj><div>c</div>"}) {
    OtherDocument fresh;
    fresh.props.SetEnviroment(&environment);
    qz::doc::TQZRTFDataBlock* block = Read(fresh.document, markup);
    ASSERT_NE(block->FirstPar, nullptr) << markup;
    // The table itself stays, without any row.
    EXPECT_TRUE(block->FirstPar->IsTable()) << markup;
    EXPECT_EQ(block->FirstPar->FirstChild, nullptr) << markup;
  }
}

}  // namespace
}  // namespace qz::fmt::testing

namespace qz::fmt::testing {
namespace {

TEST_F(NativeMarkupDocumentTest, SingleObjectElementsPairWithAnOpenBeginByTag) {
  // By position the paragraph holds the begin at 0, x at 1, the closing object with tag 5 at 2,
  // the object with tag 6 at 3 and the one with extra text at 4.
  qz::doc::TQZRTFDataBlock* block = Read(
      other.document,
      "<div><begin Tag=5 qzsty=[[Type:3;]]/>x<txtobj Tag=5 qzsty=[[Type:3;Mode:5;]] ch=3/>"
      "<txtobj Tag=6 qzsty=[[Type:3;Mode:3;]] ch=2/><txtobj extra=\"a&#13;&#10;b\" qzsty=[[Type:9;]]/></div>");
  TParagraph* par = block->FirstPar;
  ASSERT_NE(par, nullptr);
  auto* opening = dynamic_cast<qz::doc::TQZTextObj*>(par->ObjectAt(0));
  auto* closing = dynamic_cast<qz::doc::TQZTextObj*>(par->ObjectAt(2));
  auto* single = dynamic_cast<qz::doc::TQZTextObj*>(par->ObjectAt(3));
  auto* withExtra = dynamic_cast<qz::doc::TQZTextObj*>(par->ObjectAt(4));
  ASSERT_NE(opening, nullptr);
  ASSERT_NE(closing, nullptr);
  ASSERT_NE(single, nullptr);
  ASSERT_NE(withExtra, nullptr);
  EXPECT_EQ(closing->CParam, opening->CParam);
  // No begin with tag 6 is open, so this object gets a number of its own, neither zero nor that of
  // the first pair.
  EXPECT_NE(single->CParam, 0);
  EXPECT_NE(single->CParam, opening->CParam);
  ASSERT_NE(withExtra->Extra(), nullptr);
  // The escaped line break in the attribute separates two entries; it does not become part of
  // either.
  EXPECT_EQ(*withExtra->Extra(), (std::vector<AnsiString>{"a", "b"}));
}

TEST_F(NativeMarkupDocumentTest, BlocksOfASectionKeepTheirSection) {
  qz::TQZRTFSectionProps* section = document.AddSectionProps();
  section->SetSelect(qz::qzsgSelectNewHeader);
  qz::doc::TQZRTFDataBlock* header =
      document.AddBlock(qz::doc::qzIsHeader, qz::doc::qzraOnAllPages, "");
  // No body paragraph starts this section; only the header refers to it. It must still be written
  // and counted after reading.
  header->UsedForSectionID = section->SectionId;
  Top(header, u"head");
  Top(body, u"body");
  const char* options = "SCRIVLO-nodefaultfont,-nostyles,-nonumstyles,";
  const std::string file = Write(document, body, options);
  EXPECT_NE(file.find("<element section=1 kind=\"Header\" Range=\"OnAllPages\">"), std::string::npos)
      << file;
  // The returned block is not the one of interest; the header is looked up by its kind among the
  // document's blocks.
  Read(other.document, file);
  qz::doc::TQZRTFDataBlock* read = nullptr;
  for (int i = 0; i < other.document.BlockCount(); ++i)
    if (other.document.Block(i)->GetKind() == qz::doc::qzIsHeader) read = other.document.Block(i);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(other.document.SectionPropsCount(), 1);
  // As with paragraphs, the header must point to the id of the newly made section and not to the
  // number in the file.
  EXPECT_EQ(read->UsedForSectionID, other.document.GetSectionPropsByIndex(0)->SectionId);
  ASSERT_NE(read->FirstPar, nullptr);
  EXPECT_EQ(Text(read->FirstPar), u"head");
}

}  // namespace
}  // namespace qz::fmt::testing

namespace qz::fmt::testing {
namespace {

// An object whose text holds a value it refuses goes with its character; the text reads on.
TEST_F(NativeMarkupDocumentTest, AnObjectThatRefusesItsTextIsDropped) {
  for (const char* markup :
       {"<div>a<txtobj qzsty=[[Type:9;Width:clNothing]]/>b</div>",
        "<div>a<begin Tag=1 qzsty=[[Type:3;Width:clNone x]]/>b<end Tag=1/>c</div>",
        "<div>a<txtobj data=\"qzvcl-binary\" type=\"TBlobObject\" qzsty=[[Width:clBogus]]>AAAA</txtobj>b</div>"}) {
    OtherDocument fresh;
    fresh.props.SetEnviroment(&environment);
    qz::doc::TQZRTFDataBlock* block = Read(fresh.document, markup);
    ASSERT_NE(block->FirstPar, nullptr) << markup;
    const std::u16string text = Text(block->FirstPar);
    // With the object's character gone, b follows a directly. Only two characters are compared,
    // which leaves open what the end element without its begin turns into in the second markup.
    EXPECT_EQ(text.substr(0, 2), u"ab") << markup;
    EXPECT_EQ(block->FirstPar->ObjectAt(1), nullptr) << markup;
  }
}

}  // namespace
}  // namespace qz::fmt::testing

namespace qz::fmt::testing {
namespace {

// Sections and numbering styles a file asks for are capped: a file cannot make them without
// bound.
TEST_F(NativeMarkupDocumentTest, SectionsAndNumberingStylesOfAFileAreCapped) {
  std::string file;
  // Asks for 10050 of each, fifty more than the cap of 10000.
  for (int i = 0; i < 10050; ++i) file += "<newsection/><nstyle id=" + std::to_string(i + 1) + " level=1/>";
  const int before = other.props.NumberStyles().Count();
  Read(other.document, file);
  EXPECT_EQ(other.document.SectionPropsCount(), 10000);
  // An upper bound and not an exact count, since definitions that agree may share one style, while
  // each newsection makes its own section.
  EXPECT_LE(other.props.NumberStyles().Count(), before + 10000);
}

}  // namespace
}  // namespace qz::fmt::testing
