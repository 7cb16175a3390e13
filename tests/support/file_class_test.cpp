/*
 * Tests for FILE_CLASS, the writer of trace files in the dedudodadoraz folder under a base folder
 * set per test, and for TraceWriteHealth. They check the fixed-size trailer and its local time
 * stamp, and that append writers close each record with a trailer while truncating writers keep
 * only the last record. They also check silent loss when the folder is missing, owner-only modes
 * under any umask, and untorn records from several threads. Pruning is checked by age and by total
 * size, alone and over a simulated month.
 */
#include "support/file_class.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class TraceFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The base folder is set before the writer is made, because construction creates the trace
        // folder inside it.
        FILE_CLASS::set_base_folder(base.str());
        writer = std::make_unique<FILE_CLASS>();
    }
    testenv::TempDir base;
    std::unique_ptr<FILE_CLASS> writer;
};

TEST_F(TraceFiles, TrailerIsByteExact) {
    const std::string t = FILE_CLASS::trailer("07.03.2024", "09:05:03");
    ASSERT_EQ(t.size(), FILE_CLASS::kTrailerSize);
    // The trailer is 83 bytes: "\r\n", 58 stars, a space, the 10-character date, a space, the
    // 8-character time, a space and "\r\n".
    EXPECT_EQ(t, "\r\n" + std::string(58, '*') + " 07.03.2024 09:05:03 \r\n");
}

TEST_F(TraceFiles, TrailerCarriesTheLocalTimeOfWriting) {
    // The POSIX zone "UTC-3" lies three hours east of UTC. The instant 1709791503 is 06:05:03 UTC,
    // so it reads 09:05:03 here.
    testenv::ScopedTimeZone tz("UTC-3");
    ZAMAN z;
    z.set_from(1709791503);
    // Offset 61 is where the date starts: 2 bytes of line break, 58 stars and one space.
    EXPECT_EQ(FILE_CLASS::trailer(z.szDate, z.szTime).substr(61), "07.03.2024 09:05:03 \r\n");
}

TEST_F(TraceFiles, ConstructionCreatesTheTraceFolderAndPathsLieInIt) {
    EXPECT_TRUE(fs::is_directory(base.path() / "dedudodadoraz"));
    EXPECT_EQ(writer->traceBase, base.str());
    EXPECT_EQ(writer->trace_path("orders_of_7.txt"), base.str() + "/dedudodadoraz/orders_of_7.txt");
    // A name too long for a path yields an empty path rather than a truncated one.
    EXPECT_EQ(writer->trace_path(std::string(600, 'x')), "");
}

TEST_F(TraceFiles, AppendKeepsEveryRecordWithItsOwnTrailer) {
    const std::string path = writer->trace_path("approve_order.txt");
    writer->Write_File_APPEND_With_TIMESTAMP(path, "first\nline");
    writer->Write_File_APPEND_With_TIMESTAMP(path, "");
    writer->Write_File_APPEND_With_TIMESTAMP(path, "second");
    const std::string text = testenv::read_file(path);
    // Cut the file at its trailers: three records, in order, each closed by its own stamp.
    std::vector<std::string> records;
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        // Each record is found by its run of stars. The two bytes before the stars are the
        // trailer's leading "\r\n", which is not part of the record.
        const std::size_t stars = text.find(std::string(58, '*'), at);
        ASSERT_NE(stars, std::string::npos) << text;
        ASSERT_GE(stars, at + 2);
        records.push_back(text.substr(at, stars - 2 - at));
        const std::string tail = text.substr(stars - 2, FILE_CLASS::kTrailerSize);
        EXPECT_EQ(tail.substr(0, 2), "\r\n");
        // Inside the trailer, offset 60 is the space before the date, 63 is the date's first dot,
        // and 80 starts the closing " \r\n".
        EXPECT_EQ(tail.substr(60, 1), " ");
        EXPECT_EQ(tail.substr(63, 1), ".");
        EXPECT_EQ(tail.substr(80), " \r\n");
        at = stars - 2 + FILE_CLASS::kTrailerSize;
    }
    EXPECT_EQ(records, (std::vector<std::string>{"first\nline", "", "second"}));
    // The record lengths are 10 for "first\nline", 0 for the empty record and 6 for "second", plus
    // three 83-byte trailers.
    EXPECT_EQ(text.size(), 10 + 6 + 3 * FILE_CLASS::kTrailerSize);
}

TEST_F(TraceFiles, TruncatingWritersKeepOnlyTheLastRecord) {
    const std::string menu = writer->trace_path("menu_of_store_5.txt");
    writer->Write_File_TRUNC_With_TIMESTAMP(menu, "old menu, much longer than the new one");
    writer->Write_File_TRUNC_With_TIMESTAMP(menu, "new menu");
    const std::string m = testenv::read_file(menu);
    // The file is exactly the 8 bytes of "new menu" plus one trailer, so nothing of the longer
    // earlier record is left.
    EXPECT_EQ(m.size(), 8 + FILE_CLASS::kTrailerSize);
    EXPECT_EQ(m.substr(0, 10), "new menu\r\n");

    const std::string err = writer->trace_path("sql_insert_hata.txt");
    writer->Write_File_Trunc(err, "INSERT first\nerror one");
    // The text stops at the embedded NUL, and Write_File_Trunc adds no trailer.
    writer->Write_File_Trunc(err, std::string("INSERT second\0tail", 18));
    EXPECT_EQ(testenv::read_file(err), "INSERT second");
    writer->Write_File_Trunc(err, "");
    EXPECT_EQ(testenv::read_file(err), "");
}

TEST_F(TraceFiles, MissingFolderLosesTheRecordSilently) {
    fs::remove_all(base.path() / "dedudodadoraz");
    const std::string path = writer->trace_path("approve_order.txt");
    // Both writers report 0 and create neither the folder nor the file.
    EXPECT_EQ(writer->Write_File_APPEND_With_TIMESTAMP(path, "lost"), 0);
    EXPECT_EQ(writer->Write_File_Trunc(path, "lost"), 0);
    EXPECT_FALSE(fs::exists(path));
}

// Traces carry customers' names, phones and addresses.
TEST_F(TraceFiles, FolderAndFilesAreTheOwnersAloneWhateverTheUmask) {
    // With the umask at 0, only modes set by the writer itself can make the folder and files
    // owner-only.
    const mode_t old_mask = ::umask(0);
    // A folder and a file left open to everyone by an earlier version.
    fs::permissions(base.path() / "dedudodadoraz", fs::perms::all);
    const std::string old_file = writer->trace_path("orders_of_7.txt");
    { std::ofstream(old_file) << "old"; }
    fs::permissions(old_file, fs::perms::all);

    FILE_CLASS fresh;
    const std::string path = fresh.trace_path("approve_order.txt");
    fresh.Write_File_APPEND_With_TIMESTAMP(path, "x");
    fresh.Write_File_TRUNC_With_TIMESTAMP(fresh.trace_path("menu_of_store_5.txt"), "x");
    // Appending to a file that already exists with open permissions must still narrow it to owner
    // read and write.
    fresh.Write_File_APPEND_With_TIMESTAMP(old_file, "y");
    ::umask(old_mask);

    const auto mode = [](const fs::path& p) { return fs::status(p).permissions(); };
    EXPECT_EQ(mode(base.path() / "dedudodadoraz"), fs::perms::owner_all);
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(mode(path), rw);
    EXPECT_EQ(mode(fresh.trace_path("menu_of_store_5.txt")), rw);
    EXPECT_EQ(mode(old_file), rw);
}

// Writers on several threads append to one file: every record lands whole,
// its text and its trailer together.
TEST_F(TraceFiles, ConcurrentRecordsAreNeverTorn) {
    const std::string path = writer->trace_path("order_summary_1.txt");
    constexpr int kThreads = 4, kRecords = 40;
    // A record this large takes several underlying writes. Only a lock held over the whole record
    // keeps other threads' bytes out of it.
    constexpr std::size_t kSize = 100000;  // far beyond any stdio buffer
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            FILE_CLASS w;
            for (int i = 0; i < kRecords; ++i)
                w.Write_File_APPEND_With_TIMESTAMP(path, std::string(kSize, char('a' + t)));
        });
    }
    for (auto& th : threads) th.join();
    const std::string text = testenv::read_file(path);
    ASSERT_EQ(text.size(), kThreads * kRecords * (kSize + FILE_CLASS::kTrailerSize));
    // The loop steps one whole record at a time, checking that its 100000 bytes are one letter and
    // that a trailer follows at once.
    for (std::size_t at = 0; at < text.size(); at += kSize + FILE_CLASS::kTrailerSize) {
        const char letter = text[at];
        ASSERT_EQ(text.find_first_not_of(letter, at), at + kSize) << "record at " << at;
        ASSERT_EQ(text.substr(at + kSize, 2), "\r\n");
    }
}

TEST_F(TraceFiles, FilesNotWrittenForTheKeepPeriodAreRemoved) {
    const std::int64_t now = 1765700000;
    const auto file_aged = [&](const std::string& name, std::int64_t age_s) {
        const std::string path = writer->trace_path(name);
        writer->Write_File_APPEND_With_TIMESTAMP(path, "x");
        const timespec times[2] = {{now - age_s, 0}, {now - age_s, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    };
    const std::string old_one = file_aged("order_summary_1.txt", 10 * 86400);
    // Sixty seconds short of three days, this file must survive a three-day limit.
    const std::string edge = file_aged("order_summary_2.txt", 3 * 86400 - 60);
    const std::string fresh = file_aged("approve_order.txt", 0);
    fs::create_directory(base.path() / "dedudodadoraz" / "kept");

    // A keep period of 0 disables removal.
    EXPECT_EQ(writer->remove_older_than(0, now), 0);  // 0 keeps everything
    EXPECT_TRUE(fs::exists(old_one));
    // Only the ten-day-old file goes. The edge file, the fresh file and the subdirectory stay, and
    // the return value counts removed files.
    EXPECT_EQ(writer->remove_older_than(3, now), 1);
    EXPECT_FALSE(fs::exists(old_one));
    EXPECT_TRUE(fs::exists(edge));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::is_directory(base.path() / "dedudodadoraz" / "kept"));
}

// A full disk that lets a write through now and then is said to fail once,
// and to work again only after a minute of writes without a failure.
TEST(TraceWriteHealth, SaysALastingChangeOnce) {
    using Say = TraceWriteHealth::Say;
    using std::chrono::seconds;
    const struct {
        int at;  // seconds
        bool ok;
        Say says;
    } steps[] = {
        {0, true, Say::Nothing},   {1, false, Say::Failing},  {2, false, Say::Nothing},
        {3, true, Say::Nothing},   {5, false, Say::Nothing},  {6, true, Say::Nothing},
        {40, true, Say::Nothing},  {65, true, Say::Nothing},  {66, true, Say::Working},
        {67, true, Say::Nothing},  {70, false, Say::Failing}, {71, true, Say::Nothing},
        {131, true, Say::Working},
    };
    TraceWriteHealth health;
    const auto start = TraceWriteHealth::Clock::time_point{};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        EXPECT_EQ(health.on_write(step.ok, start + seconds(step.at)), step.says);
    }
}

// Retention and the size limit over a simulated month: each day's files
// written with that day's time, the pruning run once a day.
TEST_F(TraceFiles, RetentionAndSizeLimitBoundTheFolderOverAMonth) {
    const std::int64_t day = 86400, start = 1765700000;
    // Write_File_Trunc adds no trailer, so each day's file is exactly 102400 bytes.
    const std::string record(100 * 1024, 'x');  // a day's trace, scaled down
    const fs::path folder = base.path() / FILE_CLASS::kSubFolder;
    const auto folder_size = [&] {
        std::uintmax_t total = 0;
        for (const auto& e : fs::directory_iterator(folder)) total += e.file_size();
        return total;
    };
    for (const auto& [keepDays, maxBytes, files, bytes] :
         {std::tuple<int, std::uint64_t, std::size_t, std::uintmax_t>{14, 0, 14, 14 * 102400},
          {14, 5 * 102400, 5, 5 * 102400},
          {0, 0, 30, 30 * 102400}}) {
        SCOPED_TRACE(testing::Message() << keepDays << " days, " << maxBytes << " bytes");
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (int d = 0; d < 30; ++d) {
            const std::int64_t now = start + d * day;
            const std::string path = writer->trace_path("day_" + std::to_string(d) + ".txt");
            writer->Write_File_Trunc(path, record);
            fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                          std::chrono::system_clock::from_time_t(now)));
            // Pruning runs at the last second of the simulated day, so the ages are measured from
            // the end of each day.
            writer->remove_older_than(keepDays, now + day - 1);
            writer->remove_oldest_beyond(maxBytes);
        }
        EXPECT_EQ(static_cast<std::size_t>(
                      std::distance(fs::directory_iterator(folder), fs::directory_iterator())),
                  files);
        EXPECT_EQ(folder_size(), bytes);
        // The newest day is always kept.
        EXPECT_TRUE(fs::exists(folder / "day_29.txt"));
    }
}

}  // namespace
