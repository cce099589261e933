// The functions that read declared cursors, the innermost caught error and the tables of a
// transaction, on trees as the validator leaves them for routine bodies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/query/query_values.h"
#include "query_test_support.h"
#include "tests/support/memory_cursor_double.h"

namespace kvn::test {
namespace {

// A declared cursor's value as the DECLARE and OPEN steps leave it.
class DeclaredCursor : public TKVNCursorValue {
 public:
  // Holds the pointer without owning it. A null pointer stands for a closed cursor, and since
  // OpenCursor does nothing, the state given here is the state the function under test sees.
  explicit DeclaredCursor(TKVNCursor* cursor) : cursor_(cursor) {}
  TKVNCursor* GetCursor() override { return cursor_; }
  void OpenCursor() override {}

 private:
  TKVNCursor* cursor_;
};

// Two trees joined only by the Bound pointer of the name node. A test that wants an opened cursor
// sets declaration->Value before Run; left unset, the declaration is that of a cursor never
// opened.
struct CursorCall {
  // FUNCTION(c [, position]) at line 3, column 7, c declared as kind 17.
  CursorCall(std::uint8_t code, std::int32_t type, const char* position = nullptr) {
    declaration.root = Node(kKindCursorDeclaration);
    declaration->Name = "Pages";
    TKVNExprToken* use = Node(kKindCursorName);
    use->Name = "Pages";
    use->Bound = declaration.root;
    call.root = Function(code, {use});
    if (position != nullptr) call->AddItem(Constant(position));
    call->SetDataType(type);
    call->Line = 3;
    call->Column = 7;
  }
  // Gives the value's text or "code: message", so one string comparison covers both outcomes. Only
  // EKVNException is turned into text; another exception would leave the helper and fail the test.
  std::string Run(LocalSession& local) {
    try {
      local.evaluator.Evaluate(*call.root);
      return Shown(*call->Value);
    } catch (const EKVNException& error) {
      return std::to_string(error.ErrorCode()) + ": " + error.ErrorMsg();
    }
  }
  // Declared before call so that it is destroyed after it: the name node in call points into this
  // tree.
  OwnedTree declaration;
  OwnedTree call;
};

TEST(CursorFunctions, AClosedCursorRaisesTheCursorError) {
  LocalSession local;
  // Each code is tried on both forms of a closed cursor: a declaration without any value, and one
  // whose value returns a null cursor.
  for (std::uint8_t code : {24, 46, 31, 89}) {
    CursorCall never_opened(code, kTypeBoolean);
    EXPECT_EQ(never_opened.Run(local),
              "1000: An error occurred with the cursor Pages at line 3 and column 7 (An attempt "
              "was made to access a closed cursor)")
        << int(code);
    CursorCall closed(code, kTypeBoolean);
    closed.declaration->Value = std::make_unique<DeclaredCursor>(nullptr);
    EXPECT_EQ(closed.Run(local).substr(0, 5), "1000:") << int(code);
  }
}

TEST(CursorFunctions, AnOpenCursorAnswersItsStateAndColumns) {
  LocalSession local;
  auto layout = std::make_unique<testing::RowLayoutDouble>();
  layout->Add("qty", kTypeInteger);
  layout->Add("name", kTypeCharacter, kSubTypeVarying, 20);
  // Must outlive the calls below, because each DeclaredCursor keeps only a pointer to it.
  testing::MemoryCursorDouble cursor("Pages", std::move(layout), {{"1", "a"}, {"2", "b"}});
  const struct {
    std::uint8_t code;
    std::int32_t type;
    // Null for the functions that take the cursor alone. For code 32 positions count from 1, so
    // with two columns "1" and "2" give names, while "0" and "3" give an empty text and no error.
    const char* position;
    const char* expected;
  } cases[] = {
      {24, kTypeBoolean, nullptr, "FALSE"},   {46, kTypeBoolean, nullptr, "FALSE"},
      {31, kTypeInteger, nullptr, "2"},       {89, kTypeInteger, nullptr, "2"},
      {32, kTypeCharacter, "0", ""},          {32, kTypeCharacter, "1", "qty"},
      {32, kTypeCharacter, "2", "name"},      {32, kTypeCharacter, "3", ""},
  };
  for (const auto& c : cases) {
    CursorCall call(c.code, c.type, c.position);
    call.declaration->Value = std::make_unique<DeclaredCursor>(&cursor);
    EXPECT_EQ(call.Run(local), c.expected) << int(c.code) << " " << (c.position ? c.position : "");
  }
  // Two rows, so the second move goes past the last one, and code 46 turns from FALSE in the table
  // above to TRUE.
  cursor.NextRow();
  cursor.NextRow();
  CursorCall eof(46, kTypeBoolean);
  eof.declaration->Value = std::make_unique<DeclaredCursor>(&cursor);
  EXPECT_EQ(eof.Run(local), "TRUE");
}

TEST(ErrorFunctions, ReadTheErrorTheContextCaught) {
  LocalSession local;
  OwnedTree code(Function(47, {}));
  OwnedTree message(Function(48, {}));
  code->SetDataType(kTypeInteger);
  message->SetDataType(kTypeCharacter);
  // Without a caught error the functions give 0 and an empty text instead of raising one.
  local.evaluator.Evaluate(*code.root);
  local.evaluator.Evaluate(*message.root);
  EXPECT_EQ(Shown(*code->Value), "0");
  EXPECT_EQ(Shown(*message->Value), "");
  local.context.LastError = std::make_shared<EKVNException>(601, "The table Contents is corrupt");
  // The same trees are evaluated again, so the values must be worked out anew and not kept from
  // the first pass.
  local.evaluator.Evaluate(*code.root);
  local.evaluator.Evaluate(*message.root);
  EXPECT_EQ(Shown(*code->Value), "601");
  EXPECT_EQ(Shown(*message->Value), "The table Contents is corrupt");
}

TEST(TransactionFunctions, ATableNamedIsLookedUpInTheCurrentDatabase) {
  LocalSession local;
  // Upper case here and "Contents" in the tree: the match must not depend on the case in which the
  // statement writes the name.
  local.database.TablesInTransaction = {"CONTENTS"};
  OwnedTree named(Function(66, {Node(kKindStatementTableName)}));
  named->Item(0)->Name = "Contents";
  named->SetDataType(kTypeBoolean);
  local.evaluator.Evaluate(*named.root);
  EXPECT_EQ(Shown(*named->Value), "TRUE");
  // Renames the item in the tree already evaluated. The answer has to change with it, so the name
  // must be read at each evaluation.
  named->Item(0)->Name = "Documents";
  local.evaluator.Evaluate(*named.root);
  EXPECT_EQ(Shown(*named->Value), "FALSE");
}

}  // namespace
}  // namespace kvn::test
