// Recovery files across processes: a writer that dies leaves its file for the
// next start; a live writer's file is never offered or taken.
#include "app/recovery_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace orb::app {
namespace {

namespace fs = std::filesystem;

// A store call's error text, or nothing when it succeeded: compared with the tables' expectations.
std::optional<std::string> error_of(const Result<void>& result) {
    return result ? std::nullopt : std::optional<std::string>(result.error());
}

class RecoveryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/orb-recovery-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        folder_ = root_ / kRecoveryFolderName;
    }
    void TearDown() override { fs::remove_all(root_); }

    // A process that writes `text` under `token` and ends without cleaning up, as a crash or a kill would.
    void crashed_writer(const std::string& token, const std::string& text) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto* store = new RecoveryStore(folder_);  // never destroyed
            _exit(store->write(token, text) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    fs::path root_, folder_;
};

TEST_F(RecoveryStoreTest, AFileLeftByAKilledProcessIsOfferedAndRemoved) {
    crashed_writer("win-a", "{\"document\": 1}");
    RecoveryStore next(folder_);
    auto orphans = next.orphans();
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0]["token"], "win-a");
    EXPECT_EQ(orphans[0]["text"], "{\"document\": 1}");
    EXPECT_EQ(error_of(next.remove("win-a")), std::nullopt);
    EXPECT_TRUE(next.orphans().empty());
    EXPECT_FALSE(fs::exists(folder_ / "win-a.orbrecover"));
}

TEST_F(RecoveryStoreTest, ALiveWritersFileIsNeitherOfferedNorTakenNorOverwritten) {
    RecoveryStore mine(folder_);
    ASSERT_EQ(error_of(mine.write("win-a", "mine")), std::nullopt);
    RecoveryStore other(folder_);  // a second process or window: its own descriptors, its own locks
    EXPECT_TRUE(other.orphans().empty());
    EXPECT_EQ(error_of(other.write("win-a", "theirs")), kRecoveryInUse);
    EXPECT_EQ(error_of(other.remove("win-a")), kRecoveryInUse);
    std::ifstream in(folder_ / "win-a.orbrecover");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "mine");
}

TEST_F(RecoveryStoreTest, ACleanQuitRemovesTheProcesssOwnFiles) {
    {
        RecoveryStore store(folder_);
        ASSERT_EQ(error_of(store.write("win-a", "one")), std::nullopt);
        ASSERT_EQ(error_of(store.write("win-a", "two")), std::nullopt);
        EXPECT_TRUE(fs::exists(folder_ / "win-a.orbrecover"));
    }
    EXPECT_FALSE(fs::exists(folder_ / "win-a.orbrecover"));
    EXPECT_TRUE(RecoveryStore(folder_).orphans().empty());
}

TEST_F(RecoveryStoreTest, RefusesTokensThatAreNoPlainName) {
    RecoveryStore store(folder_);
    for (const char* token : {"", "../escape", "a/b", "dot.dot", " "})
        EXPECT_NE(error_of(store.write(token, "x")), std::nullopt) << token;
    EXPECT_NE(error_of(store.remove("../x")), std::nullopt);
    EXPECT_EQ(error_of(store.remove("never-written")), std::nullopt);
    EXPECT_FALSE(fs::exists(root_ / "escape.orbrecover"));
}

TEST_F(RecoveryStoreTest, HandsOnDamagedTextAsItIsAndSkipsOtherFiles) {
    crashed_writer("cut", "{\"format\": 1, \"docu");
    std::ofstream(folder_ / "notes.txt") << "not ours";
    std::ofstream(folder_ / "bad name.orbrecover") << "x";
    auto orphans = RecoveryStore(folder_).orphans();
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0]["text"], "{\"format\": 1, \"docu");
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(RecoveryStoreTest, ATextSentInPiecesIsWrittenWhenItsLastPieceIsIn) {
    using nlohmann::json;
    RecoveryStore store(folder_);
    const fs::path file = folder_ / "win-a.orbrecover";
    ASSERT_EQ(error_of(store.write_pieces("win-a", json{"{\"a\": ", "1"}, true, false)), std::nullopt);
    EXPECT_FALSE(fs::exists(file));  // nothing half-sent reaches the disk
    ASSERT_EQ(error_of(store.write_pieces("win-a", json{", \"b\": 2", "}"}, false, true)), std::nullopt);
    EXPECT_EQ(file_text(file), "{\"a\": 1, \"b\": 2}");

    // The next text reuses ranges of the pieces of the last one; new text goes in between.
    ASSERT_EQ(error_of(store.write_pieces("win-a", json{json{0, 1}, "7", json{2, 2}}, true, true)), std::nullopt);
    EXPECT_EQ(file_text(file), "{\"a\": 7, \"b\": 2}");
    ASSERT_EQ(error_of(store.write_pieces("win-a", json{json{0, 2}, json{2, 0}, json{2, 2}}, true, true)), std::nullopt);
    EXPECT_EQ(file_text(file), "{\"a\": 7, \"b\": 2}");

    // A bad request drops the text being sent and leaves the file as it was.
    struct Bad {
        const char* name;
        json pieces;
        bool start;
        std::string error;
    };
    for (const Bad& bad : {
             Bad{"a range past the end", json{json{3, 2}}, true, kRecoveryBadPiece},
             Bad{"a negative start", json{json{-1, 1}}, true, kRecoveryBadPiece},
             Bad{"a range that is no pair", json{json{0, 1, 2}}, true, kRecoveryBadPiece},
             Bad{"a number", json{5}, true, kRecoveryBadPiece},
             Bad{"no array", json{{"text", "x"}}, true, kRecoveryBadPiece},
             Bad{"a text not started", json{"x"}, false, kRecoveryNoDraft},
         }) {
        EXPECT_EQ(error_of(store.write_pieces("win-a", bad.pieces, bad.start, true)), bad.error) << bad.name;
        EXPECT_EQ(error_of(store.write_pieces("win-a", json::array(), false, true)), kRecoveryNoDraft) << bad.name;
        EXPECT_EQ(file_text(file), "{\"a\": 7, \"b\": 2}") << bad.name;
    }

    // After a whole write, or the file's removal, nothing earlier can be reused.
    ASSERT_EQ(error_of(store.write("win-a", "whole")), std::nullopt);
    EXPECT_EQ(error_of(store.write_pieces("win-a", json{json{0, 1}}, true, true)), kRecoveryBadPiece);
    ASSERT_EQ(error_of(store.write_pieces("win-a", json{"x"}, true, true)), std::nullopt);
    ASSERT_EQ(error_of(store.remove("win-a")), std::nullopt);
    EXPECT_EQ(error_of(store.write_pieces("win-a", json{json{0, 1}}, true, true)), kRecoveryBadPiece);
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace orb::app
