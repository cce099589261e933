// The configuration objects of CREATE, ALTER, DROP and RENAME: databases, users, roles,
// modules, text filters, word generators, migrators, stores and jobs with their schedules.
// Every statement keeps a fixed item count, nil where a clause was not written, so later
// stages find each clause at its index; a partly built statement is freed on any error.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {
namespace {


// Item indexes of a job statement.
constexpr std::int32_t kJobInterval = 5;
constexpr std::int32_t kJobDays = 6;
constexpr std::int32_t kJobDayOfMonth = 7;
constexpr std::int32_t kJobOrdinal = 8;
constexpr std::int32_t kJobMonths = 9;

// The slot number of a day or month is its place here; the spelling is what a slot keeps.
constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// FIRST to FOURTH, then LAST, numbered from 1.
constexpr std::array<std::string_view, 5> kOrdinalWords = {"FIRST", "SECOND", "THIRD", "FOURTH",
                                                           "LAST"};

// A configuration object as its keywords name it; a second word, when there is one, belongs to
// the keyword (TEXT FILTER, WORD GENERATOR).
struct TKVNConfigObjectWord {
  std::string_view word;
  std::string_view second;
  std::int32_t object;
  std::uint8_t kind;
  std::string_view description;
};
constexpr TKVNConfigObjectWord kConfigObjects[] = {
    {"DATABASE", "", kObjectDatabase, kKindDatabaseName, "database name"},
    {"USER", "", kObjectUser, kKindUserName, "user name"},
    {"ROLE", "", kObjectRole, kKindRoleName, "role name"},
    {"MODULE", "", kObjectModule, kKindModuleName, "module name"},
    {"TEXT", "FILTER", kObjectTextFilter, kKindTextFilterName, "text filter name"},
    {"WORD", "GENERATOR", kObjectWordGenerator, kKindWordGeneratorName, "word generator name"},
    {"MIGRATOR", "", kObjectMigrator, kKindMigratorName, "migrator name"},
    {"JOB", "", kObjectJob, kKindJobName, "job name"},
    {"STORE", "", kObjectStore, kKindStoreName, "store name"},
};

// Reads the object keyword when it names a configuration object. TEXT counts only before
// FILTER, so that TEXT INDEX stays with the catalog objects.
const TKVNConfigObjectWord* AcceptConfigObject(TKVNExprParser& p) {
  for (const TKVNConfigObjectWord& object : kConfigObjects) {
    if (!p.IsKeyword(object.word)) continue;
    if (object.object == kObjectTextFilter && !p.PeekKeyword(object.second)) return nullptr;
    p.NextToken();
    if (!object.second.empty()) p.ExpectKeyword(object.second);
    return &object;
  }
  return nullptr;
}

// KEYWORD value where the clause is required.
void AddRequiredClause(TKVNExprParser& p, TKVNExprToken* node, std::string_view keyword,
                       std::int32_t options) {
  p.ExpectKeyword(keyword);
  node->AddItem(p.ParsePrimary(options));
}

void AddNils(TKVNExprToken* node, int count) {
  for (int i = 0; i < count; ++i) node->AddItem(nullptr);
}

// A constant without a data type, known by its text alone.
TKVNExprToken* NewMark(TKVNExprParser& p, std::string_view text) {
  TKVNExprToken* constant = p.NewNode(kKindConstant, kCodePlain);
  constant->Text = std::string(text);
  return constant;
}

TKVNExprToken* NewIntegerConstant(TKVNExprParser& p, std::string text) {
  TKVNExprToken* constant = p.NewNode(kKindConstant, kCodePlain);
  constant->SetDataType(kTypeInteger);
  constant->Text = std::move(text);
  return constant;
}

template <std::size_t N>
int NameSlot(const TKVNExprParser& p, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i)
    if (p.IsKeyword(names[i])) return static_cast<int>(i);
  return -1;
}

// Day or month names separated by commas, each filling its slot of the list with the table's
// spelling.
template <std::size_t N>
TKVNExprToken* SlotList(TKVNExprParser& p, const std::array<std::string_view, N>& names,
                        std::string_view missing, std::string_view duplicate) {
  TKVNNodeHolder list(p.NewNode(kKindContainer, kCodePlain));
  AddNils(list.Get(), static_cast<int>(N));
  do {
    const int slot = NameSlot(p, names);
    if (slot < 0) p.NotAllowed(missing);
    if (list->Item(slot) != nullptr) p.NotAllowed(duplicate);
    list->SetItem(slot, NewMark(p, names[static_cast<std::size_t>(slot)]));
    p.NextToken();
  } while (p.AcceptToken(','));
  return list.Release();
}

TKVNExprToken* DayList(TKVNExprParser& p) {
  return SlotList(p, kDayNames, "at least one day must be specified", "duplicate day specified");
}

TKVNExprToken* MonthList(TKVNExprParser& p) {
  return SlotList(p, kMonthNames, "at least one month must be specified",
                  "duplicate month specified");
}

// [ordinal] weekday: the ordinal constant ("" when no ordinal word was written) over the
// weekday's number, 1 for Mon.
TKVNExprToken* OrdinalWeekday(TKVNExprParser& p) {
  std::string ordinal;
  for (std::size_t i = 0; i < kOrdinalWords.size(); ++i) {
    if (!p.IsKeyword(kOrdinalWords[i])) continue;
    ordinal = std::to_string(i + 1);
    p.NextToken();
    break;
  }
  TKVNNodeHolder node(NewIntegerConstant(p, std::move(ordinal)));
  const int day = NameSlot(p, kDayNames);
  if (day < 0) p.NotAllowed("a day must be specified");
  node->AddItem(NewIntegerConstant(p, std::to_string(day + 1)));
  p.NextToken();
  return node.Release();
}

// The schedule words that need nothing more, and the units of EVERY that take no day list.
struct TKVNScheduleWord {
  std::string_view word;
  std::int32_t schedule;
};
constexpr TKVNScheduleWord kPlainSchedules[] = {
    {"ONCE", kScheduleOnce}, {"HOURLY", kScheduleHourly}, {"DAILY", kScheduleDaily}};
constexpr TKVNScheduleWord kEveryUnits[] = {{"MINUTES", kScheduleEveryMinutes},
                                            {"HOURS", kScheduleEveryHours},
                                            {"DAYS", kScheduleEveryDays}};

bool AcceptScheduleWord(TKVNExprParser& p, std::span<const TKVNScheduleWord> words,
                        std::int32_t& schedule) {
  for (const TKVNScheduleWord& word : words) {
    if (!p.AcceptKeyword(word.word)) continue;
    schedule = word.schedule;
    return true;
  }
  return false;
}

// The schedule node and items 5 to 9; the statement holds items 0 to 3.
void ParseSchedule(TKVNExprParser& p, TKVNExprToken* statement, std::int32_t options) {
  TKVNExprToken* schedule = p.NewNode(kKindContainer, kCodePlain);
  statement->AddItem(schedule);
  AddNils(statement, 5);
  if (AcceptScheduleWord(p, kPlainSchedules, schedule->Option)) return;
  if (p.AcceptKeyword("WEEKLY")) {
    schedule->Option = kScheduleWeekly;
    p.ExpectKeyword("ON");
    statement->SetItem(kJobDays, DayList(p));
  } else if (p.AcceptKeyword("MONTHLY")) {
    schedule->Option = kScheduleMonthly;
    p.ExpectKeyword("ON");
    if (p.AcceptKeyword("DAY"))
      statement->SetItem(kJobDayOfMonth, p.ParsePrimary(options));
    else
      statement->SetItem(kJobOrdinal, OrdinalWeekday(p));
    p.ExpectKeyword("OF");
    statement->SetItem(kJobMonths, MonthList(p));
  } else if (p.AcceptKeyword("EVERY")) {
    statement->SetItem(kJobInterval, p.ParsePrimary(options));
    if (AcceptScheduleWord(p, kEveryUnits, schedule->Option)) return;
    if (!p.AcceptKeyword("WEEKS")) p.Expected("DAYS, WEEKS");
    schedule->Option = kScheduleEveryWeeks;
    p.ExpectKeyword("ON");
    statement->SetItem(kJobDays, DayList(p));
  } else {
    p.Expected("ONCE, HOURLY, DAILY, WEEKLY, MONTHLY, EVERY");
  }
}

// PATH value, or IN MEMORY for nil; then the catalog encryption, DESCRIPTION, ATTRIBUTES.
void ParseDatabaseItems(TKVNExprParser& p, TKVNExprToken* statement, std::int32_t options) {
  if (p.AcceptKeyword("PATH")) {
    statement->AddItem(p.ParsePrimary(options));
  } else {
    p.ExpectKeyword("IN");
    p.ExpectKeyword("MEMORY");
    statement->AddItem(nullptr);
  }
  const bool encryption = p.IsKeyword("ENCRYPTED") || p.IsKeyword("UNENCRYPTED");
  p.AddBooleanClause(statement, "ENCRYPTED", "UNENCRYPTED");
  if (encryption) p.ExpectKeyword("CATALOG");
  p.AddOptionClause(statement, "DESCRIPTION", options);
  p.AddOptionClause(statement, "ATTRIBUTES", options);
}

// AS LOCAL PATH value, or AS REMOTE with its connection clauses; items 1 to 15.
void ParseStoreItems(TKVNExprParser& p, TKVNExprToken* statement, std::int32_t options) {
  p.ExpectKeyword("AS");
  if (p.AcceptKeyword("LOCAL")) {
    AddRequiredClause(p, statement, "PATH", options);
    AddNils(statement, 12);
  } else if (p.AcceptKeyword("REMOTE")) {
    statement->AddItem(nullptr);
    const auto one_of = [&](std::string_view first, std::string_view second,
                            std::string_view expected) {
      if (p.AcceptKeyword(first)) {
        statement->AddItem(p.ParsePrimary(options));
        statement->AddItem(nullptr);
      } else if (p.AcceptKeyword(second)) {
        statement->AddItem(nullptr);
        statement->AddItem(p.ParsePrimary(options));
      } else {
        p.Expected(expected);
      }
    };
    one_of("ADDRESS", "HOST", "ADDRESS, HOST");
    one_of("PORT", "SERVICE", "PORT, SERVICE");
    p.ExpectKeyword("USER");
    statement->AddItem(p.ParseName(kKindUserName, "user name"));
    AddRequiredClause(p, statement, "PASSWORD", options);
    p.ExpectKeyword("STORE");
    statement->AddItem(p.ParseName(kKindStoreName, "store name"));
    p.AddOptionClause(statement, "SIGNATURE", options);
    if (p.AcceptKeyword("ENCRYPTED")) {
      p.ExpectKeyword("WITH");
      AddRequiredClause(p, statement, "PASSWORD", options);
    } else {
      statement->AddItem(nullptr);
    }
    p.AddOptionClause(statement, "COMPRESSION", options);
    p.AddOptionClause(statement, "TIMEOUT", options);
    p.AddOptionClause(statement, "PING", options);
  } else {
    p.Expected("LOCAL, REMOTE");
  }
  p.AddOptionClause(statement, "DESCRIPTION", options);
  p.AddOptionClause(statement, "ATTRIBUTES", options);
}

// The items after the name of a CREATE or ALTER of the object.
void ParseObjectItems(TKVNExprParser& p, TKVNExprToken* statement, std::int32_t object,
                      bool create, std::int32_t options) {
  switch (object) {
    case kObjectDatabase:
      ParseDatabaseItems(p, statement, options);
      return;
    case kObjectUser:
      AddRequiredClause(p, statement, "PASSWORD", options);
      p.AddOptionClause(statement, "DESCRIPTION", options);
      p.AddOptionClause(statement, "ATTRIBUTES", options);
      return;
    case kObjectRole:
      p.AddOptionClause(statement, "DESCRIPTION", options);
      p.AddOptionClause(statement, "ATTRIBUTES", options);
      return;
    case kObjectModule:
      AddRequiredClause(p, statement, "PATH", options);
      p.AddOptionClause(statement, "DESCRIPTION", options);
      return;
    case kObjectTextFilter:
    case kObjectWordGenerator:
    case kObjectMigrator:
      if (!create) {
        AddNils(statement, object == kObjectTextFilter ? 2 : 1);
      } else {
        if (object == kObjectTextFilter) AddRequiredClause(p, statement, "TYPE", options);
        p.ExpectKeyword("MODULE");
        statement->AddItem(p.ParseName(kKindModuleName, "module name"));
      }
      p.AddOptionClause(statement, "DESCRIPTION", options);
      return;
    case kObjectStore:
      ParseStoreItems(p, statement, options);
      return;
    default:
      return;
  }
}

}  // namespace

TKVNExprToken* TKVNExprParser::ParseConfigurationObject(std::uint8_t code,
                                                        std::int32_t options) {
  if (code == kStmtRename && IsKeyword("FILE")) return ParseRenameFile(options);
  const TKVNConfigObjectWord* object = AcceptConfigObject(*this);
  if (object == nullptr) return nullptr;
  TKVNNodeHolder statement(NewNode(kKindStatement, code));
  statement->Option = object->object;
  if (object->object == kObjectJob && (code == kStmtCreate || code == kStmtAlter)) {
    ParseJobSchedule(statement.Get(), options);
    return statement.Release();
  }
  statement->AddItem(ParseName(object->kind, object->description));
  switch (code) {
    case kStmtDrop:
      if (object->object == kObjectDatabase || object->object == kObjectStore)
        AddFlagClause(statement.Get(), {"KEEP", "CONTENTS"});
      break;
    case kStmtRename:
      ExpectKeyword("TO");
      statement->AddItem(ParseName(object->kind, object->description));
      break;
    default:
      ParseObjectItems(*this, statement.Get(), object->object, code == kStmtCreate, options);
      break;
  }
  return statement.Release();
}

void TKVNExprParser::ParseJobSchedule(TKVNExprToken* statement, std::int32_t options) {
  TKVNExprToken* job = ParseName(kKindJobName, "job name");
  statement->AddItem(job);
  ExpectKeyword("RUN");
  ExpectKeyword("AS");
  statement->AddItem(ParseName(kKindUserName, "user name"));
  AddRequiredClause(*this, statement, "FROM", options);
  AddRequiredClause(*this, statement, "TO", options);
  ParseSchedule(*this, statement, options);
  AddRequiredClause(*this, statement, "BETWEEN", options);
  AddRequiredClause(*this, statement, "AND", options);
  AddOptionClause(statement, "CATEGORY", options);

  job->AddItem(NewNode(kKindContainer, kCodePlain));
  AddNils(job, 4);
  PushMark();
  job->AddItem(ParseBeginBlock(options | kAllowDatabaseOps));
  statement->Text = "JOB \"" + job->Name + "\"\r\n" + PopMarkText();

  AddOptionClause(statement, "DESCRIPTION", options);
  AddOptionClause(statement, "VERSION", options);
  AddOptionClause(statement, "ATTRIBUTES", options);
}

}  // namespace kvn
