#include "support/file_class.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class TraceFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        FILE_CLASS::set_base_folder(base.str());
        writer = std::make_unique<FILE_CLASS>();
    }
    testenv::TempDir base;
    std::unique_ptr<FILE_CLASS> writer;
};

TEST_F(TraceFiles, TrailerIsByteExact) {
    const std::string t = FILE_CLASS::trailer("07.03.2024", "09:05:03");
    ASSERT_EQ(t.size(), FILE_CLASS::kTrailerSize);
    EXPECT_EQ(t, "\r\n" + std::string(58, '*') + " 07.03.2024 09:05:03 \r\n");
}

TEST_F(TraceFiles, TrailerCarriesTheLocalTimeOfWriting) {
    testenv::ScopedTimeZone tz("UTC-3");
    ZAMAN z;
    z.set_from(1709791503);
    EXPECT_EQ(FILE_CLASS::trailer(z.szDate, z.szTime).substr(61), "07.03.2024 09:05:03 \r\n");
}

TEST_F(TraceFiles, ConstructionCreatesTheTraceFolderAndPathsLieInIt) {
    EXPECT_TRUE(fs::is_directory(base.path() / "dedudodadoraz"));
    EXPECT_EQ(writer->traceBase, base.str());
    EXPECT_EQ(writer->trace_path("orders_of_7.txt"), base.str() + "/dedudodadoraz/orders_of_7.txt");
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
        const std::size_t stars = text.find(std::string(58, '*'), at);
        ASSERT_NE(stars, std::string::npos) << text;
        ASSERT_GE(stars, at + 2);
        records.push_back(text.substr(at, stars - 2 - at));
        const std::string tail = text.substr(stars - 2, FILE_CLASS::kTrailerSize);
        EXPECT_EQ(tail.substr(0, 2), "\r\n");
        EXPECT_EQ(tail.substr(60, 1), " ");
        EXPECT_EQ(tail.substr(63, 1), ".");
        EXPECT_EQ(tail.substr(80), " \r\n");
        at = stars - 2 + FILE_CLASS::kTrailerSize;
    }
    EXPECT_EQ(records, (std::vector<std::string>{"first\nline", "", "second"}));
    EXPECT_EQ(text.size(), 10 + 6 + 3 * FILE_CLASS::kTrailerSize);
}

TEST_F(TraceFiles, TruncatingWritersKeepOnlyTheLastRecord) {
    const std::string menu = writer->trace_path("menu_of_store_5.txt");
    writer->Write_File_TRUNC_With_TIMESTAMP(menu, "old menu, much longer than the new one");
    writer->Write_File_TRUNC_With_TIMESTAMP(menu, "new menu");
    const std::string m = testenv::read_file(menu);
    EXPECT_EQ(m.size(), 8 + FILE_CLASS::kTrailerSize);
    EXPECT_EQ(m.substr(0, 10), "new menu\r\n");

    const std::string err = writer->trace_path("sql_insert_hata.txt");
    writer->Write_File_Trunc(err, "INSERT first\nerror one");
    writer->Write_File_Trunc(err, std::string("INSERT second\0tail", 18));
    EXPECT_EQ(testenv::read_file(err), "INSERT second");
    writer->Write_File_Trunc(err, "");
    EXPECT_EQ(testenv::read_file(err), "");
}

TEST_F(TraceFiles, MissingFolderLosesTheRecordSilently) {
    fs::remove_all(base.path() / "dedudodadoraz");
    const std::string path = writer->trace_path("approve_order.txt");
    EXPECT_EQ(writer->Write_File_APPEND_With_TIMESTAMP(path, "lost"), 0);
    EXPECT_EQ(writer->Write_File_Trunc(path, "lost"), 0);
    EXPECT_FALSE(fs::exists(path));
}

// Traces carry customers' names, phones and addresses.
TEST_F(TraceFiles, FolderAndFilesAreTheOwnersAloneWhateverTheUmask) {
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
    const std::string edge = file_aged("order_summary_2.txt", 3 * 86400 - 60);
    const std::string fresh = file_aged("approve_order.txt", 0);
    fs::create_directory(base.path() / "dedudodadoraz" / "kept");

    EXPECT_EQ(writer->remove_older_than(0, now), 0);  // 0 keeps everything
    EXPECT_TRUE(fs::exists(old_one));
    EXPECT_EQ(writer->remove_older_than(3, now), 1);
    EXPECT_FALSE(fs::exists(old_one));
    EXPECT_TRUE(fs::exists(edge));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::is_directory(base.path() / "dedudodadoraz" / "kept"));
}

}  // namespace
