/*
 * Checks load_project_file and save_project_file against a real file system, comparing exact error
 * texts as well as contents. Each test works in its own temporary folder, prepares files with
 * plain streams and system calls, calls the command through the load and save helpers, and then
 * looks at what is on disk. Tests that depend on permissions skip for root, and those that need a
 * mounted file system skip where mounting fails. The expected system texts are the English ones,
 * so the tests need a locale that gives those.
 */
#include "project_files/project_files.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orb::project_files {
namespace {

namespace fs = std::filesystem;

// Owns one fresh folder and deletes it with everything inside when the test ends, also after a
// failed ASSERT, which returns from the test body. The implicit copy would make two owners of one
// folder, so pass it by reference.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string; tmpl
        // holds the real name afterwards.
        std::string tmpl = (fs::temp_directory_path() / "orb-project-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Binary mode keeps the bytes as given. The stream closes on return, so the content is in the file
// before the next step of the test looks at it.
void write_raw(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// An unreadable or missing file comes back as an empty string, so a comparison with an empty text
// does not prove by itself that the file exists.
std::string read_raw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// Sorted because directory_iterator gives no fixed order; tests compare the result with a literal
// list. Links are listed under their own names.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

bridge::Answer load(const fs::path& path) { return load_project_file({path.string()}); }
bridge::Answer save(const fs::path& path, const std::string& contents) {
    return save_project_file({path.string(), contents});
}

// Follows links and keeps the permission bits together with set-user-ID, set-group-ID and sticky.
// If stat fails, the zeroed struct makes the answer 0.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// ---- load ----

TEST(LoadProjectFile, AnswersTheTextUnchanged) {
    TempDir dir;
    // The text with a NUL is built with an explicit length, since a plain literal would stop at
    // the NUL. In the long run, 29 letters give three skipped words and five single steps before
    // the euro sign; the 13 letters after it give one word and five steps. This covers both ways
    // in and out of the fast path.
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"document text", R"({"version":"1.0.0","sceneLists":[]})"},
        {"multi-byte characters", "Kohtaus \xc3\xa4\xc3\xb6 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"byte order mark kept", "\xef\xbb\xbf{}"},
        {"line ends and trailing blanks kept", "{\r\n}\n  \n"},
        {"NUL is valid UTF-8", std::string("a\0b", 3)},
        {"highest code point", "\xf4\x8f\xbf\xbf"},
        {"long ASCII runs around multi-byte characters", std::string(29, 'a') + "\xe2\x82\xac" + std::string(13, 'z')},
    };
    for (const auto& [name, text] : cases) {
        write_raw(dir / "p.orbld", text);
        auto answer = load(dir / "p.orbld");
        ASSERT_FALSE(answer.failed()) << name << ": " << answer.error();
        EXPECT_EQ(answer.value().get<std::string>(), text) << name;
    }
}

TEST(LoadProjectFile, RefusesBytesThatAreNotUtf8) {
    TempDir dir;
    // Each case stops at a different check in is_valid_utf8. F4 90 fails because the second byte
    // may go no higher than 8F after F4, and E2 82 'z' fails at the third byte. With 37 letters
    // before FF, four words are skipped and five letters stepped over, so the bad byte is met in
    // the slow path.
    const std::pair<const char*, std::string> cases[] = {
        {"Latin-1 text", "caf\xe9"},
        {"lone continuation byte", "a\x80"},
        {"overlong slash", "\xc0\xaf"},
        {"overlong three-byte", "\xe0\x80\xaf"},
        {"overlong four-byte", "\xf0\x80\x80\xaf"},
        {"UTF-16 surrogate", "\xed\xa0\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
        {"F5 lead byte", "\xf5\x80\x80\x80"},
        {"FF byte", "\xff"},
        {"sequence cut short at the end", "ok \xe2\x82"},
        {"sequence cut short inside", "\xe2\x82z"},
        {"bad byte after a long ASCII run", std::string(37, 'a') + "\xff" + std::string(20, 'b')},
        {"cut short at the end after a long ASCII run", std::string(16, 'a') + "\xe2\x82"},
    };
    for (const auto& [name, bytes] : cases) {
        write_raw(dir / "p.orbld", bytes);
        auto answer = load(dir / "p.orbld");
        ASSERT_TRUE(answer.failed()) << name;
        // The whole error is compared, so a read failure cannot pass for a refusal of the content.
        EXPECT_EQ(answer.error(), std::string(kReadErrorPrefix) + kNotUtf8Text) << name;
    }
}

TEST(LoadProjectFile, FailuresCarryThePrefixAndTheSystemText) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    write_raw(dir / "file", "x");
    // Nobody opens this pipe for writing. A blocking open for reading would wait for a writer, and
    // the test would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    // The case with a NUL starts with the path of a file that exists and can be read. If the path
    // were cut at the NUL, the load would succeed and the test would notice.
    const Case cases[] = {
        {"missing file", (dir / "nope.orbld").string(), "No such file or directory"},
        {"folder", (dir / "folder").string(), "Is a directory"},
        {"path through a file", (dir / "file" / "x.orbld").string(), "Not a directory"},
        {"empty path", "", "No such file or directory"},
        // A pipe nobody writes to must not hold the main thread.
        {"pipe", (dir / "pipe").string(), kNotRegularFileText},
        {"endless device", "/dev/zero", kNotRegularFileText},
        {"NUL inside the path", (dir / "file").string() + std::string("\0.orbld", 7), "Invalid argument"},
    };
    for (const auto& c : cases) {
        auto answer = load_project_file({c.path});
        ASSERT_TRUE(answer.failed()) << c.name;
        EXPECT_EQ(answer.error(), kReadErrorPrefix + c.expected) << c.name;
    }
}

TEST(LoadProjectFile, UnreadableFile) {
    // Root passes the permission check even with mode 000, so the load would succeed and the
    // expected error never come.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    write_raw(dir / "locked.orbld", "{}");
    fs::permissions(dir / "locked.orbld", fs::perms::none);
    auto answer = load(dir / "locked.orbld");
    ASSERT_TRUE(answer.failed());
    EXPECT_EQ(answer.error(), std::string(kReadErrorPrefix) + "Permission denied");
}

// ---- save ----

TEST(SaveProjectFile, CreatesAndReplacesWholeContent) {
    TempDir dir;
    const fs::path target = dir / "show.orbld";
    struct Step {
        const char* name;
        std::string contents;
    };
    // The steps run in this order on one target. Going from 5000 bytes to 2 would show old bytes
    // left behind the new text, and the empty text shows that a save can bring a file down to zero
    // bytes.
    const Step steps[] = {
        {"new file", std::string(5000, 'a')},
        {"shorter content replaces all of it", "{}"},
        {"empty string leaves an empty file", ""},
        {"multi-byte text", "\xe2\x82\xac\n"},
    };
    for (const auto& s : steps) {
        auto answer = save(target, s.contents);
        ASSERT_FALSE(answer.failed()) << s.name << ": " << answer.error();
        EXPECT_TRUE(answer.value().is_null());
        EXPECT_EQ(read_raw(target), s.contents) << s.name;
        // The folder may hold the target and nothing else after each step, so a temporary file
        // left by a successful save is caught at once.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"show.orbld"}) << s.name << ": a temporary file was left";
    }
}

TEST(SaveProjectFile, NewFileGetsTheCreationMaskExistingFileKeepsItsMode) {
    TempDir dir;
    // A new file starts from 0666, and 0666 without the bits of 027 is 0640. The mask belongs to
    // the whole process, so it is put back before the first ASSERT can leave the test.
    mode_t old_mask = ::umask(027);
    auto answer = save(dir / "new.orbld", "{}");
    ::umask(old_mask);
    ASSERT_FALSE(answer.failed()) << answer.error();
    EXPECT_EQ(mode_of(dir / "new.orbld"), 0640u);

    // A save that gave the replacement a default mode would show here: under the common mask 022
    // that would be 0644, which is none of these three.
    for (mode_t mode : {0600u, 0664u, 0604u}) {
        write_raw(dir / "kept.orbld", "old");
        ::chmod((dir / "kept.orbld").c_str(), mode);
        ASSERT_FALSE(save(dir / "kept.orbld", "new").failed());
        EXPECT_EQ(mode_of(dir / "kept.orbld"), mode);
        EXPECT_EQ(read_raw(dir / "kept.orbld"), "new");
    }
}

TEST(SaveProjectFile, SymbolicLinkStaysAndItsFileIsReplaced) {
    TempDir dir;
    fs::create_directory(dir / "real");
    write_raw(dir / "real" / "show.orbld", "old");
    // A relative link target counts from the folder the link is in, not from the working
    // directory, so a save that resolves links itself has to join the two.
    fs::create_symlink("real/show.orbld", dir / "link.orbld");
    fs::create_symlink("link.orbld", dir / "link2.orbld");  // a chain of two

    ASSERT_FALSE(save(dir / "link2.orbld", "new").failed());
    EXPECT_TRUE(fs::is_symlink(dir / "link.orbld"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2.orbld"));
    EXPECT_EQ(read_raw(dir / "real" / "show.orbld"), "new");
    // Looks in the target's folder, not the link's, for a leftover temporary file.
    EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"show.orbld"});

    // A dangling link gets its file, as opening it for writing would.
    fs::create_symlink("real/later.orbld", dir / "dangling.orbld");
    ASSERT_FALSE(save(dir / "dangling.orbld", "first").failed());
    EXPECT_EQ(read_raw(dir / "real" / "later.orbld"), "first");

    // Two links that point at each other have no end; the save has to give up with the system's
    // ELOOP text instead of following them forever.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    auto answer = save(dir / "loop-a", "x");
    ASSERT_TRUE(answer.failed());
    EXPECT_EQ(answer.error(), std::string(kSaveErrorPrefix) + "Too many levels of symbolic links");
}

TEST(SaveProjectFile, FailuresCreateNothingAndChangeNothing) {
    TempDir dir;
    write_raw(dir / "file", "plain");
    fs::create_directory(dir / "folder");
    write_raw(dir / "folder" / "inside", "kept");
    struct Case {
        const char* name;
        fs::path path;
        std::string expected;
    };
    const Case cases[] = {
        {"missing folder", dir / "missing" / "show.orbld", "No such file or directory"},
        {"parent is a file", dir / "file" / "show.orbld", "Not a directory"},
        {"target is a folder", dir / "folder", "Is a directory"},
        {"empty path", fs::path(), "No such file or directory"},
    };
    // Taken after the setup and before the first failing save. Comparing it at the end catches a
    // created folder or a leftover file from any of the cases.
    const auto before = names_in(dir.path());
    for (const auto& c : cases) {
        auto answer = save(c.path, "text");
        ASSERT_TRUE(answer.failed()) << c.name;
        EXPECT_EQ(answer.error(), kSaveErrorPrefix + c.expected) << c.name;
    }
    // Cut at the NUL, this path would name the existing "file", and the save would replace its
    // content. The check for "plain" below covers that.
    auto answer = save_project_file({(dir / "file").string() + std::string("\0x", 2), "text"});
    EXPECT_EQ(answer.error(), std::string(kSaveErrorPrefix) + "Invalid argument");

    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(read_raw(dir / "file"), "plain");
    EXPECT_EQ(names_in(dir / "folder"), std::vector<std::string>{"inside"});
}

// The rename at the end of a save would put a plain file where a device, a
// pipe or a socket was; they are refused and left as they are, also at the
// end of a link.
TEST(SaveProjectFile, OnlyRegularFilesAreReplaced) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "socket").string();
    // sun_path is a fixed array and the copy below includes the closing NUL, so the path must be
    // shorter than the array. A very long temporary folder name stops the test here instead of
    // overrunning it.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    // Binding is what creates the socket's node in the folder; no listener is needed.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The device joins the list only if mknod succeeds, which normally takes root. Without that
    // right the test still covers the pipe, the socket and the link.
    std::vector<std::string> nodes = {"pipe", "socket"};
    // A character device like /dev/null, made here so nothing real is at stake.
    if (::mknod((dir / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) nodes.push_back("device");
    fs::create_symlink("pipe", dir / "link-to-pipe");
    nodes.push_back("link-to-pipe");

    struct stat before {};
    for (const auto& name : nodes) {
        // lstat looks at the link itself, where stat would look at the pipe behind it, so a link
        // swapped for a plain file is noticed.
        ASSERT_EQ(::lstat((dir / name).c_str(), &before), 0) << name;
        auto answer = save(dir / name, "text");
        ASSERT_TRUE(answer.failed()) << name;
        EXPECT_EQ(answer.error(), std::string(kSaveErrorPrefix) + kNotRegularFileText) << name;
        struct stat after {};
        ASSERT_EQ(::lstat((dir / name).c_str(), &after), 0) << name;
        // st_mode includes the file type, and the inode number tells the old node from a new one
        // of the same type put in its place.
        EXPECT_EQ(after.st_mode, before.st_mode) << name;
        EXPECT_EQ(after.st_ino, before.st_ino) << name;
    }
    ::close(sock);

    // A link to a regular file still saves to its target and stays a link.
    write_raw(dir / "show.orbld", "old");
    fs::create_symlink("show.orbld", dir / "link-to-show");
    ASSERT_FALSE(save(dir / "link-to-show", "new").failed());
    EXPECT_EQ(read_raw(dir / "show.orbld"), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link-to-show"));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Replacing a file by rename needs write permission on the folder, not on the file. The folder is
// writable here, so the refusal has to come from the file's own mode 0444.
TEST(SaveProjectFile, ReadOnlyFileIsRefusedLikeAPlainWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write every file";
    TempDir dir;
    write_raw(dir / "show.orbld", "old");
    ::chmod((dir / "show.orbld").c_str(), 0444);
    auto answer = save(dir / "show.orbld", "new");
    ASSERT_TRUE(answer.failed());
    EXPECT_EQ(answer.error(), std::string(kSaveErrorPrefix) + "Permission denied");
    EXPECT_EQ(read_raw(dir / "show.orbld"), "old");
}

// A small file system of its own, to run out of space or go read-only.
class SmallFileSystem : public ::testing::Test {
protected:
    // Mounting needs a privilege many test runs lack. GTEST_SKIP here skips the test body, but
    // TearDown still runs, so mounted_ records whether there is anything to unmount.
    void SetUp() override {
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        // Unmounting comes before dir_ is destroyed, so remove_all finds an ordinary empty folder
        // and not a mount point. MNT_DETACH detaches it even if something still has a file open
        // there.
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    fs::path path(const std::string& name) const { return dir_ / name; }
    const fs::path& root() const { return dir_.path(); }

    TempDir dir_;
    bool mounted_ = false;
};

// The new text is 256 KiB and the file system holds 64 KiB, so the write must run out of space.
// The old text has to survive and the partial copy has to go; the small save afterwards would have
// no room if that copy still took up space.
TEST_F(SmallFileSystem, FullDiskLeavesThePreviousFileByteForByte) {
    const std::string old_text = "{\"version\":\"1.0.0\",\"name\":\"the show that must survive\"}";
    write_raw(path("show.orbld"), old_text);
    // Larger than the whole file system: the write fails part-way.
    auto answer = save(path("show.orbld"), std::string(256 * 1024, 'n'));
    ASSERT_TRUE(answer.failed());
    EXPECT_EQ(answer.error(), std::string(kSaveErrorPrefix) + "No space left on device");
    EXPECT_EQ(read_raw(path("show.orbld")), old_text);
    EXPECT_EQ(names_in(root()), std::vector<std::string>{"show.orbld"});

    // Space is given back: the next save works.
    ASSERT_FALSE(save(path("show.orbld"), "fits").failed());
    EXPECT_EQ(read_raw(path("show.orbld")), "fits");
}

TEST_F(SmallFileSystem, ReadOnlyFileSystemRefusesBothWays) {
    write_raw(path("show.orbld"), "old");
    write_raw(path("bad.orbld"), "\xff");
    // Both files are written before this remount, as nothing can be created afterwards. The same
    // mount turns read-only with its content kept.
    ASSERT_EQ(::mount("tmpfs", root().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0) << std::strerror(errno);

    auto answer = save(path("show.orbld"), "new");
    ASSERT_TRUE(answer.failed());
    EXPECT_EQ(answer.error(), std::string(kSaveErrorPrefix) + "Read-only file system");
    answer = save(path("new.orbld"), "new");
    EXPECT_EQ(answer.error(), std::string(kSaveErrorPrefix) + "Read-only file system");
    EXPECT_EQ(read_raw(path("show.orbld")), "old");

    // Loading needs no write access, so both outcomes stay the same as on a writable disk: the
    // text for the good file, the UTF-8 refusal for the other.
    EXPECT_EQ(load(path("show.orbld")).value(), "old");
    EXPECT_EQ(load(path("bad.orbld")).error(), std::string(kReadErrorPrefix) + kNotUtf8Text);
    EXPECT_EQ(names_in(root()), (std::vector<std::string>{"bad.orbld", "show.orbld"}));
}

}  // namespace
}  // namespace orb::project_files
