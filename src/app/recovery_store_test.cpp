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
            _exit(store->write(token, text) ? 1 : 0);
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
    EXPECT_EQ(next.remove("win-a"), std::nullopt);
    EXPECT_TRUE(next.orphans().empty());
    EXPECT_FALSE(fs::exists(folder_ / "win-a.orbrecover"));
}

TEST_F(RecoveryStoreTest, ALiveWritersFileIsNeitherOfferedNorTakenNorOverwritten) {
    RecoveryStore mine(folder_);
    ASSERT_EQ(mine.write("win-a", "mine"), std::nullopt);
    RecoveryStore other(folder_);  // a second process or window: its own descriptors, its own locks
    EXPECT_TRUE(other.orphans().empty());
    EXPECT_EQ(other.write("win-a", "theirs"), kRecoveryInUse);
    EXPECT_EQ(other.remove("win-a"), kRecoveryInUse);
    std::ifstream in(folder_ / "win-a.orbrecover");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "mine");
}

TEST_F(RecoveryStoreTest, ACleanQuitRemovesTheProcesssOwnFiles) {
    {
        RecoveryStore store(folder_);
        ASSERT_EQ(store.write("win-a", "one"), std::nullopt);
        ASSERT_EQ(store.write("win-a", "two"), std::nullopt);
        EXPECT_TRUE(fs::exists(folder_ / "win-a.orbrecover"));
    }
    EXPECT_FALSE(fs::exists(folder_ / "win-a.orbrecover"));
    EXPECT_TRUE(RecoveryStore(folder_).orphans().empty());
}

TEST_F(RecoveryStoreTest, RefusesTokensThatAreNoPlainName) {
    RecoveryStore store(folder_);
    for (const char* token : {"", "../escape", "a/b", "dot.dot", " "})
        EXPECT_NE(store.write(token, "x"), std::nullopt) << token;
    EXPECT_NE(store.remove("../x"), std::nullopt);
    EXPECT_EQ(store.remove("never-written"), std::nullopt);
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

}  // namespace
}  // namespace orb::app
