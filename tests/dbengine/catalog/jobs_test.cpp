// Jobs: the stored form and its version gates, Assign, the change version, the day-number
// rule of monthly jobs, lock numbers and regions, and when a schedule is due.
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/jobs.h"
#include "dbengine/foundation/date_time.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

// The lock number is taken before the job joins the collection, so each new job gets a number that
// the jobs already there don't hold. In a fresh configuration the first job gets 1 and the second
// 2, and later checks count on this.
TKVNJob* AddJob(TestConfig& config, const std::string& name) {
  auto* job = static_cast<TKVNJob*>(config.Jobs()->NewObject());
  job->SetName(name);
  job->SetLockNumber(config.FirstFreeJobNumber());
  return TestConfig::Added(*config.Jobs(), job);
}

// The values differ from field to field, so a field stored in the wrong place shows up in a
// comparison. The name and the lock number stay as the caller set them. The lengths of "Ann",
// "Nightly" and "BEGIN END" are counted by hand in the test of the form before 2.04, so changing
// one of these strings means changing that sum too.
void FillEveryField(TKVNJob& job) {
  job.SetAttributes("tag");
  job.SetJobVersion(12500);
  job.SetUserName("Ann");
  job.SetCategory("Nightly");
  job.SetScheduleType(kJobMonthly);
  job.SetStartDate(738000);
  job.SetEndDate(739000);
  job.SetStartTime(8 * 3600000);
  job.SetEndTime(9 * 3600000);
  job.SetInterval(3);
  // Days 1 and 7, like months 1 and 12 below, are the two ends of their ranges, so an index off by
  // one would lose a flag or set the wrong one.
  job.SetDay(1, true);
  job.SetDay(7, true);
  job.SetDayNumber(31);
  job.SetWeekdayRank(5);
  job.SetRankWeekday(5);
  job.SetMonth(1, true);
  job.SetMonth(12, true);
  job.SetDefinition("BEGIN END");
  // Each byte is different, so the stored tail also proves the byte order.
  job.SetLastRun(0x0102030405060708);
}

TEST(Jobs, EveryFieldRoundTripsByteForByteWithTheChangeVersionAndLockNumberLast) {
  TestConfig config;
  TKVNJob* job = AddJob(config, "Report");
  FillEveryField(*job);
  job->SetLockNumber(6);
  EXPECT_EQ(20500, job->ChangeVersion());
  const std::vector<std::uint8_t> bytes = StreamBytes(*job);
  // Numbers are stored low byte first. 0x14 and 0x50 give 0x14 + 0x50 * 256 = 20 + 20480 = 20500
  // in eight bytes, and the lock number 6 takes four.
  const std::vector<std::uint8_t> tail = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                                          0x14, 0x50, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0};
  // This has to stop the test on failure: with fewer bytes than the tail, the iterator subtraction
  // below would start before the beginning of the vector.
  ASSERT_GT(bytes.size(), tail.size());
  EXPECT_EQ(tail, std::vector<std::uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(tail.size()),
                                            bytes.end()))
      << "last run, change version 2.05, lock number";

  TKVNMemoryStream stream;
  TestConfig reader;
  Reload(config, reader, stream);
  ASSERT_EQ(1, reader.Jobs()->Count());
  TKVNJob* read = reader.Jobs()->Job(0);
  EXPECT_EQ(bytes, StreamBytes(*read));
  EXPECT_EQ("tag", read->Attributes());
  EXPECT_EQ(12500, read->JobVersion());
  EXPECT_EQ("Nightly", read->Category());
  EXPECT_TRUE(read->Day(7));
  EXPECT_FALSE(read->Day(2));
  EXPECT_TRUE(read->Month(12));
  EXPECT_FALSE(read->Month(6));

  // The same stream is loaded a second time into a configuration that already holds the job. The
  // pointer must stay the same, which also keeps "read" usable for the Assign below.
  stream.SetPosition(0);
  reader.LoadFromStream(stream);
  EXPECT_EQ(read, reader.Jobs()->Job(0)) << "merged by id";

  TKVNJob copy(&reader);
  copy.Assign(*read);
  EXPECT_EQ(0, copy.LockNumber()) << "each job holds its own region";
  copy.SetLockNumber(6);
  // This compares lengths, not bytes, so it shows that the strings of varying length came across
  // with Assign. The two checks below look at values.
  EXPECT_EQ(bytes.size(), StreamBytes(copy).size());
  EXPECT_EQ("BEGIN END", copy.Definition());
  EXPECT_EQ(0x0102030405060708, copy.LastRun());
}

// Before 2.04 a job stores neither its version nor its change version: the job keeps 1.00
// and the change version it was made with.
TEST(Jobs, AConfigurationBefore204KeepsVersionOneAndTheConstructedChangeVersion) {
  TestConfig config;
  TKVNJob* job = AddJob(config, "Old");
  FillEveryField(*job);
  // An empty string is stored as its four-byte length alone. The cut below relies on that when it
  // drops exactly four bytes ahead of the job version.
  job->SetAttributes("");
  const std::vector<std::uint8_t> full = StreamBytes(*job);

  TestConfig old;
  // The version has to be set before the job is constructed from this configuration, because the
  // job takes its change version at that moment.
  old.SetVersion(20300);
  std::vector<std::uint8_t> bytes;
  // Job version, user, category, schedule type, dates to interval, days, day number to rank
  // weekday, months, definition, last run, change version, lock number.
  const std::size_t job_fields =
      8 + (4 + 3) + (4 + 7) + 4 + 5 * 4 + 7 + 3 * 4 + 12 + (4 + 9) + 8 + 8 + 4;
  // Counting back from the end avoids having to know how long the leading part is. A string counts
  // as four bytes of length plus its characters, "Ann" as 4 + 3, and a day or month flag as one
  // byte. The sum is 114 bytes, from the job version to the lock number.
  const std::size_t job_version_at = full.size() - job_fields;
  const std::size_t attributes = 4;  // the empty Attributes string the 2.05 form holds
  bytes.assign(full.begin(),
               full.begin() + static_cast<std::ptrdiff_t>(job_version_at - attributes));
  // Skips the eight bytes of the job version and stops 12 bytes before the end, in front of the
  // change version (8) and the lock number (4), so the last run is the final field copied here.
  bytes.insert(bytes.end(), full.begin() + static_cast<std::ptrdiff_t>(job_version_at + 8),
               full.end() - 12);
  // Puts the lock number back straight after the last run. The result is 4 + 8 + 8 = 20 bytes
  // shorter than the 2.05 form.
  bytes.insert(bytes.end(), full.end() - 4, full.end());

  TKVNMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  TKVNJob read(&old);
  read.LoadFromStream(stream);
  // The read must end exactly at the end of the stream. Asking for a field the old form lacks, or
  // skipping one it has, would shift every later field.
  EXPECT_EQ(stream.GetSize(), stream.GetPosition());
  EXPECT_EQ(10000, read.JobVersion());
  EXPECT_EQ(20300, read.ChangeVersion());
  EXPECT_EQ("Ann", read.UserName());
  EXPECT_EQ("BEGIN END", read.Definition());
  EXPECT_EQ(0x0102030405060708, read.LastRun());
  EXPECT_EQ(1, read.LockNumber());
}

TEST(Jobs, AMonthlyJobByDayNumberNeedsADayFromOneTo31) {
  TestConfig config;
  TKVNJob* job = AddJob(config, "Monthly");
  job->SetScheduleType(kJobMonthly);
  // 0 and 32 lie just outside the range, and 1 and 31 below are its ends. The weekday rank was not
  // set, so the day number is what counts.
  for (std::int32_t day : {0, 32}) {
    job->SetDayNumber(day);
    EXPECT_EQ(
        "There is an error in the metadata for the job Monthly (Day number for month must be "
        "between 1 and 31)",
        EngineErrorOf([&] { job->Validate(); }, 100))
        << day;
  }
  for (std::int32_t day : {1, 31}) {
    job->SetDayNumber(day);
    EXPECT_NO_THROW(job->Validate());
  }
  job->SetDayNumber(0);
  job->SetWeekdayRank(1);
  EXPECT_NO_THROW(job->Validate()) << "the rank decides";
  // With the rank back at 0 and the day number still 0, the job would fail again as a monthly one.
  // Changing the type is what makes it valid.
  job->SetWeekdayRank(0);
  job->SetScheduleType(kJobDaily);
  EXPECT_NO_THROW(job->Validate());
}

TEST(Jobs, ChangesRecordTheVersionAndNumbersSelectTheLockRegion) {
  TestConfig config;
  config.SetVersion(20400);
  TKVNJob* job = AddJob(config, "A");
  EXPECT_EQ(20400, job->ChangeVersion());
  // Raising the configuration's version comes first, and the setter after it then stamps the job
  // with 20500 in place of the 20400 it was made with.
  config.SetVersion(20500);
  job->SetCategory("a");
  // The flag is cleared after the first change, so the check below sees the effect of the second
  // setter alone.
  job->SetModified(false);
  job->SetCategory("A");
  EXPECT_FALSE(job->GetModified()) << "categories compare ignoring case";
  EXPECT_EQ(20500, job->ChangeVersion());

  TKVNJob* second = AddJob(config, "B");
  EXPECT_EQ(2, second->LockNumber());
  // Moving the first job from 1 to 4 frees number 1 while the second job keeps 2, so the lowest
  // gap is offered again.
  job->SetLockNumber(4);
  EXPECT_EQ(1, config.FirstFreeJobNumber());
  for (std::uint8_t lock_type : {1, 2}) {
    // Regions are 4096 bytes long and start 4096 bytes apart, so those of neighbouring numbers
    // touch without overlapping. Number 4 starts at 16785410 + 16384 = 16801794. Lock types 1 and
    // 2 share the region, while type 3 has length 0.
    EXPECT_EQ(16785410 + 4 * 4096, job->GetLockOffset(lock_type));
    EXPECT_EQ(4096, job->GetLockLength(lock_type));
  }
  EXPECT_EQ(0, job->GetLockLength(3));
  EXPECT_EQ("job", config.Jobs()->GetKindName());
  EXPECT_EQ(4096, config.Jobs()->GetMaxCount());
}

// Seconds and milliseconds are zero, so a time names the very start of its minute. A failed
// encoding is reported but does not stop the test.
std::int64_t At(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                std::int32_t minute) {
  std::int64_t timestamp = 0;
  EXPECT_TRUE(EncodeTimestampValue({year, month, day, hour, minute, 0, 0}, false, timestamp));
  return timestamp;
}

std::int32_t Date(std::int32_t year, std::int32_t month, std::int32_t day) {
  std::int32_t date = 0;
  EXPECT_TRUE(EncodeDateValue({year, month, day}, false, date));
  return date;
}

// One row of the schedule table. Times are kept in minutes for easy reading and turned into
// milliseconds when the job is set up. A last run of 0 means the job has not run yet.
struct DueCase {
  const char* what;
  std::int32_t type;
  std::int32_t interval;
  std::int32_t start_time;  // minutes of the day; the window ends at end_time
  std::int32_t end_time;
  std::int64_t last_run;
  std::int64_t now;
  bool due;
};

// Every job here runs in 2026; 2026-05-04 and 2026-05-11 are Mondays, 2026-05-29 the last
// Friday of May. Weekly jobs run on Mondays, monthly ones in April and May.
TEST(Jobs, TheScheduleIsDueAsItsTypeWindowAndLastRunSay) {
  // 1439, the last minute of the day. With the 59999 added below, it becomes 86399999 ms, the last
  // millisecond before midnight.
  constexpr std::int32_t kDay = 24 * 60 - 1;
  const std::int64_t never = 0;
  // For the hourly types the start time supplies the minute: with 15, a run at 10:15 makes the job
  // due at 11:15 but not at 11:14. Intervals carry across midnight, so from 23:50 a 30-minute job
  // is not due at 0:05, after 15 minutes, but is at 0:20. A last run later than the current time
  // leaves the job not due.
  const std::vector<DueCase> cases = {
      {"once, never run, inside", kJobOnce, 0, 8 * 60, 9 * 60, never, At(2026, 5, 4, 8, 30), true},
      {"once, before its time", kJobOnce, 0, 8 * 60, 9 * 60, never, At(2026, 5, 4, 7, 59), false},
      {"once, after its time", kJobOnce, 0, 8 * 60, 9 * 60, never, At(2026, 5, 4, 9, 1), false},
      {"once, at its start", kJobOnce, 0, 8 * 60, 9 * 60, never, At(2026, 5, 4, 8, 0), true},
      {"once, already run", kJobOnce, 0, 8 * 60, 9 * 60, At(2026, 1, 2, 8, 0),
       At(2026, 5, 4, 8, 30), false},
      {"once, before the first day", kJobOnce, 0, 8 * 60, 9 * 60, never, At(2025, 12, 31, 8, 30),
       false},
      {"daily, ran yesterday", kJobDaily, 0, 8 * 60, 9 * 60, At(2026, 5, 3, 8, 0),
       At(2026, 5, 4, 8, 30), true},
      {"daily, ran today", kJobDaily, 0, 8 * 60, 9 * 60, At(2026, 5, 4, 8, 0),
       At(2026, 5, 4, 8, 30), false},
      {"daily, after its window", kJobDaily, 0, 8 * 60, 9 * 60, At(2026, 5, 3, 8, 0),
       At(2026, 5, 4, 9, 1), false},
      {"daily, after the last day", kJobDaily, 0, 8 * 60, 9 * 60, never, At(2027, 1, 1, 8, 30),
       false},
      {"weekly, on its weekday", kJobWeekly, 0, 8 * 60, 9 * 60, never, At(2026, 5, 4, 8, 30),
       true},
      {"weekly, on another weekday", kJobWeekly, 0, 8 * 60, 9 * 60, never, At(2026, 5, 5, 8, 30),
       false},
      {"weekly, ran today", kJobWeekly, 0, 8 * 60, 9 * 60, At(2026, 5, 4, 8, 1),
       At(2026, 5, 4, 8, 30), false},
      {"every 3 days, 3 days on", kJobEveryXDays, 3, 8 * 60, 9 * 60, At(2026, 5, 1, 8, 0),
       At(2026, 5, 4, 8, 30), true},
      {"every 3 days, 2 days on", kJobEveryXDays, 3, 8 * 60, 9 * 60, At(2026, 5, 2, 8, 0),
       At(2026, 5, 4, 8, 30), false},
      {"every 2 weeks, 14 days on a Monday", kJobEveryXWeeks, 2, 8 * 60, 9 * 60,
       At(2026, 4, 20, 8, 0), At(2026, 5, 4, 8, 30), true},
      {"every 2 weeks, 7 days on a Monday", kJobEveryXWeeks, 2, 8 * 60, 9 * 60,
       At(2026, 4, 27, 8, 0), At(2026, 5, 4, 8, 30), false},
      {"hourly, an hour on at the start minute", kJobHourly, 0, 15, kDay, At(2026, 5, 4, 10, 15),
       At(2026, 5, 4, 11, 15), true},
      {"hourly, same hour", kJobHourly, 0, 15, kDay, At(2026, 5, 4, 10, 15),
       At(2026, 5, 4, 10, 50), false},
      {"hourly, before the start minute", kJobHourly, 0, 15, kDay, At(2026, 5, 4, 10, 15),
       At(2026, 5, 4, 11, 14), false},
      {"hourly, ran yesterday", kJobHourly, 0, 15, kDay, At(2026, 5, 3, 23, 15),
       At(2026, 5, 4, 0, 20), true},
      {"every 2 hours over midnight", kJobEveryXHours, 2, 10, kDay, At(2026, 5, 3, 22, 10),
       At(2026, 5, 4, 0, 10), true},
      {"every 2 hours, one hour on", kJobEveryXHours, 2, 10, kDay, At(2026, 5, 4, 22, 10),
       At(2026, 5, 4, 23, 10), false},
      {"every 2 hours, last run later", kJobEveryXHours, 2, 10, kDay, At(2026, 5, 5, 1, 10),
       At(2026, 5, 4, 23, 10), false},
      {"every 30 minutes over midnight, 15 on", kJobEveryXMinutes, 30, 0, kDay,
       At(2026, 5, 3, 23, 50), At(2026, 5, 4, 0, 5), false},
      {"every 30 minutes over midnight, 30 on", kJobEveryXMinutes, 30, 0, kDay,
       At(2026, 5, 3, 23, 50), At(2026, 5, 4, 0, 20), true},
      {"every 30 minutes, same hour", kJobEveryXMinutes, 30, 0, kDay, At(2026, 5, 4, 10, 0),
       At(2026, 5, 4, 10, 29), false},
      {"every 30 minutes, last run later", kJobEveryXMinutes, 30, 0, kDay,
       At(2026, 5, 5, 10, 0), At(2026, 5, 4, 10, 40), false},
      {"unknown type", 9, 0, 0, kDay, never, At(2026, 5, 4, 10, 0), false},
  };
  for (const DueCase& c : cases) {
    TestConfig config;
    TKVNJob* job = AddJob(config, "Job");
    job->SetScheduleType(c.type);
    job->SetInterval(c.interval);
    // The dates bound the year on both sides: 31 December 2025 and 1 January 2027 are refused
    // although their time of day fits the window.
    job->SetStartDate(Date(2026, 1, 1));
    job->SetEndDate(Date(2026, 12, 31));
    job->SetStartTime(c.start_time * kMSecsPerMinute);
    // The extra 59999 ms make the window last to the end of its final minute. An end of 9:00
    // becomes 9:00:59.999, so 9:01 is the first minute outside.
    job->SetEndTime(c.end_time * kMSecsPerMinute + 59999);
    // Day 1 is Monday, the one weekday selected: a weekly job is due on 4 May and not on Tuesday 5
    // May.
    job->SetDay(1, true);
    job->SetLastRun(c.last_run);
    EXPECT_EQ(c.due, job->IsDue(c.now)) << c.what;
  }
}

// With rank 0 the day number picks the date; otherwise the rank and weekday do, weekday 1 being
// Monday and 5 Friday.
struct MonthlyCase {
  const char* what;
  std::int32_t day_number;
  std::int32_t rank;
  std::int32_t rank_weekday;
  std::int64_t last_run;
  std::int64_t now;
  bool due;
};

TEST(Jobs, AMonthlyJobIsDueOnItsDayOrRankedWeekdayOfASelectedMonth) {
  // Day 31 falls back to the last day of a shorter month, so it is due on 30 April but not on 30
  // May, which has a day 31 to wait for. Rank 5 stands for the last such weekday: 29 May qualifies
  // and 22 May, a week earlier, does not.
  const std::vector<MonthlyCase> cases = {
      {"day 31 on the last day of April", 31, 0, 0, 0, At(2026, 4, 30, 8, 30), true},
      {"day 31 on 31 May", 31, 0, 0, 0, At(2026, 5, 31, 8, 30), true},
      {"day 31 on 30 May", 31, 0, 0, 0, At(2026, 5, 30, 8, 30), false},
      {"day 31 in June, not selected", 31, 0, 0, 0, At(2026, 6, 30, 8, 30), false},
      {"day 31 ran today", 31, 0, 0, At(2026, 5, 31, 8, 0), At(2026, 5, 31, 8, 30), false},
      {"day 31 after its window", 31, 0, 0, 0, At(2026, 5, 31, 9, 1), false},
      {"first Monday", 0, 1, 1, 0, At(2026, 5, 4, 8, 30), true},
      {"second Monday for the first", 0, 1, 1, 0, At(2026, 5, 11, 8, 30), false},
      {"second Monday", 0, 2, 1, 0, At(2026, 5, 11, 8, 30), true},
      {"last Friday", 0, 5, 5, 0, At(2026, 5, 29, 8, 30), true},
      {"a Friday before the last", 0, 5, 5, 0, At(2026, 5, 22, 8, 30), false},
  };
  for (const MonthlyCase& c : cases) {
    TestConfig config;
    TKVNJob* job = AddJob(config, "Job");
    job->SetScheduleType(kJobMonthly);
    job->SetDayNumber(c.day_number);
    job->SetWeekdayRank(c.rank);
    job->SetRankWeekday(c.rank_weekday);
    // April and May are selected. 30 June is the last day of its month too, so the month flag
    // alone keeps that row from being due.
    job->SetMonth(4, true);
    job->SetMonth(5, true);
    job->SetStartDate(Date(2026, 1, 1));
    job->SetEndDate(Date(2026, 12, 31));
    job->SetStartTime(8 * kMSecsPerHour);
    job->SetEndTime(9 * kMSecsPerHour);
    job->SetLastRun(c.last_run);
    EXPECT_EQ(c.due, job->IsDue(c.now)) << c.what;
  }
}

}  // namespace
}  // namespace kvn::test
