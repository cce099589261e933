// TKVNPreparedExpr: a tree prepared once for evaluation row after row (filters, per-row
// conditions). Preparing chooses, node by node, a step of the node's own type: columns of the
// current row are read straight from the row buffer, constants are parsed once, whole-number
// and float arithmetic, comparisons, AND, OR, NOT, IS NULL and LIKE with a constant pattern run
// on native numbers and characters; every other node runs through the evaluator as before.
// Results, NULL rules and errors are those of the evaluator: a step whose result leaves its
// type's range hands the node to the evaluator, which raises the error.
//
// Only the root's value is written (by Evaluate); the values of the nodes below it are not
// kept up to date. Without standard NULL behaviour the whole tree runs through the evaluator.
#ifndef DBENGINE_QUERY_PREPARED_EXPR_H
#define DBENGINE_QUERY_PREPARED_EXPR_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

class TKVNContainedRowExprValue;
class TKVNContainedValue;
class TKVNExprToken;
class TKVNLocalExprEvaluator;
class TKVNMemoryStream;
class TKVNRowLayout;
class TKVNRowValue;
class TKVNRowValues;
class TKVNValue;
class TKVNValues;
class TKVNWholeStore;

// A whole-number column of the row plus a constant, as a row read in place gives it: present
// where the has-value byte at offset is set, the column's data (size bytes, little-endian)
// after it; the sum is the column's value plus addend, within low and high.
struct TKVNColumnSum {
  std::int32_t offset = 0;
  std::int32_t size = 0;
  std::int64_t addend = 0;
  std::int64_t low = 0;
  std::int64_t high = 0;
};

// An IF over whole numbers whose answer over a row in place is decided by the states of a few
// text columns of the row alone, each NULL, blank (empty or blanks alone) or filled: the
// answer for every combination of the states is in answers, the first column's state at the
// lowest digit of the index (base three). The columns as they were bound when described.
struct TKVNBlankTable {
  static constexpr std::size_t kMostColumns = 5;
  struct Column {
    std::int32_t offset = 0;  // of the has-value byte
    std::int32_t length = 0;  // declared
    bool fixed = false;
  };
  Column columns[kMostColumns];
  std::size_t count = 0;
  const std::int64_t* answers = nullptr;

  // The answer over a row in place (of at least the bytes the columns were bound to read);
  // false, with no answer, where a column's text ends in a blank, which only the IF's own
  // step looks through.
  bool AnswerAt(const std::uint8_t* row, std::int64_t& answer) const;
};

namespace prepared {
struct TestsBuilder;
}  // namespace prepared

// A condition over a row in place brought down to tests of the row's own stored columns
// against constants, joined by AND, OR and NOT: each test's truth value (FALSE, TRUE or NULL)
// is read from the row's bytes alone, and the condition's answer for every combination of
// them is worked out once, with the NULL rules of the steps it stands for. A walk over many
// rows then tests each row with one short loop rather than a step for each node. The tests
// read no other row and go to no evaluator, so testing every one of them (where the steps
// would stop at the first operand that decides) answers the same. Filled by
// TKVNPreparedExpr::ColumnTestsOf, as the columns are bound at that moment.
class TKVNColumnTests {
 public:
  static constexpr std::size_t kMostTests = 6;
  enum class Kind : std::uint8_t {
    kTruth,  // a truth-value column: its answer for FALSE, then for TRUE
    kText,   // characters against a constant: for ordering before, as or after it
    kEqual,  // the same where only equal or not counts: for unequal, then for equal
    kBlank,  // characters against blanks alone: for filled, then for blank
  };
  struct Test {
    Kind kind = Kind::kTruth;
    std::int32_t offset = 0;  // of the has-value byte
    std::int32_t length = 0;  // declared, for characters
    bool fixed = false;
    // The truth values (0 FALSE, 1 TRUE, 2 NULL) the test answers, by the cases of its kind.
    std::uint8_t answers[3] = {2, 2, 2};
    // kText and kEqual: the constant without its trailing blanks, upper-cased through upper
    // when compared without case (upper nil: compared byte for byte).
    std::string constant;
    const char* upper = nullptr;
    // Where the test's truth value counts in a combination's index, and the level of decided
    // answers read after it (set by ColumnTestsOf).
    std::size_t scale = 1;
    const std::uint8_t* decided = nullptr;
  };

  TKVNColumnTests() = default;
  // The tests point into the decided answers they own.
  TKVNColumnTests(const TKVNColumnTests&) = delete;
  TKVNColumnTests& operator=(const TKVNColumnTests&) = delete;

  // The condition's answer over a row of size bytes: true, with holds set to whether it is
  // TRUE, when the row holds every column the tests read; false otherwise, a row the
  // prepared form's own run must answer. The tests are read in order until those read
  // decide the answer whatever the others' values.
  [[gnu::always_inline]] bool HoldsAt(const std::uint8_t* row, std::int64_t size,
                                      bool& holds) const {
    if (size < extent_) return false;
    std::size_t index = 0;
    for (const Test* test = tests_;; ++test) {
      index += test->scale * TruthAt(*test, row);
      const std::uint8_t answer = test->decided[index];
      if (answer != kOpen) {
        holds = answer != 0;
        return true;
      }
    }
  }
  std::size_t Count() const { return count_; }

 private:
  friend class TKVNPreparedExpr;
  friend struct prepared::TestsBuilder;

  static constexpr std::uint8_t kOpen = 2;  // not decided by the tests read so far

  [[gnu::always_inline]] static std::size_t TruthAt(const Test& test, const std::uint8_t* row) {
    if (row[test.offset] == 0) return 2;
    const std::uint8_t* data = row + test.offset + 1;
    if (test.kind == Kind::kTruth) return test.answers[data[0] != 0 ? 1 : 0];
    std::size_t size = static_cast<std::size_t>(test.length);
    if (!test.fixed) {
      std::uint16_t count = 0;
      std::memcpy(&count, data, sizeof(count));
      size = std::min<std::size_t>(count, size);
      data += 2;
    }
    // Trailing blanks count for nothing.
    while (size > 0 && data[size - 1] == ' ') --size;
    if (test.kind == Kind::kBlank) return test.answers[size == 0 ? 1 : 0];
    if (test.kind == Kind::kText) return OrderedAnswer(test, data, size);
    if (size != test.constant.size()) return test.answers[0];
    const auto* constant = reinterpret_cast<const std::uint8_t*>(test.constant.data());
    if (test.upper == nullptr) {
      for (std::size_t i = 0; i < size; ++i)
        if (data[i] != constant[i]) return test.answers[0];
    } else {
      for (std::size_t i = 0; i < size; ++i)
        if (static_cast<std::uint8_t>(test.upper[data[i]]) != constant[i]) return test.answers[0];
    }
    return test.answers[1];
  }
  // A kText test's answer over its characters without trailing blanks.
  static std::size_t OrderedAnswer(const Test& test, const std::uint8_t* data, std::size_t size);

  Test tests_[kMostTests];
  std::size_t count_ = 0;
  std::int64_t extent_ = 0;
  // For the first i + 1 tests' truth values (the first test's at the lowest digit, base
  // three), at levels_[i] on: 1 where the condition is TRUE whatever the other tests answer,
  // 0 where it is not TRUE whatever they answer, kOpen where that depends on them. The last
  // level decides every combination.
  std::vector<std::uint8_t> decided_;
};

namespace prepared {
class BoolStep;
class ColumnStep;
class FloatStep;
class IntStep;
class Step;
class TextStep;
struct Frame;
}  // namespace prepared

class TKVNPreparedExpr {
 public:
  // A walk over rows evaluates its first rows through the evaluator and prepares the trees it
  // runs on this row: a short walk never pays for preparing.
  static constexpr std::int32_t kPrepareAfterRows = 16;
  // Select items and a live cursor's computed columns are prepared at their fourth row, which
  // runs prepared: preparing an item costs about two and a half of its rows through the
  // evaluator, a prepared row about a tenth of one. A run of up to three rows pays nothing for
  // preparing, and a longer one pays less than three evaluator rows over preparing at once.
  static constexpr std::int32_t kPrepareItemsAtRow = 4;

  // What installs the evaluator's context for one run, called before a node of the run first
  // goes to the evaluator (again for each such node: it installs once and then does nothing),
  // so that a run of native steps alone sets up nothing. The caller undoes it after the run.
  class ContextEntry {
   public:
    virtual void Enter() = 0;

   protected:
    ~ContextEntry() = default;
  };

  // What enters the evaluator's context over a row, made once by its owner (a live cursor's
  // computed column) for all the runs over its rows. Enter installs the context for the row,
  // what it installs placed in the space given; Leave ends that, in the same space. Both come
  // only with a node of the run that goes to the evaluator, Leave when the run ends.
  class RowContext {
   public:
    static constexpr std::size_t kSpace = 64;
    virtual void Enter(TKVNRowValues& row, void* space) = 0;
    virtual void Leave(void* space) = 0;

   protected:
    ~RowContext() = default;
  };

  // The tree must stay as it is for the life of the prepared form.
  TKVNPreparedExpr(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& root);
  ~TKVNPreparedExpr();
  TKVNPreparedExpr(const TKVNPreparedExpr&) = delete;
  TKVNPreparedExpr& operator=(const TKVNPreparedExpr&) = delete;

  // Evaluates over the installed context's current row; the result is in the root's value.
  void Evaluate();
  // The same over the given row, for a caller that knows it is the row every column of the
  // tree refers to (nil: the context's current row).
  void EvaluateOn(TKVNValues* row);
  // The same, the result then handed to the row value as Assign hands it over from the root's
  // value. A present whole number, float, truth value or text of the row value's own type,
  // which the root's value would hold as it is, goes straight into the row, and the root's
  // value is left unwritten; NULL and everything else pass through the root's value. Inline:
  // the caller's one call goes straight to the way of the root's shape.
  // A whole number goes through the store the caller planned for the target, when it gives one
  // (a target whose Plan failed is handed over without).
  void EvaluateInto(TKVNValues* row, TKVNRowValue& target,
                    const TKVNWholeStore* store = nullptr) {
    if (int_root_ != nullptr)
      EvaluateWholeInto(row, target, store);
    else
      EvaluateIntoByShape(row, target);
  }
  // Whether the root is a whole number, which EvaluateInto hands over through a planned store.
  bool WholeRoot() const { return int_root_ != nullptr; }
  // Whether the root is a whole-number column plus (or minus) a constant, which is then
  // described as its columns are bound now: over a row in place, a present column whose sum
  // keeps within the range is the root's present value, and anything else is left to
  // EvaluateInto or EvaluateWholeAt.
  bool ColumnSumOf(TKVNColumnSum& sum) const;
  // Whether the root is an IF answered by the states of text columns alone, which is then
  // described as its columns are bound now: over a row in place its present value is the
  // table's answer, and anything else is left to EvaluateInto or EvaluateWholeAt.
  bool BlankTableOf(TKVNBlankTable& table) const;
  // The bytes of the row buffer the tree's columns read in place over these row values (bound
  // to them as EvaluateInto binds them), -1 when it reads none in place over them.
  std::int64_t InPlaceExtent(TKVNValues* values);
  // Whether the columns are still bound in place to these row values, as InPlaceExtent left
  // them: a buffer of theirs of that many bytes is then read as EvaluateInto reads it.
  bool InPlaceOver(const TKVNValues* values) const {
    return in_place_ && values == seen_values_;
  }
  // EvaluateInto of a whole-number root over these row values, for which InPlaceOver holds,
  // their buffer's memory given as the caller found it (of at least InPlaceExtent bytes); a
  // present number goes through the store planned for the target into its row buffer's memory
  // and size, found by the caller for the row.
  void EvaluateWholeAt(TKVNValues* values, const std::uint8_t* row, TKVNRowValue& target,
                       const TKVNWholeStore& store, std::uint8_t* to, std::int64_t to_size);
  // The same for a value that is no row value: a present whole number, float or truth value
  // goes straight into a value of the root's own data type, as Assign would set it from the
  // root's value, which is left unwritten; NULL goes straight in as well, and everything else
  // passes through the root's value. The evaluator's context is entered through entry.
  void EvaluateIntoValue(TKVNValues* row, TKVNValue& target, ContextEntry& entry);
  // The same into a computed row value's result, whose type's own setters are called
  // straight: every read of a prepared computed column of a live cursor comes here.
  void EvaluateIntoValue(TKVNValues* row, TKVNContainedRowExprValue& target, ContextEntry& entry);
  // EvaluateIntoValue over the row, into a value or a computed result, its context entered
  // through context: a read of a prepared computed column of a live cursor in one call, which
  // its caller may make its last. Answers true.
  bool EvaluateOverRow(TKVNRowValues& row, TKVNContainedRowExprValue& target,
                       RowContext& context);
  bool EvaluateOverRow(TKVNRowValues& row, TKVNValue& target, RowContext& context);
  // A condition's answer: true only for TRUE. The root's value is not written.
  bool IsTrue();
  // Whether the tree is a condition that reads its columns in place from the buffer of these
  // row values, as a run over them last bound it: another row of the same layout may then be
  // tested by its bytes alone (IsTrueInPlace).
  bool ConditionInPlaceOver(const TKVNValues* values) const;
  // IsTrue over a row given by its bytes, laid out as the values of ConditionInPlaceOver.
  // entry puts the row in those values before a node first goes to the evaluator (a step
  // that can't answer natively, or a row shorter than the columns read).
  bool IsTrueInPlace(const TKVNMemoryStream& row, ContextEntry& entry);
  // Whether the condition, as ConditionInPlaceOver finds it, comes down to tests of its
  // row's stored columns against constants; fills tests so if it does (as the columns are
  // bound now), and then a row tests TRUE through them exactly when IsTrueInPlace answers
  // true.
  bool ColumnTestsOf(TKVNColumnTests& tests) const;
  // How many nodes run as native steps (the rest through the evaluator).
  std::int32_t NativeStepCount() const { return native_steps_; }
  // Whether every column the native steps read from the row is still a column of the row: one
  // marked an outer reference since then reads another row, which only the evaluator finds.
  bool ColumnsStillOfTheRow() const;
  // Whether the tree holds only what reads the current row and nothing else: plain columns,
  // constants, operators, predicates and IF; no sub-query, aggregate, parameter, variable or
  // reference to a select item. Such a tree may be prepared for a walk over rows and evaluated
  // there through either form.
  static bool ReadsOnlyTheRow(const TKVNExprToken& tree);
  // The same, but sub-queries may stand as operands: each runs as one step through the
  // evaluator, reading there what it reads. A select item of that shape may be prepared.
  static bool ReadsTheRowBesideSubQueries(const TKVNExprToken& tree);

 private:
  static bool Reads(const TKVNExprToken& tree, bool sub_queries);
  // EvaluateInto of a whole-number root, the commonest computed item: into a target of its
  // own type with the least around it (through the planned store when one is given, else the
  // target's StoreWhole), into any other through EvaluateIntoByShape.
  void EvaluateWholeInto(TKVNValues* row, TKVNRowValue& target, const TKVNWholeStore* store);
  // EvaluateInto of a root that is no whole number of the target's type.
  void EvaluateIntoByShape(TKVNValues* row, TKVNRowValue& target);
  // A whole number the target didn't take (or NULL) handed over through the root's value.
  [[gnu::noinline]] void WholeThroughRoot(bool present, std::int64_t value, TKVNRowValue& target);
  template <typename Target>
  void IntoValue(TKVNValues* row, Target& target, ContextEntry& entry);
  // IntoValue of a root whose value can't go straight into the target: through the root's
  // value. Out of line, so that the native way keeps no frame for it.
  void IntoValueThroughRoot(TKVNValues* row, TKVNValue& target, ContextEntry& entry);
  // Where the row's buffer is, when its columns can be read in place.
  void ResolveRow(prepared::Frame& frame, TKVNValues* values);
  // Takes the row values and, on a layout not seen before, binds the columns to it.
  void BindRow(TKVNValues* values);
  TKVNValues* ContextRow() const;
  // Whether the root's varying text value would hold the text as it is: it limits no length
  // (a CAST's value does), or the text is within the declared length, so that it is neither
  // refused nor cut.
  bool HeldAsGiven(std::string_view text) const;
  // Checks every column step against the row's layout and takes the columns' offsets.
  bool BindColumns(const TKVNRowLayout& layout);

  TKVNLocalExprEvaluator& evaluator_;
  TKVNExprToken& root_;
  std::unique_ptr<prepared::Step> step_;
  // The root step in its shape; only the one of the root's shape is set.
  prepared::BoolStep* bool_root_ = nullptr;
  prepared::IntStep* int_root_ = nullptr;
  prepared::FloatStep* float_root_ = nullptr;
  prepared::TextStep* text_root_ = nullptr;
  // Whether the root's present value is a whole number, float or truth value, which goes
  // straight into a value of the root's own data type.
  bool value_root_ = false;
  std::vector<prepared::ColumnStep*> columns_;  // owned by the step tree
  std::int32_t native_steps_ = 0;
  // The root's value when it holds varying text, so that text it would hold as given may go
  // straight to a row value; nil otherwise.
  TKVNContainedValue* varying_text_ = nullptr;
  // The row values last seen and whether their columns matched the column steps.
  TKVNValues* seen_values_ = nullptr;
  const TKVNRowLayout* seen_layout_ = nullptr;
  TKVNRowValues* rows_ = nullptr;
  bool in_place_ = false;
  std::int64_t extent_ = 0;  // bytes of the row buffer the column steps read
};

namespace prepared {

// A text column's state over a row in place as a blank test reads it (0 NULL, 1 blank,
// 2 filled): present where the has-value byte is set, its characters a fixed column's declared
// length, or a varying column's stored length up to the declared one. Text that ends in a blank
// is blank only when it holds blanks alone: its state is then ended's answer over its
// characters. Inline: the IF's step and a writer of result rows both read the states this way.
template <typename Ended>
[[gnu::always_inline]] inline std::size_t BlankStateAt(const std::uint8_t* row,
                                                       std::int32_t offset, std::int32_t length,
                                                       bool fixed, Ended&& ended) {
  if (row[offset] == 0) return 0;
  const std::uint8_t* data = row + offset + 1;
  std::size_t size = static_cast<std::size_t>(length);
  if (!fixed) {
    std::uint16_t count = 0;
    std::memcpy(&count, data, sizeof(count));
    size = std::min<std::size_t>(count, size);
    data += 2;
  }
  if (size == 0) return 1;
  if (data[size - 1] != ' ') return 2;
  return ended(reinterpret_cast<const char*>(data), size);
}

}  // namespace prepared

inline bool TKVNBlankTable::AnswerAt(const std::uint8_t* row, std::int64_t& answer) const {
  bool ended = false;
  std::size_t index = 0;
  for (std::size_t i = count; i-- > 0;) {
    const Column& column = columns[i];
    index = index * 3 + prepared::BlankStateAt(row, column.offset, column.length, column.fixed,
                                               [&ended](const char*, std::size_t) {
                                                 ended = true;
                                                 return std::size_t{0};
                                               });
  }
  if (ended) return false;
  answer = answers[index];
  return true;
}

}  // namespace kvn

#endif  // DBENGINE_QUERY_PREPARED_EXPR_H
