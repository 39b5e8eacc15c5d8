// The UI store's file: private to its owner, and a hostile or damaged file set
// aside rather than read.
#include "app/ui_store.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace orb::app {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder. file_ is only a path at first, so a store starts empty
// unless the test writes the file before.
class UiStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string d = (fs::temp_directory_path() / "orb-ui-store-XXXXXX").string();
        // mkdtemp replaces the X's in the buffer itself, so dir_ must be taken from d afterwards.
        ASSERT_NE(mkdtemp(d.data()), nullptr);
        dir_ = d;
        file_ = dir_ / kUiStoreFileName;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // store opens it.
    void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    unsigned mode() const {
        struct stat st {};
        // ASSERT cannot be used in a function that returns a value. If stat fails, the zeroed st
        // gives mode 0, which does not match the expected 0600 either.
        EXPECT_EQ(::stat(file_.c_str(), &st), 0);
        return st.st_mode & 0777;
    }

    fs::path dir_, file_;
};

TEST_F(UiStoreTest, TheFileIsTheOwnersAloneWhateverTheMaskOrTheOldFile) {
    // Under mask 022 a file created with 0666 would end up as 0644, so finding 0600 shows that the
    // mode does not come from the mask.
    mode_t old = ::umask(022);
    {
        UiStore store(file_);
        ASSERT_TRUE(store.set("orbelune:remote_host_secret", "s3cret").ok());
        EXPECT_EQ(mode(), 0600u);
    }
    // A file an earlier version left readable by everyone is narrowed at the next write.
    fs::permissions(file_, fs::perms(0644));
    {
        UiStore store(file_);
        EXPECT_EQ(store.all()["orbelune:remote_host_secret"], "s3cret");
        ASSERT_TRUE(store.set("k", "v").ok());
        EXPECT_EQ(mode(), 0600u);
    }
    ::umask(old);
}

TEST_F(UiStoreTest, ReadsGoodFilesAndSetsAsideDamagedOrDeepOnes) {
    struct Case {
        const char* what;
        std::string text;
        bool kept;
    } cases[] = {
        {"good", R"({"a":"1","b":"2","n":5})", true},
        {"nested at the limit", R"({"a":"1","x":)" + std::string(255, '[') + std::string(255, ']') + "}", true},
        {"nested too deep", R"({"a":"1","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
        {"not JSON", R"({"a":"1")", false},
        {"not an object", R"(["a"])", false},
    };
    // The limit case has 255 arrays inside the outer object, 256 levels in all, and must still
    // load; 100000 arrays must be refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A .damaged file left by the case before would falsify the checks below.
        fs::remove(file_.string() + ".damaged");
        write(c.text);
        UiStore store(file_);
        if (c.kept) {
            EXPECT_EQ(store.all()["a"], "1");
            EXPECT_FALSE(fs::exists(file_.string() + ".damaged"));
        } else {
            EXPECT_TRUE(store.all().empty());
            EXPECT_TRUE(fs::exists(file_.string() + ".damaged"));
        }
    }
}

}  // namespace
}  // namespace orb::app
