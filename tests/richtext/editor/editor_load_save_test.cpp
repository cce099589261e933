// Loading and saving through the editor by format name: strings in the native markup and in
// 8-bit text, the insert-or-replace rules, files with the last file name, a refused overwrite,
// and format names that no reader or writer knows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {
namespace {

// Text enters an editor through strings, streams and files, and the tests compare the resulting
// paragraphs, the bytes written back and the state around them. The fixture pairs one editor with
// a private folder: Paragraphs reads the document directly, while Save, ReadFile and WriteFile
// handle the stored side. A load's boolean argument decides between replacing the document and
// inserting at the caret, so many tests first set the caret or a selection. Failures come in two
// kinds, which the tests keep apart: a false or empty result for an unknown format, an exception
// for a file that cannot be opened.
constexpr const char* kPage = "<!Scrivlo_Format V=610/>\r\n<p>first</p><p>second</p>";

class EditorLoadSaveTest : public EditorTest {
 protected:
  // The folder name joins the process id and the test name, so test programs running side by side,
  // or two tests of one run, do not share files.
  EditorLoadSaveTest() : editor(AddEditor()) {
    folder = std::filesystem::temp_directory_path() /
             ("editor_load_save_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
  }
  ~EditorLoadSaveTest() override { std::filesystem::remove_all(folder); }

  // The body's paragraphs as 8-bit text, one entry each.
  std::vector<std::string> Paragraphs() {
    std::vector<std::string> result;
    // Only the first CharCount units of Text count as the paragraph's text. Each is narrowed to
    // one char, so an accented e compares equal to "\xe9".
    for (TParagraph* par = editor->GetBody()->FirstPar; par != nullptr; par = par->NextPar())
      result.emplace_back(par->Text.begin(), par->Text.begin() + par->CharCount);
    return result;
  }
  std::string Path(const char* name) const { return (folder / name).string(); }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a test reads or loads it.
  static void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  static std::string ReadFile(const std::string& path) {
    std::ostringstream out;
    // The temporary file stream lives until the end of this statement, long enough for the copy. A
    // missing or empty file gives an empty string, so a test cannot tell the two apart by this
    // result.
    out << std::ifstream(path, std::ios::binary).rdbuf();
    return out.str();
  }
  // Saves the whole document, not the selection. The string starts empty and stays so when no
  // writer knows the format.
  std::string Save(const char* format) {
    AnsiString text;
    editor->SaveToString(format, false, false, text);
    return text;
  }

  TQZCustomRtfEdit* editor;
  std::filesystem::path folder;
};

TEST_F(EditorLoadSaveTest, ThePageRoadLoadsAndSavesInTheNativeFormat) {
  editor->Clear();
  // With an empty format name the reader is found from the markup's own header. The last argument
  // is false, so this is an insertion, here into a document just cleared.
  editor->LoadFromString(kPage, "", false);
  editor->SetCPPosition(0);
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(editor->GetCPPosition(), 0);
  const std::string saved = Save("QZT");
  // rfind with start position 0 can match only at the very beginning, which makes it a prefix
  // test.
  ASSERT_EQ(saved.rfind("<!Scrivlo_Format V=610/>", 0), 0u) << saved;
  EXPECT_NE(saved.find("first"), std::string::npos);
  EXPECT_NE(saved.find("second"), std::string::npos);
  // The saved page reads back as the same text.
  editor->Clear();
  editor->LoadFromString(saved, "", true);
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(EditorLoadSaveTest, TheManualsRoadKeepsATypedEditInTheSavedPage) {
  ShowForm();
  editor->Clear();
  editor->LoadFromString(kPage, "", false);
  editor->SetCPPosition(0);
  // The caret stands at 0, so the typed text joins the first paragraph and gives "New first"
  // instead of a paragraph of its own.
  editor->InputText("New ");
  Run();
  const std::string saved = Save("QZT");
  ASSERT_EQ(saved.rfind("<!Scrivlo_Format V=610/>", 0), 0u) << saved;
  EXPECT_NE(saved.find("New "), std::string::npos) << saved;

  // The stored page shows the edit in another editor.
  TQZCustomRtfEdit* other = AddEditor();
  other->Clear();
  other->LoadFromString(saved, "", false);
  other->SetCPPosition(0);
  std::vector<std::string> shown;
  for (TParagraph* par = other->GetBody()->FirstPar; par != nullptr; par = par->NextPar())
    shown.emplace_back(par->Text.begin(), par->Text.begin() + par->CharCount);
  EXPECT_EQ(shown, (std::vector<std::string>{"New first", "second"}));
}

TEST_F(EditorLoadSaveTest, PagesPrintedTogetherAreSeparatedByATypedPageBreak) {
  editor->Clear();
  editor->LoadFromString(kPage, "", false);
  editor->SetCPPosition(500);  // the end
  editor->InputText("\x0c");
  editor->LoadFromString("<!Scrivlo_Format V=610/>\r\n<p>third</p>", "", false);
  const std::vector<std::string> pars = Paragraphs();
  // The check is loose on purpose of the break: it fixes the first paragraph and the presence of
  // "third", but not how many paragraphs the break itself adds.
  ASSERT_GE(pars.size(), 3u);
  EXPECT_EQ(pars.front(), "first");
  EXPECT_NE(std::find(pars.begin(), pars.end(), "third"), pars.end());
}

TEST_F(EditorLoadSaveTest, ReplaceTakesThePageSettingsInsertKeepsThem) {
  editor->Clear();
  editor->LoadFromString(kPage, "", true);
  // The width is changed to a value other than the 12240 a cleared document has, so the two loads
  // below can be told apart by the width alone.
  editor->GetRTFData()->PageHeader().SetPageWidth(10000);
  const std::string narrow = Save("QZT");

  editor->Clear();
  ASSERT_EQ(editor->GetRTFData()->PageHeader().GetPageWidth(), 12240);
  editor->LoadFromString(narrow, "", true);
  EXPECT_EQ(editor->GetRTFData()->PageHeader().GetPageWidth(), 10000);

  editor->Clear();
  // The same string as above, now inserted: both paragraphs arrive, but the width of 10000 stored
  // with them is ignored.
  editor->LoadFromString(narrow, "", false);
  EXPECT_EQ(editor->GetRTFData()->PageHeader().GetPageWidth(), 12240);
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(EditorLoadSaveTest, InsertingGoesInAtTheCaretReplacingTheSelection) {
  editor->LoadFromString("alpha omega", "ANSI", true);
  // The arguments are start and length: "alpha " fills 0 to 5, so 6 and 5 cover the last word
  // exactly.
  editor->SetSelection(6, 5, false);  // "omega"
  editor->LoadFromString("beta", "ANSI", false);
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"alpha beta"}));

  // A stream load without clearing inserts into a document with text.
  editor->SetCPPosition(0);
  pw::TMemoryStream stream;
  stream.WriteBuffer(">", 1);
  // Writing leaves the position after the last byte; without the rewind the load would start at
  // the stream's end.
  stream.SetPosition(0);
  EXPECT_TRUE(editor->LoadFromStream(stream, "ANSI", false));
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{">alpha beta"}));
}

TEST_F(EditorLoadSaveTest, AFileNameAsFormatChoosesTheReaderByItsExtension) {
  struct Case {
    const char* format;
    std::string bytes;
    std::string expected;
  };
  // The native reader keeps no text outside its paragraphs, plain text keeps all of it; markup
  // that looks like HTML is known by its header before the extension is asked.
  for (const Case& c : {Case{"C:\\pages\\intro.qzt", "a > &amp;", ""},
                        Case{"C:\\pages\\intro.txt", "a > &amp;", "a > &amp;"},
                        Case{"C:\\pages\\intro.txt", "<div>x</div>", "x"},
                        Case{"C:\\pages\\intro.qzt", "<div>x</div>", "x"}}) {
    pw::TMemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
    stream.SetPosition(0);
    // Loading with true replaces the text of the case before, so the order of the cases does not
    // matter.
    EXPECT_TRUE(editor->LoadFromStream(stream, c.format, true)) << c.format;
    // The list always has one entry: even where the native reader keeps nothing, the document
    // still shows one empty paragraph.
    EXPECT_EQ(Paragraphs(), std::vector<std::string>{c.expected}) << c.format;
  }
}

TEST_F(EditorLoadSaveTest, AnsiTextGoesOutAndInThroughTheCodePage) {
  // The byte 0xE9 lies outside ASCII, so the round trip shows that the code page is applied in
  // both directions; the line end splits the text into two paragraphs and is written again between
  // them.
  editor->LoadFromString("caf\xe9\r\nbar", "ANSI", true);
  AnsiString text;
  editor->GetAsANSIText(text);
  EXPECT_EQ(text, "caf\xe9\r\nbar");

  editor->SetSelection(0, 3, false);  // "caf"
  // The three selected letters are replaced and the accented letter behind them stays. The new
  // selection must cover the inserted text, from 0 with length 3, and not the caret position after
  // it.
  editor->InsertANSIText("Tea");
  EXPECT_EQ(Paragraphs()[0], "Tea\xe9");
  // The inserted text is selected.
  editor->GetSelText(text);
  EXPECT_EQ(text, "Tea");
  EXPECT_EQ(editor->GetSelStartPos(), 0);
  EXPECT_EQ(editor->GetSelLength(), 3);
}

TEST_F(EditorLoadSaveTest, PlainCellsApplyOnlyToTheirCall) {
  editor->LoadFromString(kPage, "", true);
  // The plain cells argument may change the engine's writer options during a save. Comparing them
  // before and after shows that the change does not leak into later saves.
  const std::uint32_t before = editor->Engine().WriterOptions;
  AnsiString text;
  editor->SaveToString("QZT", false, true, text);
  EXPECT_EQ(editor->Engine().WriterOptions, before);
  editor->SelectAll();
  editor->SaveToString("ANSI", true, false, text);
  // A line end stands between the paragraphs but not after the last one.
  EXPECT_EQ(text, "first\r\nsecond");
}

TEST_F(EditorLoadSaveTest, UnknownFormatNamesGiveAResultNotACrash) {
  editor->LoadFromString(kPage, "", true);
  // No writer knows the name: nothing is written.
  EXPECT_EQ(Save("NOSUCHFORMAT"), "");
  pw::TMemoryStream stream;
  // Besides the false result, the stream must stay empty: a writer has to be found before anything
  // is written.
  EXPECT_FALSE(editor->SaveToStream(stream, "NOSUCHFORMAT-opt,"));
  EXPECT_EQ(stream.DataSize(), 0);
  // A reader is chosen by the bytes when the name is unknown; text without a header is text.
  editor->LoadFromString("just words", "NOSUCHFORMAT", true);
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"just words"}));
}

TEST_F(EditorLoadSaveTest, SavingToAFileWritesByItsExtensionAndKeepsTheLastName) {
  editor->LoadFromString(kPage, "", true);
  int changes = 0;
  // The event counts changes of the name, not saves: the three full saves below raise it twice,
  // because the second repeats the name of the first.
  editor->OnChangeLastFileName = [&](pw::TObject*) { ++changes; };
  const std::string native = Path("page.qzt");
  const std::string text = Path("page.txt");

  ASSERT_TRUE(editor->SaveToFile(native, false, ""));
  EXPECT_EQ(ReadFile(native).rfind("<!Scrivlo_Format V=610/>", 0), 0u);
  EXPECT_EQ(editor->GetLastFileName(), native);
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(editor->SaveToFile(native, false, "AUTO"));
  EXPECT_EQ(changes, 1);  // the same name again

  ASSERT_TRUE(editor->SaveToFile(text, false, ""));
  EXPECT_EQ(ReadFile(text), "first\r\nsecond");
  EXPECT_EQ(changes, 2);

  // A selection saved to a file leaves the last file name alone.
  editor->SetSelection(0, 5, false);
  ASSERT_TRUE(editor->SaveToFile(Path("part.txt"), true, "ANSI"));
  EXPECT_EQ(ReadFile(Path("part.txt")), "first\r\n");
  EXPECT_EQ(editor->GetLastFileName(), text);
  EXPECT_EQ(changes, 2);
  // Nothing but the saved files is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  // The three are page.qzt, page.txt and part.txt; a temporary file left by a save would make it
  // four.
  EXPECT_EQ(files, 3);
}

TEST_F(EditorLoadSaveTest, AFailedOrRefusedSaveLeavesTheOldFileAsItWas) {
  editor->LoadFromString(kPage, "", true);
  const std::string path = Path("kept.txt");
  WriteFile(path, "old contents");

  // These permissions differ from the 0644 that a new file gets under the common umask of 022, so
  // a save that puts a new file in place without copying the old mode would be noticed.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  // A save replaces the bytes, not the file's permissions.
  ASSERT_TRUE(editor->SaveToFile(path, false, "ANSI"));
  EXPECT_EQ(ReadFile(path), "first\r\nsecond");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
  // The successful save above replaced the bytes, so they are put back to make an overwrite by the
  // failing saves visible.
  WriteFile(path, "old contents");

  // No writer: the save fails and the file keeps its bytes.
  EXPECT_FALSE(editor->SaveToFile(path, false, "NOSUCHFORMAT"));
  EXPECT_EQ(ReadFile(path), "old contents");
  EXPECT_EQ(editor->GetLastFileName(), path);  // from the save before

  // The overwrite handler is asked with the caller's format and may refuse.
  std::vector<std::string> asked;
  editor->BeforeOverwriteFile = [&](pw::TObject*, const AnsiString& name, const AnsiString& format,
                                    TQZSaveToFileState state, bool& abort) {
    // The three values are joined into one string, so a single comparison checks name, format and
    // state. This call asks for the selection, and the state arrives as 1.
    asked.push_back(name + "|" + format + "|" + std::to_string(state));
    abort = true;
  };
  EXPECT_FALSE(editor->SaveToFile(path, true, "ANSI"));
  EXPECT_EQ(ReadFile(path), "old contents");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], path + "|ANSI|1");
  // A new file is not asked about.
  EXPECT_TRUE(editor->SaveToFile(Path("new.txt"), false, ""));
  EXPECT_EQ(asked.size(), 1u);
  // No temporary file is left behind by the failed save.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept.txt", "new.txt"}));
}

TEST_F(EditorLoadSaveTest, LoadingAFileReplacesAnEmptyDocumentAndInsertsIntoText) {
  const std::string page = Path("page.qzt");
  const std::string words = Path("words.txt");
  WriteFile(page, kPage);
  WriteFile(words, "more");

  editor->Clear();
  // The clear argument is false, but the document is empty, so the load counts as a replacement
  // and sets the last file name.
  ASSERT_TRUE(editor->LoadFromFile(page, false, ""));
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(editor->GetLastFileName(), page);

  // Into a document with text: inserted at the caret, the last file name stays.
  editor->SetCPPosition(0);
  // The caret is at 0 and the file has no line end, so "more" runs into "first" in the same
  // paragraph.
  ASSERT_TRUE(editor->LoadFromFile(words, false, ""));
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"morefirst", "second"}));
  EXPECT_EQ(editor->GetLastFileName(), page);

  // Cleared first: replaced, and the file becomes the last one.
  ASSERT_TRUE(editor->LoadFromFile(words, true, ""));
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"more"}));
  EXPECT_EQ(editor->GetLastFileName(), words);
}

TEST_F(EditorLoadSaveTest, AnRtfFileOpensThroughTheRegistry) {
  const std::string letter = Path("letter.rtf");
  // The control word \paperw sets the page width, \qc centres the second paragraph and \'e9 is one
  // character given in hexadecimal. The last \par closes that paragraph and must not leave an
  // empty third one.
  WriteFile(letter, "{\\rtf1\\ansi\\paperw11906\\paperh16838 Dear reader,\\par\\qc caf\\'e9\\par}");
  ASSERT_TRUE(editor->LoadFromFile(letter, true, ""));
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"Dear reader,", "caf\xe9"}));
  EXPECT_EQ(editor->GetBody()->FirstPar->NextPar()->GetAttrDef(qz::attr::Alignment, -1), 1);
  EXPECT_EQ(editor->GetDocument()->PageHeader().GetPageWidth(), 11906);

  // By name, and by a file name as the format.
  pw::TMemoryStream stream;
  // The C++ literal "{\\rtf1 named}" is 13 bytes long once its doubled backslash is read as one.
  // It is written once and rewound for each of the two formats.
  stream.WriteBuffer("{\\rtf1 named}", 13);
  for (const char* format : {"RTF", "C:\\letters\\named.rtf"}) {
    stream.SetPosition(0);
    EXPECT_TRUE(editor->LoadFromStream(stream, format, true)) << format;
    EXPECT_EQ(Paragraphs(), std::vector<std::string>{"named"}) << format;
  }
}

TEST_F(EditorLoadSaveTest, AMissingFileRaisesAndChangesNothing) {
  editor->LoadFromString(kPage, "", true);
  // Clearing was requested, yet the old text must survive: the file has to be opened before the
  // document is emptied.
  EXPECT_THROW(editor->LoadFromFile(Path("missing.qzt"), true, ""), pw::Exception);
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"first", "second"}));
  // A path that cannot be created raises, unlike an unknown format, for which SaveToFile returns
  // false.
  EXPECT_THROW(editor->SaveToFile((folder / "no-folder" / "x.txt").string(), false, ""), pw::Exception);
}

TEST_F(EditorLoadSaveTest, ClearingEmptiesTheDocumentAndKeepsPageSettingsOnRequest) {
  editor->LoadFromString(kPage, "", true);
  EXPECT_FALSE(editor->IsDocumentEmpty());
  editor->GetRTFData()->PageHeader().SetPageWidth(10000);

  // The middle argument asks to keep the page settings, so the width of 10000 outlives the text;
  // the plain Clear below brings back 12240.
  editor->ClearDocument(false, true, false);
  EXPECT_TRUE(editor->IsDocumentEmpty());
  EXPECT_EQ(editor->GetRTFData()->PageHeader().GetPageWidth(), 10000);
  // A cleared document leaves the cursor without a paragraph, so code that runs after a clear must
  // expect a null ActivePar.
  EXPECT_EQ(editor->GetTextCursor()->ActivePar, nullptr);

  editor->Clear();
  EXPECT_EQ(editor->GetRTFData()->PageHeader().GetPageWidth(), 12240);
}

TEST_F(EditorLoadSaveTest, SetTextStringReplacesInsertTextStringInserts) {
  editor->SetTextString("one");
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"one"}));
  // Position 3 is the end of "one", so the inserted text is appended.
  editor->SetCPPosition(3);
  editor->InsertTextString(" two");
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"one two"}));
  editor->SetTextString("three");
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"three"}));
}

TEST_F(EditorLoadSaveTest, AssignCopiesTheTextAndShowsTheSameBlock) {
  const char* page =
      "<!Scrivlo_Format V=610/>\r\n<p>first</p><p>second</p>"
      "<element kind=\"Header\" Range=\"OnAllPages\"><div>head</div></element>";
  TQZCustomRtfEdit* source = AddEditor();
  source->LoadFromString(page, "", true);
  // One more view option and the bold link style are set on the source only, so that finding them
  // in this editor later proves they were copied.
  source->Engine().SetViewOptions(source->Engine().GetViewOptions() | 1u);
  source->GetRTFData()->DisplayAttr(doc::qzdkHyperlink)->SetBold(doc::TThreeState::tsTRUE);

  // This editor shows a header block; the copy shows the copied document's header block.
  editor->LoadFromString(page, "", true);
  // The block shown belongs to this editor's old document. Assign replaces that document's
  // content, so it has to find the header again by kind and range in the copy.
  editor->Engine().SetActiveBlock(editor->GetRTFData()->FindBlock(doc::qzIsHeader, doc::qzraOnAllPages, "", 0));
  ASSERT_NE(editor->Engine().GetActiveBlock(), nullptr);
  // The reload gives the source a text that this editor has never held, both in the body and in
  // the header. The bold link style set before must survive it, since it is checked after the
  // copy.
  source->LoadFromString("<!Scrivlo_Format V=610/>\r\n<p>new</p>"
                         "<element kind=\"Header\" Range=\"OnAllPages\"><div>new head</div></element>",
                         "", true);
  int left = 0;
  editor->OnLeaveRTFDataBlock = [&](pw::TObject*, qz::TQZRTFDataBlock*, bool&, qz::TQZRTFDataBlock*) { ++left; };
  editor->Assign(source);
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"new"}));
  qz::TQZRTFDataBlock* shown = editor->Engine().GetActiveBlock();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Kind, doc::qzIsHeader);
  EXPECT_EQ(std::string(shown->FirstPar->Text.begin(), shown->FirstPar->Text.begin() + shown->FirstPar->CharCount),
            "new head");
  // The old header block is left once, although another header block takes its place at once.
  EXPECT_EQ(left, 1);
  EXPECT_EQ(editor->Engine().GetViewOptions(), source->Engine().GetViewOptions());
  EXPECT_EQ(editor->GetRTFData()->DisplayAttr(doc::qzdkHyperlink)->Bold(), doc::TThreeState::tsTRUE);
  EXPECT_THROW(editor->Assign(nullptr), pw::Exception);
}

TEST_F(EditorLoadSaveTest, TheDocumentLevelPropertiesFollowTheLoadedState) {
  TQZCustomRtfEdit bare(nullptr);
  // Addresses are compared, not values: an editor that is not loaded answers with its own header,
  // a loaded one with the header stored in its document. A change made through either reference
  // therefore lands in a different object.
  EXPECT_EQ(&bare.Header(), &bare.OwnHeader());
  EXPECT_EQ(&bare.PrintParameter(), &bare.OwnPrintParameter());
  // The editor on the form was loaded when its window came.
  ASSERT_TRUE(editor->IsLoaded());
  EXPECT_EQ(&editor->Header(), &editor->GetRTFData()->PageHeader());
  EXPECT_EQ(&editor->PrintParameter(), &editor->GetRTFData()->PrintParameters());
}

TEST_F(EditorLoadSaveTest, DisplaySettingsComeFromAnotherEditor) {
  TQZCustomRtfEdit* other = AddEditor();
  other->Engine().SetViewOptions(other->Engine().GetViewOptions() | 4u);
  other->GetRTFData()->DisplayAttr(doc::qzdkProtected)->SetItalic(doc::TThreeState::tsTRUE);
  // The generic lambda accepts whatever arguments the event has; the test looks only at whether a
  // handler has been taken over.
  other->Engine().OnPaintWatermark = [](auto&&...) {};
  // A null source is accepted here and changes nothing, while Assign raises on null.
  editor->AssignDisplaySettings(nullptr);  // nothing
  editor->AssignDisplaySettings(other);
  EXPECT_EQ(editor->Engine().GetViewOptions(), other->Engine().GetViewOptions());
  EXPECT_EQ(editor->GetRTFData()->DisplayAttr(doc::qzdkProtected)->Italic(), doc::TThreeState::tsTRUE);
  EXPECT_TRUE(static_cast<bool>(editor->Engine().OnPaintWatermark));
}

TEST_F(EditorLoadSaveTest, ReformatAllWaitsForTheUpdateBracket) {
  editor->LoadFromString(kPage, "", true);
  editor->SetCPPosition(0);
  editor->GetRTFData()->SetNeedReformat(true);
  editor->BeginUpdate();
  // Inside the bracket the call must not do the layout, so the flag set above stays on. After
  // EndUpdate the same call lays out the text and clears the flag.
  editor->ReformatAll(true, false);
  EXPECT_TRUE(editor->GetRTFData()->NeedReformat());
  editor->EndUpdate();
  editor->ReformatAll(true, false);
  EXPECT_FALSE(editor->GetRTFData()->NeedReformat());
  EXPECT_GT(editor->GetBody()->FirstPar->LineCount(), 0);
}

}  // namespace
}  // namespace qz::editor::testing
