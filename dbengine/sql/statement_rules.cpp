// The statement rules of the validator: INSERT, UPDATE and DELETE (kept in a query-shaped
// node whose item 6 holds the target table), CREATE and ALTER by object kind with their
// option values, table elements and alterations, IMPORT and EXPORT, and the administration
// statements with option values. Option values must be constants of their class; the rule
// tables are filled here, once, by the constructor.
#include <string>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/sql/byte_scope.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_rewrites.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/statement_codes.h"
#include "dbengine/sql/type_rules.h"
#include "dbengine/sql/validator.h"
#include "dbengine/sql/validator_nodes.h"

namespace kvn {
namespace {

// Table elements and alterations.
constexpr std::uint8_t kElementAdd = 1;
// This code and the next stand on the rule node of a column (item 2). With either one the column
// must have an integer type, and items 0 and 1 of the rule must be integer constants.
constexpr std::uint8_t kAlterIdentityByDefault = 153;
constexpr std::uint8_t kAlterIdentityAlways = 162;
// Stands on an altered column whose only checked value is the integer in item 6.
constexpr std::uint8_t kAlterColumnMove = 167;
// Stands on an altered column whose only checked value is the integer in item 7.
constexpr std::uint8_t kAlterColumnRestart = 171;
// Used on altered columns and altered constraints alike; in both the text is item 5.
constexpr std::uint8_t kDescriptionOnly = 174;

// The bound is inclusive: 10000 is accepted and 9999 refused.
constexpr std::int64_t kLowestErrorCode = 10000;

}  // namespace

// Stores each rule at its statement code minus the first statement code. Codes that share a rule
// keep their checked values at the same item numbers, so moving an item in one of them means
// splitting the rule. Statements not listed, such as DROP or GRANT, get no rule here.
void TKVNExprValidater::FillStatementRules() {
  const auto set = [this](std::uint8_t code, TKVNValidationRule rule) {
    StatementRules[static_cast<std::size_t>(code - kFirstStatementCode)] = rule;
  };
  set(kStmtAlter, &TKVNExprValidater::ValidateCreateOrAlter);
  set(kStmtCreate, &TKVNExprValidater::ValidateCreateOrAlter);
  set(kStmtBackup, &TKVNExprValidater::ValidateBackup);
  set(kStmtSaveUpdates, &TKVNExprValidater::ValidateBackup);
  set(kStmtDelete, &TKVNExprValidater::ValidateDelete);
  set(kStmtDisconnectSession, &TKVNExprValidater::ValidateServerSession);
  set(kStmtRemoveSession, &TKVNExprValidater::ValidateServerSession);
  set(kStmtResetSessionStatistics, &TKVNExprValidater::ValidateServerSession);
  set(kStmtExport, &TKVNExprValidater::ValidateImportExport);
  set(kStmtImport, &TKVNExprValidater::ValidateImportExport);
  set(kStmtInsert, &TKVNExprValidater::ValidateInsert);
  set(kStmtMigrate, &TKVNExprValidater::ValidateMigrate);
  set(kStmtUpdate, &TKVNExprValidater::ValidateUpdate);
}

// ---- constant option values

void TKVNExprValidater::CheckConstantCharacter(TKVNExprToken* node) {
  // Null means that the option was not written, so callers can pass optional items without testing
  // them.
  if (node == nullptr) return;
  // The kind is checked first, so anything but a constant is refused before it is validated.
  CheckKind(node, kKindConstant);
  ValidateNode(node);
  CheckCharacter(node);
}

// Does the same check as CheckConstantCharacter but keeps secret_depth_ raised while it runs.
// Being a counter and not a flag, it returns to its former value even when calls nest.
void TKVNExprValidater::CheckConstantSecret(TKVNExprToken* node) {
  ++secret_depth_;
  try {
    CheckConstantCharacter(node);
  } catch (...) {
    // The check reports bad input by throwing, so the counter has to be lowered on this path too;
    // otherwise it would stay raised for whatever this validator handles next.
    --secret_depth_;
    throw;
  }
  --secret_depth_;
}

// An option value: absent, or a constant of the class.
void TKVNExprValidater::CheckConstantOf(TKVNExprToken* node, const TKVNTypeCheck& check) {
  if (node == nullptr) return;
  CheckKind(node, kKindConstant);
  ValidateNode(node);
  CheckType(node, check);
}

// This wrapper and the three after it differ only in the type set; null and non-constant nodes are
// dealt with in CheckConstantOf.
void TKVNExprValidater::CheckConstantInteger(TKVNExprToken* node) {
  CheckConstantOf(node, kSetInteger);
}

void TKVNExprValidater::CheckConstantNumeric(TKVNExprToken* node) {
  CheckConstantOf(node, kSetNumeric);
}

void TKVNExprValidater::CheckConstantDate(TKVNExprToken* node) {
  CheckConstantOf(node, kSetDate);
}

void TKVNExprValidater::CheckConstantTime(TKVNExprToken* node) {
  CheckConstantOf(node, kSetTime);
}

// ---- administration statements

void TKVNExprValidater::ValidateBackup(TKVNExprToken* statement) {
  // Serves both BACKUP and SAVE UPDATES, so items 4 and 5 must mean the same in the two
  // statements.
  CheckConstantCharacter(statement->Item(4));
  CheckConstantInteger(statement->Item(5));
}

void TKVNExprValidater::ValidateServerSession(TKVNExprToken* statement) {
  // One rule for three session statements, each with its integer in item 0.
  CheckConstantInteger(statement->Item(0));
}

void TKVNExprValidater::ValidateMigrate(TKVNExprToken* statement) {
  const TKVNExprToken* pairs = statement->Item(1);
  for (std::int32_t i = 0; pairs != nullptr && i < pairs->ItemCount(); ++i) {
    const TKVNExprToken* pair = pairs->Item(i);
    // Only the kind of the right side is checked here, not its type. A missing list, pair or right
    // side is passed over.
    if (pair != nullptr && pair->Right() != nullptr) CheckKind(pair->Right(), kKindConstant);
  }
}

void TKVNExprValidater::ValidateImportExport(TKVNExprToken* statement) {
  // An option left out is fine, but one written as an empty string is refused. The text is read
  // only after the node has proved to be a character constant.
  const auto not_empty = [this](TKVNExprToken* node, const char* reason) {
    if (node == nullptr) return;
    CheckConstantCharacter(node);
    if (node->Text.empty()) RaiseInvalid(node, reason);
  };
  not_empty(statement->Item(5), "the delimiter character cannot be empty");
  not_empty(statement->Item(6), "the quote character cannot be empty");
  // Unlike the delimiter and the quote character, this value may be an empty string.
  CheckConstantCharacter(statement->Item(7));
  // The format is itself a constant that carries two further optional constants as its items, so
  // all three are checked.
  if (TKVNExprToken* time_format = statement->Item(8)) {
    CheckConstantCharacter(time_format);
    CheckConstantCharacter(time_format->Item(0));
    CheckConstantCharacter(time_format->Item(1));
  }
  not_empty(statement->Item(9), "the decimal character cannot be empty");
  // Here the node is only a holder: its two items are checked, not the node itself.
  if (TKVNExprToken* literals = statement->Item(10)) {
    CheckConstantCharacter(literals->Item(0));
    CheckConstantCharacter(literals->Item(1));
  }
  if (TKVNExprToken* max_rows = statement->Item(12)) {
    // A unary node is let through as well as a plain constant, so a signed number such as -1 is
    // accepted; the type check afterwards still demands an integer.
    TKVNTypeSet kinds;
    kinds.set(kKindConstant);
    kinds.set(kKindUnary);
    CheckKinds(max_rows, kinds);
    ValidateNode(max_rows);
    CheckType(max_rows, kSetInteger);
  }
}

// ---- data statements

void TKVNExprValidater::ValidateTargetTable(TKVNExprToken* statement_query) {
  // The target is the first entry of the FROM list. Its database is opened before the name is
  // checked, as the name may refer to a database other than the current one. INSERT, UPDATE and
  // DELETE all call this before they look at columns or conditions.
  TKVNExprToken* target = statement_query->Item(kQueryFrom)->Item(0);
  Expression->OpenQualifiedDatabase(target);
  CheckName(target, kKindFromEntry);
}

// Settles the column list first, then compares it with either a source query (item 4) or a list of
// value rows (item 3). The query takes precedence, and having neither is accepted.
void TKVNExprValidater::ValidateInsert(TKVNExprToken* statement) {
  TKVNExprToken* query = statement->Item(0);
  ValidateTargetTable(query);
  TKVNExprToken* target = query->Item(kQueryFrom)->Item(0);
  TKVNExprToken* columns = query->Item(kQuerySelectList);
  if (columns->ItemCount() == 0) {
    // An omitted column list is filled in from the target, so the count checks below always
    // compare with real columns. For a table that expands to three columns, VALUES (1, 2) is
    // refused because 2 differs from 3.
    Expression->ExpandColumnList(target, columns);
  } else {
    for (std::int32_t i = 0; i < columns->ItemCount(); ++i) ValidateNode(columns->Item(i));
  }
  const char* const kCountMismatch =
      "the number of INSERT values does not match the number of columns";
  if (TKVNExprToken* source = query->Item(4)) {
    ValidateQuery(source);
    TKVNExprToken* select_list = source->Item(kQuerySelectList);
    if (VisibleColumnCount(source) != columns->ItemCount())
      RaiseInvalid(select_list, kCountMismatch);
    // Two indexes are needed because hidden columns take no part: i walks the whole select list
    // while k moves on only for visible ones. With a, a hidden column and b selected into x and y,
    // a is matched with x and b with y.
    for (std::int32_t i = 0, k = 0; i < select_list->ItemCount(); ++i) {
      TKVNExprToken* column = select_list->Item(i);
      if (IsHiddenColumn(column)) continue;
      CheckAssignableTo(column, columns->Item(k++));
    }
    return;
  }
  TKVNExprToken* rows = query->Item(3);
  if (rows == nullptr) return;
  // Set up only after the query branch has returned, so it applies to value rows and not to a
  // source query.
  TKVNByteScope code(NewParameterCode, kParamInOut);
  for (std::int32_t i = 0; i < rows->ItemCount(); ++i) {
    TKVNExprToken* row = rows->Item(i);
    ValidateNode(row);
    // The row is read from its slot again because validation may put another node there; the
    // checks must see the current one.
    row = rows->Item(i);
    CheckKind(row, kKindRowValue);
    // The count is compared before the loop, which uses one index for both lists.
    if (row->ItemCount() != columns->ItemCount()) RaiseInvalid(row, kCountMismatch);
    for (std::int32_t k = 0; k < row->ItemCount(); ++k)
      CheckAssignableTo(row->Item(k), columns->Item(k));
  }
}

// Targets and values are two parallel lists matched by position. The first loop finishes every
// target before the second compares a value with it, so assignability is judged against validated
// columns.
void TKVNExprValidater::ValidateUpdate(TKVNExprToken* statement) {
  TKVNExprToken* query = statement->Item(0);
  ValidateTargetTable(query);
  TKVNExprToken* targets = query->Item(kQuerySelectList);
  TKVNExprToken* values = query->Item(3);
  for (std::int32_t i = 0; i < targets->ItemCount(); ++i) {
    ValidateNode(targets->Item(i));
    TKVNExprToken* target = targets->Item(i);
    // A target is either one column or a parenthesised group such as (a, b), in which each member
    // must itself be a column reference.
    if (target->Kind == kKindRowValue) {
      for (std::int32_t k = 0; k < target->ItemCount(); ++k)
        CheckKind(target->Item(k), kKindColumnRef);
    } else {
      CheckKind(target, kKindColumnRef);
    }
  }
  for (std::int32_t i = 0; values != nullptr && i < values->ItemCount(); ++i) {
    ValidateNode(values->Item(i));
    // Both nodes are fetched by index again rather than kept from before, so a node replaced
    // during validation is not missed.
    CheckAssignableTo(values->Item(i), targets->Item(i));
  }
  ValidateWhereList(query);
}

void TKVNExprValidater::ValidateDelete(TKVNExprToken* statement) {
  TKVNExprToken* query = statement->Item(0);
  // The target comes first because the conditions refer to its columns.
  ValidateTargetTable(query);
  ValidateWhereList(query);
}

// ---- CREATE and ALTER

void TKVNExprValidater::ValidateCreateOrAlter(TKVNExprToken* statement) {
  // ALTER shares this rule; the flag matters only for text filters, and ValidateTableStatement
  // looks at the code for itself.
  const bool create = statement->Code == kStmtCreate;
  // Option holds the object kind, and the item numbers have a meaning of their own under each
  // kind: item 3 is a character value for an index but a date for a job. A change to the item
  // layout of one kind must be made in its case here. Kinds without a case pass unchecked.
  switch (statement->Option) {
    case kObjectDatabase:
      CheckConstantCharacter(statement->Item(1));
      CheckConstantCharacter(statement->Item(3));
      CheckConstantCharacter(statement->Item(4));
      return;
    case kObjectFunction:
    case kObjectProcedure:
      ValidateRoutine(statement->Item(0));
      CheckConstantCharacter(statement->Item(1));
      CheckConstantNumeric(statement->Item(2));
      CheckConstantCharacter(statement->Item(3));
      return;
    case kObjectIndex:
      CheckConstantCharacter(statement->Item(3));
      return;
    case kObjectJob: {
      ValidateRoutine(statement->Item(0));
      CheckConstantDate(statement->Item(2));
      CheckConstantDate(statement->Item(3));
      const TKVNExprToken* schedule = statement->Item(4);
      // A job without a schedule gets -1, which lies outside the schedule kinds 0 to 8, so neither
      // test below matches.
      const std::int32_t kind = schedule != nullptr ? schedule->Option : -1;
      // Only the kinds that repeat every so many units have their count in item 5 checked;
      // kScheduleHourly is not one of them.
      if (kind == kScheduleEveryDays || kind == kScheduleEveryWeeks ||
          kind == kScheduleEveryHours || kind == kScheduleEveryMinutes)
        CheckConstantInteger(statement->Item(5));
      // Item 7 is checked for monthly schedules alone.
      if (kind == kScheduleMonthly) CheckConstantInteger(statement->Item(7));
      CheckConstantTime(statement->Item(10));
      CheckConstantTime(statement->Item(11));
      CheckConstantCharacter(statement->Item(12));
      CheckConstantCharacter(statement->Item(13));
      CheckConstantNumeric(statement->Item(14));
      CheckConstantCharacter(statement->Item(15));
      return;
    }
    case kObjectStore:
      // Items 7 and 10 are left out of this list on purpose, since passwords must go through
      // CheckConstantSecret.
      for (std::int32_t item : {1, 2, 3, 5, 9, 14, 15})
        CheckConstantCharacter(statement->Item(item));
      CheckConstantSecret(statement->Item(7));   // the remote user's PASSWORD
      CheckConstantSecret(statement->Item(10));  // ENCRYPTED WITH PASSWORD
      return;
    case kObjectMigrator:
    case kObjectWordGenerator:
      CheckConstantCharacter(statement->Item(2));
      return;
    case kObjectRole:
    case kObjectModule:
      CheckConstantCharacter(statement->Item(1));
      CheckConstantCharacter(statement->Item(2));
      return;
    case kObjectTable:
      ValidateTableStatement(statement);
      return;
    case kObjectTextFilter:
      // For ALTER nothing is checked here.
      if (create) {
        CheckConstantCharacter(statement->Item(1));
        CheckConstantCharacter(statement->Item(3));
      }
      return;
    case kObjectTextIndex:
      CheckConstantCharacter(statement->Item(3));
      CheckConstantInteger(statement->Item(4));
      return;
    case kObjectTrigger:
      // The WHEN clause is optional, but once written its condition must be of a logical type. It
      // is read from the holder again after validation, in case it was replaced.
      if (TKVNExprToken* when = statement->Item(4)) {
        ValidateNode(when->Item(0));
        CheckType(when->Item(0), kSetLogical);
      }
      ValidateRoutine(statement->Item(0));
      CheckConstantCharacter(statement->Item(5));
      return;
    case kObjectUser:
      // The password takes the secret path, unlike the two character options after it.
      CheckConstantSecret(statement->Item(1));
      CheckConstantCharacter(statement->Item(2));
      CheckConstantCharacter(statement->Item(3));
      return;
    case kObjectView:
      // The query behind the view is validated in full, not only its option values.
      ValidateQuery(statement->Item(1));
      CheckConstantCharacter(statement->Item(3));
      CheckConstantNumeric(statement->Item(4));
      CheckConstantCharacter(statement->Item(5));
      return;
    default:
      return;
  }
}

// Handles two forms. CREATE TABLE with a query validates that query and compares column counts;
// otherwise each added or altered element is checked, then the table options.
void TKVNExprValidater::ValidateTableStatement(TKVNExprToken* statement) {
  const TKVNExprToken* as_holder = statement->Item(1);
  if (statement->Code == kStmtCreate && as_holder != nullptr &&
      as_holder->Item(0) != nullptr) {
    TKVNExprToken* query = as_holder->Item(0);
    ValidateQuery(query);
    const TKVNExprToken* columns = statement->Item(2);
    // Defined columns are optional beside a query, so an empty list is no mismatch. If there are
    // any, their number must equal the visible query columns: two definitions over a query with
    // three visible columns are refused.
    if (columns != nullptr && columns->ItemCount() != 0 &&
        columns->ItemCount() != VisibleColumnCount(query))
      RaiseInvalid(query->Item(kQuerySelectList),
                   "the number of query columns does not match the number of defined columns "
                   "for the table");
    return;
  }
  const TKVNExprToken* elements = statement->Item(2);
  for (std::int32_t i = 0; elements != nullptr && i < elements->ItemCount(); ++i) {
    TKVNExprToken* element = elements->Item(i);
    TKVNExprToken* object = element != nullptr ? element->Item(0) : nullptr;
    if (object == nullptr) continue;
    // The element code says what is done to the object: an added column or constraint is checked
    // as a full definition, an altered one by its own code, and any other action is skipped.
    if (element->Code == kElementAdd) {
      if (object->Kind == kKindColumnName || object->Kind == kKindConstraint)
        ValidateTableElement(object);
      continue;
    }
    if (element->Code != kStmtAlter) continue;
    if (object->Kind == kKindColumnName) {
      switch (object->Code) {
        // Code 0 means that the column is defined anew, so it gets the same checks as an added
        // one.
        case 0:
          ValidateTableElement(object);
          break;
        case kAlterColumnMove:
          CheckConstantInteger(object->Item(6));
          break;
        case kAlterColumnRestart:
          CheckConstantInteger(object->Item(7));
          break;
        case kDescriptionOnly:
          CheckConstantCharacter(object->Item(5));
          break;
        default:
          break;
      }
    } else if (object->Kind == kKindConstraint) {
      // ALTER CONSTRAINT .. DESCRIPTION keeps its value where a constraint keeps its error
      // clause; every other ALTER CONSTRAINT is a whole new definition (AS).
      if (object->Code == kDescriptionOnly) {
        // Must be tested before the general case, which would take item 5 for an error clause.
        CheckConstantCharacter(object->Item(5));
      } else if (object->ItemCount() > 0) {
        ValidateTableElement(object);
      }
    }
  }
  ValidateTableOptions(statement);
}

// Constraints and columns number their items differently: item 5 is the error clause of a
// constraint but a character value of a column, whose error clause is item 3. The kind therefore
// has to be settled first.
void TKVNExprValidater::ValidateTableElement(TKVNExprToken* element) {
  if (element->Kind == kKindConstraint) {
    ValidateErrorClause(element->Item(5));
    CheckConstantCharacter(element->Item(6));
    return;
  }
  if (TKVNExprToken* type = element->Item(0)) {
    ValidateDataType(type);
    // The column node takes over the attributes of its validated type. This has to precede the
    // identity check below, which tests the type of the column node itself.
    CopyTypeAttributes(*element, *type);
  }
  if (const TKVNExprToken* compression = element->Item(1))
    CheckConstantInteger(compression->Item(0));
  if (const TKVNExprToken* rule = element->Item(2)) {
    // Other rule codes put no demand on the column type here.
    if (rule->Code == kAlterIdentityAlways || rule->Code == kAlterIdentityByDefault) {
      CheckType(element, kSetInteger);
      CheckConstantInteger(rule->Item(0));
      CheckConstantInteger(rule->Item(1));
    }
  }
  ValidateErrorClause(element->Item(3));
  CheckConstantCharacter(element->Item(5));
  CheckConstantInteger(element->Item(6));
}

void TKVNExprValidater::ValidateErrorClause(TKVNExprToken* clause) {
  if (clause == nullptr) return;
  if (TKVNExprToken* code = clause->Item(0)) {
    CheckConstantInteger(code);
    std::int64_t value = 0;
    // Text that cannot be converted, such as a number too large for 64 bits, becomes 0 and so
    // falls under the lower bound. The user then sees the same message as for a code that is too
    // small.
    try {
      value = TextToInt64(code->Text);
    } catch (...) {
      value = 0;
    }
    if (value < kLowestErrorCode)
      RaiseInvalid(code,
                   "an invalid error code was specified, the error code must be greater than or "
                   "equal to " +
                       std::to_string(kLowestErrorCode));
    // Item 1 is looked at only when the clause has a code.
    CheckConstantCharacter(clause->Item(1));
  }
}

// Called for CREATE without a query and for ALTER alike. Each option is optional, since the
// constant checks accept null.
void TKVNExprValidater::ValidateTableOptions(TKVNExprToken* statement) {
  CheckConstantCharacter(statement->Item(3));
  CheckConstantNumeric(statement->Item(4));
  // Items 7 to 14 are all integer options, so a new option of another type cannot be placed in
  // this range without changing the loop.
  for (std::int32_t item = 7; item <= 14; ++item) CheckConstantInteger(statement->Item(item));
  CheckConstantCharacter(statement->Item(15));
}

}  // namespace kvn
