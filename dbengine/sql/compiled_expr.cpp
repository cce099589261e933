// The compiled expression's text, its prepare life cycle, the base answers of its hooks, its
// storage and comparison, and the error report. Preparing is set for the whole of a
// SetPrepared, so a hook that prepares again from inside does nothing.
#include "dbengine/sql/compiled_expr.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/sql/expr_codes.h"

namespace kvn {
namespace {

// The first FROM entry of the node's enclosing query; nil outside a query or for an empty list.
const TKVNExprToken* FirstFromEntry(const TKVNExprToken* node) {
  const TKVNExprToken* query = EnclosingQuery(node);
  if (query == nullptr) return nullptr;
  const TKVNExprToken* from = query->Item(kQueryFrom);
  return from != nullptr ? from->Item(0) : nullptr;
}

// An empty name is not plain, so RenameReference writes it, like a name with a blank in it, in
// double quotes.
bool IsPlainName(std::string_view name) {
  if (name.empty() || !IsIdentifierStartChar(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [](char c) { return IsIdentifierStartOrDigit(c); });
}

// A quote inside the name is doubled, so a"b comes out as "a""b" and ReadNameToken reads it back
// unchanged.
std::string QuotedName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// One name token of SQL text: where it starts (0-based), its length, what it names, and
// whether it was written in double quotes.
struct NameToken {
  std::size_t start = 0;
  std::size_t length = 0;
  std::string name;
  bool quoted = false;
};

// The token is reset first, so a failed read leaves nothing of an earlier one. False means the end
// of the text, a character that cannot start a name, or a quoted name that is never closed.
bool ReadNameToken(const std::string& text, std::size_t at, NameToken& token) {
  token = NameToken{at, 0, {}, false};
  if (at >= text.size()) return false;
  if (text[at] == '"') {
    std::size_t i = at + 1;
    for (;;) {
      if (i >= text.size()) return false;
      if (text[i] == '"') {
        // Two quotes in a row stand for one quote inside the name; a single one ends it.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          token.name += '"';
          i += 2;
          continue;
        }
        break;
      }
      token.name += text[i++];
    }
    // Here i stands on the closing quote, and the length covers both quotes as written: "a""b"
    // read at 0 ends with i = 5, giving length 6 and the three-character name a"b.
    token.length = i + 1 - at;
    token.quoted = true;
    return true;
  }
  if (!IsIdentifierStartChar(text[at])) return false;
  std::size_t i = at + 1;
  while (i < text.size() && IsIdentifierStartOrDigit(text[i])) ++i;
  token.length = i - at;
  token.name = text.substr(at, token.length);
  return true;
}

std::size_t SkipBlanks(const std::string& text, std::size_t at) {
  while (at < text.size() && (IsBlankChar(text[at]) || IsLineBreakChar(text[at]))) ++at;
  return at;
}

// The last name of the qualified name written at the position (1-based): "db"."t".name gives
// name. False when no name stands there.
bool FindReferencedName(const std::string& text, std::int32_t position, NameToken& last) {
  // Must come before the cast below, where position 0 would turn into a huge unsigned offset.
  if (position < 1) return false;
  if (!ReadNameToken(text, static_cast<std::size_t>(position - 1), last)) return false;
  for (;;) {
    // Blanks and line breaks may surround the dot: in "db" . t the first token ends at 4, the dot
    // is found at 5 and the next name at 7.
    const std::size_t dot = SkipBlanks(text, last.start + last.length);
    if (dot >= text.size() || text[dot] != '.') return true;
    NameToken next;
    // A dot with no name behind it, as in t.*, ends the chain and the name before the dot is the
    // answer.
    if (!ReadNameToken(text, SkipBlanks(text, dot + 1), next)) return true;
    last = next;
  }
}

// Clears the flag on every way out, also when Parse, Validate or a hook throws; otherwise a failed
// prepare would block all later ones. It clears rather than restores, so it may only be built
// while the flag is false.
class PreparingFlag {
 public:
  explicit PreparingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~PreparingFlag() { flag_ = false; }
  PreparingFlag(const PreparingFlag&) = delete;
  PreparingFlag& operator=(const PreparingFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// The derived part is already destroyed here, so a derived ReleaseToken is no longer reached. A
// class that needs its own must free the tree in its own destructor.
TKVNCompiledExpr::~TKVNCompiledExpr() { TKVNCompiledExpr::FreeTree(); }

void TKVNCompiledExpr::SetText(std::string_view text) {
  // The parser reads one character past the end and counts positions from 1.
  constexpr std::size_t kLongestText = std::numeric_limits<std::int32_t>::max() - 2;
  if (text.size() > kLongestText) throw std::length_error("SQL text too long");
  // An identical text keeps the prepared tree and does not reach TextChanged. The comparison is
  // exact, so a change of case alone counts as a change.
  if (text == sql_text_) return;
  // The copy is made before sql_text_ is overwritten, so the view may point into the current text.
  SetTextDirectly(std::string(text));
  TextChanged();
}

// Keeps text and length in step but leaves the tree and prepared_ alone; the caller answers for
// their still matching.
void TKVNCompiledExpr::SetTextDirectly(std::string text) {
  sql_text_ = std::move(text);
  sql_length_ = static_cast<std::int32_t>(sql_text_.size());
}

// prepared_ changes last, so the hooks called from here still see the old state. When Parse gives
// no tree, Validate and AfterPrepare are skipped, yet the expression counts as prepared.
void TKVNCompiledExpr::SetPrepared(bool value) {
  if (preparing_) return;
  PreparingFlag flag(preparing_);
  if (value == prepared_) return;
  FreeTree();
  if (value) {
    Tree = Parse();
    if (Tree != nullptr) {
      try {
        Validate();
        AfterPrepare();
      } catch (...) {
        // No half-validated tree stays behind, and prepared_ is still false, so the next attempt
        // parses again.
        FreeTree();
        throw;
      }
    }
  } else {
    AfterUnprepare();
  }
  prepared_ = value;
}

// Changes the tree and the text side by side, so the expression stays prepared without a new
// parse.
void TKVNCompiledExpr::RenameReference(std::uint8_t kind, const std::string& old_name,
                                       const std::string& new_name) {
  Prepare();
  std::vector<TKVNExprToken*> renamed;
  CollectReferences(Tree, kind, old_name, renamed);
  // Patched from the end of the text back, so that no patch moves a position still to come,
  // also where a renamed name stands inside the arguments of another.
  std::stable_sort(renamed.begin(), renamed.end(), [](const TKVNExprToken* a,
                                                      const TKVNExprToken* b) {
    // Renaming a to abc in "a + a" patches position 5 first, then position 1. The other way round,
    // the second a would already have moved to 7.
    return a->Position > b->Position;
  });
  std::string text = sql_text_;
  for (TKVNExprToken* node : renamed) {
    // The node takes the new name even if the check below leaves the text at its position alone.
    node->Name = new_name;
    NameToken written;
    // Skips a position where the text spells something else. That also covers two nodes sharing
    // one position: the second finds the new name already there.
    if (!FindReferencedName(text, node->Position, written) ||
        !EqualsIgnoreCase(written.name, old_name))
      continue;
    // A name written in quotes stays quoted; an unquoted one gains quotes only if the new name
    // needs them.
    const std::string replacement =
        written.quoted || !IsPlainName(new_name) ? QuotedName(new_name) : new_name;
    // Only the last part of a qualified name is replaced: with t renamed to u, s.t becomes s.u.
    text.replace(written.start, written.length, replacement);
  }
  // SetText would call TextChanged and throw away the tree just patched.
  SetTextDirectly(std::move(text));
}

// Walks both branches and the item list of each node. The order found does not matter, as the
// caller sorts by position.
void TKVNCompiledExpr::CollectReferences(TKVNExprToken* node, std::uint8_t kind,
                                         const std::string& old_name,
                                         std::vector<TKVNExprToken*>& found) {
  if (node == nullptr) return;
  CollectReferences(node->Left(), kind, old_name, found);
  CollectReferences(node->Right(), kind, old_name, found);
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    CollectReferences(node->Item(i), kind, old_name, found);
  if (node->Kind == kind && EqualsIgnoreCase(node->Name, old_name)) found.push_back(node);
}

void TKVNCompiledExpr::RaiseError(const std::string& text, std::int32_t line, std::int32_t column) {
  // A nonzero statement line or column replaces the caller's value, each on its own; 0 means none
  // is set. Message and exception carry the same final numbers.
  if (StatementLine != 0) line = StatementLine;
  if (StatementColumn != 0) column = StatementColumn;
  throw EKVNException(
      kSyntaxErrorCode,
      FormatText("An error was found in the %s at line %s and column %s (%s)",
                 {GetDescription(), std::to_string(line), std::to_string(column), text}),
      line, column);
}

void TKVNCompiledExpr::SetTree(TKVNExprToken* root) {
  // Read before the old tree goes: root may lie inside it.
  std::string text;
  if (root != nullptr && root->Parent() != nullptr) text = root->Parent()->Text;
  TKVNExpr::SetTree(root);
  SetTextDirectly(std::move(text));
  // A tree handed in counts as prepared, so SetPrepared(true) does not parse over it; a null root
  // leaves the expression unprepared.
  prepared_ = root != nullptr;
}

std::int64_t TKVNCompiledExpr::MemorySize() const {
  return TKVNExpr::MemorySize() + static_cast<std::int64_t>(sql_text_.size());
}

// Children come before their node, so the hook sees a node after everything below it. The walk
// itself deletes nothing; that is left to the inherited FreeTree.
void TKVNCompiledExpr::ReleaseTokens(TKVNExprToken* node) {
  if (node == nullptr) return;
  ReleaseTokens(node->Left());
  ReleaseTokens(node->Right());
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) ReleaseTokens(node->Item(i));
  ReleaseToken(node);
}

void TKVNCompiledExpr::FreeTree() {
  // A tree owned elsewhere does not go through the release hook.
  if (OwnsTree() && Tree != nullptr) {
    try {
      ReleaseTokens(Tree);
    } catch (...) {
      // The tree is given up even when a release hook throws, and the error still reaches the
      // caller.
      TKVNExpr::FreeTree();
      throw;
    }
  }
  TKVNExpr::FreeTree();
}

void TKVNCompiledExpr::Assign(const TKVNExpr& other) {
  const auto* compiled = dynamic_cast<const TKVNCompiledExpr*>(&other);
  // Taken first: setting the tree rewrites the text, also when other is this expression.
  std::string text = compiled != nullptr ? compiled->sql_text_ : std::string();
  const bool prepared = compiled != nullptr && compiled->prepared_;
  TKVNExpr::Assign(other);
  if (compiled != nullptr) {
    // Copied rather than derived from the tree, since a source can be prepared and have no tree.
    prepared_ = prepared;
    SetTextDirectly(std::move(text));
  }
}

// Trees decide when both sides are prepared or the other is not a compiled expression. Otherwise
// equal trees or equal texts are enough: unprepared, "a+b" equals "A+B" but not "a + b".
bool TKVNCompiledExpr::Equals(const TKVNExpr& other) const {
  const auto* compiled = dynamic_cast<const TKVNCompiledExpr*>(&other);
  const bool both_prepared = compiled != nullptr && prepared_ && compiled->prepared_;
  // Two texts not parsed yet have no trees to tell them apart: the texts decide.
  const bool no_trees = Tree == nullptr && other.Tree == nullptr;
  if (!(compiled != nullptr && !both_prepared && no_trees) && TreesEqual(Tree, other.Tree))
    return true;
  if (compiled == nullptr || both_prepared) return false;
  return EqualsIgnoreCase(sql_text_, compiled->sql_text_);
}

void TKVNCompiledExpr::SaveToStream(TKVNMemoryStream& stream) {
  // The text alone is stored; the tree is built again by preparing after a load.
  stream.WriteString(sql_text_, 0, false);
}

void TKVNCompiledExpr::LoadFromStream(TKVNMemoryStream& stream) {
  std::string text = stream.ReadString(false);
  if (text == sql_text_) return;
  SetTextDirectly(std::move(text));
  // Drops the tree of the former text without going through TextChanged.
  SetPrepared(false);
}

// Does not prepare first: Tree is passed as it stands, possibly null.
void TKVNCompiledExpr::BuildFormattedText(std::string& text) {
  BuildText(Tree, true, text, true, UseCosts);
}

// ---- base answers of the hooks

TKVNExprToken* TKVNCompiledExpr::Parse() { return nullptr; }

void TKVNCompiledExpr::Validate() {}

void TKVNCompiledExpr::GetDatabaseName(const TKVNExprToken* node, std::string& name) {
  name.clear();
  // Unlike the schema and table answers below, this one is given for column references only; an
  // empty name means no answer.
  if (node == nullptr || node->Kind != kKindColumnRef) return;
  if (const TKVNExprToken* entry = FirstFromEntry(node)) name = entry->DatabaseName;
}

void TKVNCompiledExpr::GetSchemaName(const TKVNExprToken* node, std::string& name) {
  name.clear();
  if (const TKVNExprToken* entry = FirstFromEntry(node)) name = entry->SchemaName;
}

void TKVNCompiledExpr::GetTableName(const TKVNExprToken* node, std::string& name) {
  name.clear();
  // The first FROM entry is taken without checking whether it has the column: with FROM a, b the
  // answer is a.
  if (const TKVNExprToken* entry = FirstFromEntry(node)) name = entry->Name;
}

void TKVNCompiledExpr::EnterDatabase(TKVNExprToken*) {}

void TKVNCompiledExpr::LeaveDatabase(TKVNExprToken*) {}

void TKVNCompiledExpr::ExpandSelectAll(TKVNExprToken*, TKVNExprToken*, std::int32_t&,
                                       TKVNExprToken*) {}

void TKVNCompiledExpr::ExpandColumnList(TKVNExprToken*, TKVNExprToken*) {}

void TKVNCompiledExpr::OpenQualifiedDatabase(TKVNExprToken*) {}

void TKVNCompiledExpr::CloseQualifiedDatabase(TKVNExprToken*) {}

TKVNExprToken* TKVNCompiledExpr::GetFunctionParam(const std::string&, std::int32_t) {
  return nullptr;
}

TKVNExprToken* TKVNCompiledExpr::GetProcedureParam(const std::string&, std::int32_t) {
  return nullptr;
}

bool TKVNCompiledExpr::TableHasColumn(const TKVNExprToken*, const TKVNExprToken*) { return false; }

void TKVNCompiledExpr::BindName(TKVNExprToken*, std::uint8_t) {}

void TKVNCompiledExpr::ReleaseToken(TKVNExprToken*) {}

bool TKVNCompiledExpr::HasTextIndex(const TKVNExprToken*) { return false; }

void TKVNCompiledExpr::ResolveRowReference(TKVNExprToken* node) {
  if (node != nullptr) node->Code = 0;
}

void TKVNCompiledExpr::AddTableReference(TKVNExprToken*) {}

void TKVNCompiledExpr::AddColumnReference(TKVNExprToken*) {}

void TKVNCompiledExpr::AddFunctionReference(TKVNExprToken*) {}

void TKVNCompiledExpr::AddProcedureReference(TKVNExprToken*) {}

std::int32_t TKVNCompiledExpr::GetRowSize() { return 0; }

std::int32_t TKVNCompiledExpr::GetRowCount() { return 0; }

void TKVNCompiledExpr::GetScanName(std::string& name) { name.clear(); }

// Resets what an earlier run left on the node, which must not be null here.
void TKVNCompiledExpr::OptimizeCondition(TKVNExprToken* node, bool) {
  node->OptimizeLevel = 0;
  node->RowEstimate = 0;
  node->CostEstimate = 0;
  node->IndexName.clear();
  node->UnindexedColumns.clear();
}

// Parsing waits until the next prepare. While a SetPrepared is running this call has no effect.
void TKVNCompiledExpr::TextChanged() { SetPrepared(false); }

void TKVNCompiledExpr::AfterPrepare() {}

void TKVNCompiledExpr::AfterUnprepare() {}

void TKVNCompiledExpr::BuildText(const TKVNExprToken*, bool, std::string& text, bool, bool) {
  text.clear();
}

void TKVNCompiledExpr::Unvalidate() {}

}  // namespace kvn
