// Jobs as the configuration stores them: a named SQL body, the user it runs as and its
// schedule. Invariants: every change of a job records the configuration's version in
// ChangeVersion; the lock number is never copied by Assign, since each job holds its own
// lock region; the running and unrunnable marks are never stored. The body is compiled on
// demand (Prepare) in the catalog of the configuration's own database, where a job starts.
#ifndef DBENGINE_CATALOG_JOBS_H
#define DBENGINE_CATALOG_JOBS_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/lockable_config_object.h"

namespace kvn {

class TKVNJob;

enum TKVNJobScheduleType : std::int32_t {
  kJobOnce = 0,
  kJobDaily = 1,
  kJobWeekly = 2,
  kJobMonthly = 3,
  kJobEveryXDays = 4,
  kJobEveryXWeeks = 5,
  kJobHourly = 6,
  kJobEveryXHours = 7,
  kJobEveryXMinutes = 8,
};

// A job's body: the text "JOB name" followed by its BEGIN block. Bodies of jobs last changed
// before 2.04 are parsed under that version's name rules.
class TKVNJobRoutine : public TKVNCatalogRoutine {
 public:
  explicit TKVNJobRoutine(TKVNJob* job);

  std::string GetDescription() const override { return "job"; }

 protected:
  TKVNExprToken* ParseText(TKVNExprParser& parser) override;
  std::int32_t ParseOptions() const override;

 private:
  TKVNJob* job_;  // the owner; not owned
};

class TKVNJob : public TKVNLockableConfigObject {
 public:
  explicit TKVNJob(TKVNConfig* root);
  ~TKVNJob() override;

  std::string GetKindName() const override { return "job"; }
  bool HasAttributes() const override { return true; }
  void SetModified(bool flag) override;
  void ResetReferences() override;
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  void Validate() override;
  std::int32_t GetLockOffset(std::uint8_t lock_type) const override;
  std::int32_t GetLockLength(std::uint8_t lock_type) const override;
  // 100 "Day number for month must be between 1 and 31".
  [[noreturn]] virtual void RaiseInvalidDayNumber() const;
  // The body bound to the catalog of the configuration's Configuration database (which must
  // be open: 100 otherwise), then parsed and validated; a failure leaves it unprepared.
  void Prepare() override;
  void Unprepare() override;

  pw::Currency JobVersion() const { return job_version_; }
  const std::string& UserName() const { return user_name_; }
  const std::string& Category() const { return category_; }
  std::int32_t ScheduleType() const { return schedule_type_; }
  std::int32_t StartDate() const { return start_date_; }
  std::int32_t EndDate() const { return end_date_; }
  std::int32_t StartTime() const { return start_time_; }
  std::int32_t EndTime() const { return end_time_; }
  std::int32_t Interval() const { return interval_; }
  // Weekdays 1 Monday .. 7 Sunday; months 1 January .. 12 December.
  bool Day(std::int32_t weekday) const { return days_.at(weekday - 1); }
  std::int32_t DayNumber() const { return day_number_; }
  std::int32_t WeekdayRank() const { return weekday_rank_; }
  std::int32_t RankWeekday() const { return rank_weekday_; }
  bool Month(std::int32_t month) const { return months_.at(month - 1); }
  const std::string& Definition() const { return definition_->SQLText(); }
  // The compiled body; its Tree is there while the job is prepared.
  TKVNJobRoutine& Body() const { return *definition_; }
  std::int64_t LastRun() const { return last_run_; }
  pw::Currency ChangeVersion() const { return change_version_; }
  std::int32_t LockNumber() const { return lock_number_; }
  bool Running() const { return running_.load(); }
  bool Unrunnable() const { return unrunnable_.load(); }
  // Whether the schedule asks for a run at the local timestamp now, given LastRun. The
  // running and unrunnable marks are the runner's to check.
  bool IsDue(std::int64_t now) const;

  void SetJobVersion(pw::Currency value) { SetField(job_version_, value); }
  // Names compare ignoring case.
  void SetUserName(const std::string& name);
  void SetCategory(const std::string& category);
  void SetScheduleType(std::int32_t value) { SetField(schedule_type_, value); }
  void SetStartDate(std::int32_t value) { SetField(start_date_, value); }
  void SetEndDate(std::int32_t value) { SetField(end_date_, value); }
  void SetStartTime(std::int32_t value) { SetField(start_time_, value); }
  void SetEndTime(std::int32_t value) { SetField(end_time_, value); }
  void SetInterval(std::int32_t value) { SetField(interval_, value); }
  void SetDay(std::int32_t weekday, bool value) { SetField(days_.at(weekday - 1), value); }
  void SetDayNumber(std::int32_t value) { SetField(day_number_, value); }
  void SetWeekdayRank(std::int32_t value) { SetField(weekday_rank_, value); }
  void SetRankWeekday(std::int32_t value) { SetField(rank_weekday_, value); }
  void SetMonth(std::int32_t month, bool value) { SetField(months_.at(month - 1), value); }
  // A different text unprepares the body and marks the job modified.
  void SetDefinition(const std::string& text) { definition_->SetText(text); }
  // The body's text names the job: a renamed job's text takes the new name.
  void RenameBody(const std::string& new_name) { definition_->RenameInText(new_name); }
  void SetLastRun(std::int64_t value) { SetField(last_run_, value); }
  void SetLockNumber(std::int32_t value) { SetField(lock_number_, value); }
  void SetRunning(bool flag) { running_ = flag; }
  void SetUnrunnable(bool flag) { unrunnable_ = flag; }

 private:
  template <typename T>
  void SetField(T& field, const T& value) {
    if (field == value) return;
    field = value;
    SetModified(true);
  }

  pw::Currency job_version_ = 10000;  // 1.00
  std::string user_name_;
  std::string category_;
  std::int32_t schedule_type_ = kJobOnce;
  std::int32_t start_date_ = 0;
  std::int32_t end_date_ = 0;
  std::int32_t start_time_ = 0;  // ms of the day
  std::int32_t end_time_ = 0;
  std::int32_t interval_ = 0;
  std::array<bool, 7> days_{};
  std::int32_t day_number_ = 0;
  std::int32_t weekday_rank_ = 0;  // 0: DayNumber decides
  std::int32_t rank_weekday_ = 0;
  std::array<bool, 12> months_{};
  std::unique_ptr<TKVNJobRoutine> definition_;  // the SQL body
  std::int64_t last_run_ = 0;  // 0: never run
  pw::Currency change_version_ = 0;
  std::int32_t lock_number_ = 0;
  // Set and cleared by the job runner's threads while others read them.
  std::atomic<bool> running_{false};
  std::atomic<bool> unrunnable_{false};
};

class TKVNJobs : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "job"; }
  TKVNConfigObject* CreateObject() override;
  std::int32_t GetMaxCount() const override { return 4096; }
  std::string GetSystemTableName() const override { return "Jobs"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNJob* Job(std::int32_t index) const { return static_cast<TKVNJob*>(Item(index)); }
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_JOBS_H
