// Jobs: the stored form and its version gates, Assign, the change version, the day-number
// rule of monthly jobs, lock numbers and regions.
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/jobs.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

TKVNJob* AddJob(TestConfig& config, const std::string& name) {
  auto* job = static_cast<TKVNJob*>(config.Jobs()->NewObject());
  job->SetName(name);
  job->SetLockNumber(config.FirstFreeJobNumber());
  return TestConfig::Added(*config.Jobs(), job);
}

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
  job.SetDay(1, true);
  job.SetDay(7, true);
  job.SetDayNumber(31);
  job.SetWeekdayRank(5);
  job.SetRankWeekday(5);
  job.SetMonth(1, true);
  job.SetMonth(12, true);
  job.SetDefinition("BEGIN END");
  job.SetLastRun(0x0102030405060708);
}

TEST(Jobs, EveryFieldRoundTripsByteForByteWithTheChangeVersionAndLockNumberLast) {
  TestConfig config;
  TKVNJob* job = AddJob(config, "Report");
  FillEveryField(*job);
  job->SetLockNumber(6);
  EXPECT_EQ(20500, job->ChangeVersion());
  const std::vector<std::uint8_t> bytes = StreamBytes(*job);
  const std::vector<std::uint8_t> tail = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                                          0x14, 0x50, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0};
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

  stream.SetPosition(0);
  reader.LoadFromStream(stream);
  EXPECT_EQ(read, reader.Jobs()->Job(0)) << "merged by id";

  TKVNJob copy(&reader);
  copy.Assign(*read);
  EXPECT_EQ(0, copy.LockNumber()) << "each job holds its own region";
  copy.SetLockNumber(6);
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
  job->SetAttributes("");
  const std::vector<std::uint8_t> full = StreamBytes(*job);

  TestConfig old;
  old.SetVersion(20300);
  std::vector<std::uint8_t> bytes;
  // Job version, user, category, schedule type, dates to interval, days, day number to rank
  // weekday, months, definition, last run, change version, lock number.
  const std::size_t job_fields =
      8 + (4 + 3) + (4 + 7) + 4 + 5 * 4 + 7 + 3 * 4 + 12 + (4 + 9) + 8 + 8 + 4;
  const std::size_t job_version_at = full.size() - job_fields;
  const std::size_t attributes = 4;  // the empty Attributes string the 2.05 form holds
  bytes.assign(full.begin(),
               full.begin() + static_cast<std::ptrdiff_t>(job_version_at - attributes));
  bytes.insert(bytes.end(), full.begin() + static_cast<std::ptrdiff_t>(job_version_at + 8),
               full.end() - 12);
  bytes.insert(bytes.end(), full.end() - 4, full.end());

  TKVNMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  TKVNJob read(&old);
  read.LoadFromStream(stream);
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
  job->SetWeekdayRank(0);
  job->SetScheduleType(kJobDaily);
  EXPECT_NO_THROW(job->Validate());
}

TEST(Jobs, ChangesRecordTheVersionAndNumbersSelectTheLockRegion) {
  TestConfig config;
  config.SetVersion(20400);
  TKVNJob* job = AddJob(config, "A");
  EXPECT_EQ(20400, job->ChangeVersion());
  config.SetVersion(20500);
  job->SetCategory("a");
  job->SetModified(false);
  job->SetCategory("A");
  EXPECT_FALSE(job->GetModified()) << "categories compare ignoring case";
  EXPECT_EQ(20500, job->ChangeVersion());

  TKVNJob* second = AddJob(config, "B");
  EXPECT_EQ(2, second->LockNumber());
  job->SetLockNumber(4);
  EXPECT_EQ(1, config.FirstFreeJobNumber());
  for (std::uint8_t lock_type : {1, 2}) {
    EXPECT_EQ(16785410 + 4 * 4096, job->GetLockOffset(lock_type));
    EXPECT_EQ(4096, job->GetLockLength(lock_type));
  }
  EXPECT_EQ(0, job->GetLockLength(3));
  EXPECT_EQ("job", config.Jobs()->GetKindName());
  EXPECT_EQ(4096, config.Jobs()->GetMaxCount());
}

}  // namespace
}  // namespace kvn::test
