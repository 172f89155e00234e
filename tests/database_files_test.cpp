// The platform's database files as SQLite's locking asks of them, held to one promise on
// every platform: a lock belongs to the open file, two opens of one file conflict, a lock
// changes kind only where no other holds the range (and keeps its old kind where it cannot),
// and a range given back gives back every lock inside it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "harness.h"
#include "system/database_files.h"

namespace tambrix::test {

namespace {

using Kind = DatabaseFiles::LockKind;
using Locked = DatabaseFiles::Locked;

class DatabaseFilesLocks : public ::testing::Test {
protected:
    void SetUp() override {
        place_ = files_->find(current_folder, dir_.file("history.db"));
        ASSERT_NE(place_.folder, no_folder);
        SystemError error;
        a_ = files_->open(place_.folder, place_.name, true, no_file, error);
        b_ = files_->open(place_.folder, place_.name, false, no_file, error);
        ASSERT_NE(a_, no_file);
        ASSERT_NE(b_, no_file);
    }
    void TearDown() override {
        for (const FileId file : {a_, b_}) {
            if (file != no_file) {
                files_->close(file);
            }
        }
        if (place_.folder != no_folder) {
            files_->close_folder(place_.folder);
        }
    }

    TempDir dir_;
    std::unique_ptr<DatabaseFiles> files_ = platform_database_files();
    DatabaseFiles::Place place_;
    FileId a_ = no_file;
    FileId b_ = no_file;
};

// SQLite's lock bytes lie past the end of a small file, where locks hold all the same.
constexpr std::int64_t pending = 0x40000000;
constexpr std::int64_t shared = pending + 2;
constexpr std::int64_t shared_size = 510;

TEST_F(DatabaseFilesLocks, ReadersShareAWriterIsAlone) {
    EXPECT_EQ(files_->lock(a_, Kind::read, shared, shared_size), Locked::ok);
    EXPECT_EQ(files_->lock(b_, Kind::read, shared, shared_size), Locked::ok);
    // A reader cannot become the writer while another reads, and stays a reader.
    EXPECT_EQ(files_->lock(a_, Kind::write, shared, shared_size), Locked::busy);
    EXPECT_EQ(files_->lock(b_, Kind::write, shared, shared_size), Locked::busy);
    EXPECT_EQ(files_->lock(b_, Kind::none, shared, shared_size), Locked::ok);
    EXPECT_EQ(files_->lock(a_, Kind::write, shared, shared_size), Locked::ok);
    EXPECT_EQ(files_->lock(b_, Kind::read, shared, shared_size), Locked::busy);
    // And back to a reader, beside whom another reads again.
    EXPECT_EQ(files_->lock(a_, Kind::read, shared, shared_size), Locked::ok);
    EXPECT_EQ(files_->lock(b_, Kind::read, shared, shared_size), Locked::ok);
}

TEST_F(DatabaseFilesLocks, ARangeGivenBackGivesBackEveryLockInsideIt) {
    EXPECT_EQ(files_->lock(a_, Kind::write, pending, 1), Locked::ok);
    EXPECT_EQ(files_->lock(a_, Kind::write, pending + 1, 1), Locked::ok);
    EXPECT_EQ(files_->lock(a_, Kind::read, shared, shared_size), Locked::ok);
    EXPECT_TRUE(files_->locked_by_another(b_, pending + 1, 1));
    EXPECT_FALSE(files_->locked_by_another(b_, shared, shared_size));
    // The two single bytes, and not the range beyond them.
    EXPECT_EQ(files_->lock(a_, Kind::none, pending, 2), Locked::ok);
    EXPECT_FALSE(files_->locked_by_another(b_, pending, 2));
    EXPECT_EQ(files_->lock(b_, Kind::write, shared, shared_size), Locked::busy);
    // Everything at once.
    EXPECT_EQ(files_->lock(a_, Kind::none, pending, 2 + shared_size), Locked::ok);
    EXPECT_EQ(files_->lock(b_, Kind::write, shared, shared_size), Locked::ok);
    EXPECT_TRUE(files_->locked_by_another(a_, shared, shared_size));
}

TEST_F(DatabaseFilesLocks, ClosingAFileGivesBackItsLocks) {
    EXPECT_EQ(files_->lock(a_, Kind::write, pending, 1), Locked::ok);
    EXPECT_EQ(files_->lock(b_, Kind::read, pending, 1), Locked::busy);
    files_->close(std::exchange(a_, no_file));
    EXPECT_EQ(files_->lock(b_, Kind::read, pending, 1), Locked::ok);
}

}  // namespace

}  // namespace tambrix::test
