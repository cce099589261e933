// Jobs: their stored form with its version gates, the change version, the day-number rule of
// monthly jobs, the lock region, the compiled body and the "Jobs" information table.
#include "dbengine/catalog/jobs.h"

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"

namespace kvn {

// Keeps a job's settings and SQL body, and decides from them whether a run is due. Setters report
// changes to SetModified, which stamps the configuration's version on the job. The body reads that
// stamp when it chooses its parse options, so editing an old job can move its body to newer name
// rules. Prepare binds the body to a catalog before compiling it. IsDue only reads the schedule
// and the last run; it records nothing, so its caller must see that the new last run is stored.
TKVNJobRoutine::TKVNJobRoutine(TKVNJob* job) : TKVNCatalogRoutine(job), job_(job) {}

TKVNExprToken* TKVNJobRoutine::ParseText(TKVNExprParser& parser) {
  return parser.ParseJob(ParseOptions());
}

std::int32_t TKVNJobRoutine::ParseOptions() const {
  return job_->ChangeVersion() < kVersion204 ? kJobOptions | kLegacyNames : kJobOptions;
}

TKVNJob::TKVNJob(TKVNConfig* root)
    : TKVNLockableConfigObject(root), definition_(std::make_unique<TKVNJobRoutine>(this)) {
  change_version_ = GetVersion();
}

TKVNJob::~TKVNJob() = default;

void TKVNJob::Prepare() {
  TKVNDatabaseContainer* database = Root()->ConfigurationDatabase();
  if (database->Catalog() == nullptr) database->RaiseCatalogNotRead();
  definition_->SetCatalog(database->Catalog());
  definition_->Prepare();
}

void TKVNJob::Unprepare() { definition_->Unprepare(); }

void TKVNJob::SetModified(bool flag) {
  TKVNLockableConfigObject::SetModified(flag);
  // Only setting the mark stamps the version; clearing it leaves the stamp, and with it the parse
  // rules of the body, as they were.
  if (flag) change_version_ = GetVersion();
}

void TKVNJob::ResetReferences() {
  TKVNLockableConfigObject::ResetReferences();
  unrunnable_ = false;
}

std::int64_t TKVNJob::MemorySize() const {
  return TKVNLockableConfigObject::MemorySize() +
         static_cast<std::int64_t>(user_name_.size() + category_.size()) +
         definition_->MemorySize();
}

void TKVNJob::Assign(const TKVNConfigObject& other) {
  TKVNLockableConfigObject::Assign(other);
  const auto* job = dynamic_cast<const TKVNJob*>(&other);
  if (job == nullptr) return;
  job_version_ = job->job_version_;
  user_name_ = job->user_name_;
  category_ = job->category_;
  schedule_type_ = job->schedule_type_;
  start_date_ = job->start_date_;
  end_date_ = job->end_date_;
  start_time_ = job->start_time_;
  end_time_ = job->end_time_;
  interval_ = job->interval_;
  days_ = job->days_;
  day_number_ = job->day_number_;
  weekday_rank_ = job->weekday_rank_;
  rank_weekday_ = job->rank_weekday_;
  months_ = job->months_;
  definition_->SetText(job->definition_->SQLText());
  last_run_ = job->last_run_;
  // Copied last: SetText above marks this job modified when the text differs, which stamps its own
  // version. The source's stamp must win, since it decides the name rules the copied text is
  // parsed under.
  change_version_ = job->change_version_;
}

void TKVNJob::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNLockableConfigObject::SaveToStream(stream, structure_only);
  stream.WriteCurrency(job_version_);
  stream.WriteString(user_name_, 0, false);
  stream.WriteString(category_, 0, false);
  stream.WriteInt32(schedule_type_);
  for (std::int32_t value : {start_date_, end_date_, start_time_, end_time_, interval_})
    stream.WriteInt32(value);
  for (bool day : days_) stream.WriteBoolean(day);
  stream.WriteInt32(day_number_);
  stream.WriteInt32(weekday_rank_);
  stream.WriteInt32(rank_weekday_);
  for (bool month : months_) stream.WriteBoolean(month);
  definition_->SaveToStream(stream);
  stream.WriteInt64(last_run_);
  stream.WriteCurrency(change_version_);
  stream.WriteInt32(lock_number_);
}

// Configurations before 2.04 store neither the job version nor the change version.
void TKVNJob::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNLockableConfigObject::LoadFromStream(stream);
  // One test gates both version fields. Reading a value that is not stored would shift the fields
  // after it, so an older configuration skips them and the members keep what they held.
  const bool current = GetVersion() >= kVersion204;
  if (current) job_version_ = stream.ReadCurrency();
  user_name_ = stream.ReadString(false);
  category_ = stream.ReadString(false);
  schedule_type_ = stream.ReadInt32();
  for (std::int32_t* value : {&start_date_, &end_date_, &start_time_, &end_time_, &interval_})
    *value = stream.ReadInt32();
  for (bool& day : days_) day = stream.ReadBoolean();
  day_number_ = stream.ReadInt32();
  weekday_rank_ = stream.ReadInt32();
  rank_weekday_ = stream.ReadInt32();
  for (bool& month : months_) month = stream.ReadBoolean();
  definition_->LoadFromStream(stream);
  last_run_ = stream.ReadInt64();
  if (current) change_version_ = stream.ReadCurrency();
  // The lock offset and length are derived from this number, so a reloaded job needs the stored
  // one to reach the same region.
  lock_number_ = stream.ReadInt32();
}

void TKVNJob::Validate() {
  TKVNLockableConfigObject::Validate();
  // With a weekday rank the day number is not used and goes unchecked. Day 31 is accepted even
  // though some months lack it, because IsDue falls back to their last day.
  if (schedule_type_ == kJobMonthly && weekday_rank_ == 0 &&
      (day_number_ < 1 || day_number_ > 31))
    RaiseInvalidDayNumber();
}

void TKVNJob::RaiseInvalidDayNumber() const {
  TKVNConfigObject::RaiseMetadataError("Day number for month must be between 1 and 31", 0, 0);
}

std::int32_t TKVNJob::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Job, lock_number_, lock_type).Offset;
}

std::int32_t TKVNJob::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Job, lock_number_, lock_type).Length;
}

bool TKVNJob::IsDue(std::int64_t now) const {
  const std::int32_t date = TimestampDatePart(now);
  const std::int32_t time = TimestampTimePart(now);
  const std::int32_t last_date = last_run_ == 0 ? 0 : TimestampDatePart(last_run_);
  const std::int32_t last_time = last_run_ == 0 ? 0 : TimestampTimePart(last_run_);
  // Both ends count, and times are compared within one day: a start of 22:00 with an end of 02:00
  // matches no time. An end date of 0 is a real bound, not an open end.
  const bool in_dates = start_date_ <= date && date <= end_date_;
  const bool in_times = start_time_ <= time && time <= end_time_;
  const bool window = in_dates && in_times;
  const std::int32_t hour = time / kMSecsPerHour;
  const std::int32_t minute = time / kMSecsPerMinute % 60;
  const std::int32_t last_hour = last_time / kMSecsPerHour;
  const std::int32_t last_minute = last_time / kMSecsPerMinute % 60;
  const std::int32_t start_minute = start_time_ / kMSecsPerMinute % 60;
  const std::int32_t weekday = DayOfWeekValue(date);
  switch (schedule_type_) {
    case kJobOnce:
      return last_run_ == 0 && window;
    case kJobDaily:
      return window && last_date < date;
    case kJobWeekly:
      return Day(weekday) && window && last_date < date;
    case kJobMonthly: {
      if (!in_dates || !Month(DecodeDateValue(date).Month)) return false;
      bool day_matches = false;
      if (weekday_rank_ == 0) {
        // Day number 31 in a 30-day month: on the 30th, 31 > 30 and the date is the month's last,
        // so the job is due then.
        const std::int32_t day = DecodeDateValue(date).Day;
        day_matches =
            day == day_number_ || (day_number_ > day && date == LastDayOfMonthValue(date));
      } else {
        day_matches = IsNthWeekdayOfMonth(date, weekday_rank_, rank_weekday_);
      }
      return day_matches && in_times && last_date < date;
    }
    case kJobEveryXDays:
      return window && std::int64_t{date} >= std::int64_t{last_date} + interval_;
    case kJobEveryXWeeks:
      return Day(weekday) && window &&
             std::int64_t{date} >= std::int64_t{last_date} + 7 * std::int64_t{interval_};
    case kJobHourly:
      // The start time's minute applies in later hours too. With start 08:15 and last run 09:15,
      // 10:14 is too early (14 < 15) and 10:15 is due (10 >= 9 + 1).
      return window && minute >= start_minute &&
             ((date == last_date && hour >= last_hour + 1) || last_date < date);
    case kJobEveryXHours:
      // Counts whole hours across days: a last run on day 100 at hour 22 with interval 4 gives
      // 2422 + 4 = 2426, reached on day 101 at hour 2.
      return window && minute >= start_minute &&
             24 * std::int64_t{date} + hour >=
                 24 * std::int64_t{last_date} + last_hour + interval_;
    case kJobEveryXMinutes:
      // From day 100, 23:50 to day 101, 00:10 the sum is 1440 - 1380 - 40 = 20, so an interval of
      // 20 is due.
      return window && last_date <= date &&
             1440 * std::int64_t{date - last_date} + 60 * (hour - last_hour) +
                     (minute - last_minute) >=
                 interval_;
    default:
      return false;
  }
}

void TKVNJob::SetUserName(const std::string& name) {
  // A change of case alone is dropped: the old spelling stays and the job is not marked modified.
  if (EqualsIgnoreCase(name, user_name_)) return;
  user_name_ = name;
  SetModified(true);
}

void TKVNJob::SetCategory(const std::string& category) {
  if (EqualsIgnoreCase(category, category_)) return;
  category_ = category;
  SetModified(true);
}

TKVNConfigObject* TKVNJobs::CreateObject() { return new TKVNJob(Root()); }

void TKVNJobs::DefineSystemTable(TKVNSystemTableDefinition& table) {
  // Days and Months are text columns while the job holds them as flags, so whoever fills the rows
  // has to convert them.
  DefineInformationTable(
      table,
      {InfoVarChar("Name", 40, true), InfoClob("Description"), InfoClob("Attributes"),
       InfoDecimal("Version", 2), InfoVarChar("Category", 15, true),
       InfoVarChar("UserName", 40, true), InfoDate("StartDate"), InfoDate("EndDate"),
       InfoVarChar("Type", 15, true), InfoInteger("Interval"), InfoVarChar("Days", 60, true),
       InfoInteger("DayNumber"), InfoVarChar("DayOfMonth", 15, true),
       InfoVarChar("Months", 60, true), InfoTime("StartTime"), InfoTime("EndTime"),
       InfoClob("Definition"), InfoTimestamp("LastRun")},
      {"Name"});
}

}  // namespace kvn
