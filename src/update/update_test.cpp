// The updater's pieces against the real minisign tool: manifests, versions,
// signatures (good and forged) and archives (good and hostile); then whole
// installs from a real HTTPS server on loopback.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <sstream>

#include "update/archive.h"
#include "update/minisign.h"
#include "update/update.h"

#include <nlohmann/json.hpp>

// The tables name only the fields a case changes; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orb::update {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string rather than failing; the wait for the
// server's port file depends on that.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Packs three bytes into 24 bits and emits them six at a time; missing bytes count as zero and
// their characters become '='. "M" is 0x4D, so v is 0x4D0000 and the result is "TQ==".
std::string base64(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? table[v & 63] : '=';
    }
    return out;
}

// The assertion returns from this helper only, so a caller carries on after a failed command with
// the failure recorded.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Two key pairs made by minisign, shared by every test.
class Minisign : public ::testing::Test {
protected:
    static fs::path dir;
    // Runs once per suite, since making keys for every test would be wasteful. The process id in
    // the folder name keeps parallel test runs apart, and -W makes keys without a password, so no
    // command waits for input.
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("orb-update-test-" + std::to_string(getpid()));
        fs::create_directories(dir);
        for (const char* k : {"a", "b"}) {
            std::string cmd = "minisign -G -W -f -p " + (dir / k).string() + ".pub -s " + (dir / k).string() + ".key >/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // Signs `file` with key `k`; answers the .minisig text.
    static std::string sign(const fs::path& file, const char* k, const std::string& comment, bool legacy = false) {
        fs::path sig = file.string() + ".minisig";
        // -l asks for the older form that signs the file itself instead of its hash. The comment
        // stands in single quotes for the shell, so it may hold spaces but no single quote.
        run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + (dir / k).string() + ".key -m " + file.string() +
            " -x " + sig.string() + " -t '" + comment + "' >/dev/null");
        return read(sig);
    }
    // The whole .pub file in Base64, the form the settings file carries.
    static std::string pub_form(const char* k) { return base64(read(dir / (std::string(k) + ".pub"))); }
    static fs::path file_with(const std::string& name, const std::string& content) {
        write(dir / name, content);
        return dir / name;
    }
};
fs::path Minisign::dir;

TEST_F(Minisign, KeyFormsAllReadTheSameKey) {
    std::string pub = read(dir / "a.pub");
    std::string form152 = base64(pub);
    ASSERT_EQ(form152.size(), 152u);
    // The key is the 56 characters after the comment line's newline, taken without the newline
    // itself.
    std::string line = pub.substr(pub.find('\n') + 1, 56);
    PublicKey k1 = parse_public_key(form152), k2 = parse_public_key(pub), k3 = parse_public_key(line);
    EXPECT_EQ(k1.key, k2.key);
    EXPECT_EQ(k1.key, k3.key);
    EXPECT_EQ(k1.key_id, k3.key_id);
    EXPECT_NE(pub.find(key_id_text(k1.key_id)), std::string::npos) << "minisign names the key by the same id";

    // Each text fails at a different point: 150 characters leave an incomplete Base64 group, 5000
    // exceed the 4096 limit, and '!' is no Base64 character. The last is a well-formed two-line
    // file, but its twelve-character key line decodes to nine bytes instead of 42.
    for (std::string bad : {std::string(), std::string("hello"), form152.substr(0, 150), std::string(5000, 'A'),
                            line.substr(0, 55) + "!", base64("untrusted comment: x\nRWRub3Rha2V5\n")})
        EXPECT_THROW(parse_public_key(bad), UpdateError) << bad;
}

TEST_F(Minisign, GoodSignaturesVerifyInBothForms) {
    // 300003 bytes make four full chunks of 65536 and a last one of 37859, so hashing and
    // collecting both have to join several reads correctly.
    auto file = file_with("good.bin", std::string(300000, 'x') + "end");
    for (bool legacy : {false, true}) {
        std::string sig = sign(file, "a", "orbelune-design 1.2.3 linux-x86_64", legacy);
        Signature s = parse_signature(sig);
        // minisign signs the hash unless told otherwise, so the flag must be the opposite of
        // `legacy`; this shows that both branches of verify_file are really taken.
        EXPECT_EQ(s.prehashed, !legacy);
        EXPECT_EQ(verify_file(file, s, parse_public_key(pub_form("a")), 1 << 20), "orbelune-design 1.2.3 linux-x86_64");
        // The Base64 of the file's text is the same signature.
        EXPECT_EQ(verify_file(file, parse_signature(base64(sig)), parse_public_key(pub_form("a")), 1 << 20),
                  "orbelune-design 1.2.3 linux-x86_64");
    }
}

// Replaces one character of line `line` (0-based) of a signature text at `column`.
std::string flip(std::string sig, int line, std::size_t column) {
    std::size_t pos = 0;
    // Each step moves just past the next newline, so after `line` steps `pos` is the first
    // character of that line.
    for (int i = 0; i < line; ++i) pos = sig.find('\n', pos) + 1;
    char& c = sig[pos + column];
    // The result always differs from the input and is still a Base64 letter, so a changed
    // signature line parses and must be refused by the verification instead.
    c = c == 'A' ? 'B' : 'A';
    return sig;
}

TEST_F(Minisign, ForgeriesAreRefused) {
    auto file = file_with("archive.bin", std::string(100000, 'y'));
    auto other = file_with("other.bin", "another file");
    std::string sig = sign(file, "a", "orbelune-design 1.2.3 linux-x86_64");
    std::string other_sig = sign(other, "a", "orbelune-design 1.2.3 linux-x86_64");
    std::string sig_b = sign(file, "b", "orbelune-design 1.2.3 linux-x86_64");
    PublicKey key = parse_public_key(pub_form("a"));

    std::string flipped_content = read(file);
    // One bit changes and the length stays the same, so only the signature can tell this file from
    // the original.
    flipped_content[5000] ^= 1;
    auto flipped_file = file_with("flipped.bin", flipped_content);
    auto truncated = file_with("truncated.bin", read(file).substr(0, 50000));
    auto empty = file_with("empty.bin", "");
    std::string trusted_changed = sig;
    // Both versions have five characters and the signature lines are untouched, so the text still
    // parses and only the global signature is wrong.
    trusted_changed.replace(trusted_changed.find("1.2.3"), 5, "9.9.9");

    // The expected text shows which check refused the case. Column 30 of the signature line falls
    // in byte 22, past the key id in bytes 2 to 9, so the key still matches; the global signature
    // covers the changed bytes and fails first. The other file's signature is by the right key
    // with a valid comment, so only the comparison with the content can refuse it.
    struct Case {
        const char* name;
        fs::path file;
        std::string sig;
        const char* error;
    } cases[] = {
        {"signed with another key", file, sig_b, "another key"},
        {"one byte of the archive flipped", flipped_file, sig, "does not match the downloaded file"},
        {"one byte of the signature flipped", file, flip(sig, 1, 30), "does not match"},
        {"one byte of the global signature flipped", file, flip(sig, 3, 10), "trusted comment"},
        {"trusted comment changed", file, trusted_changed, "trusted comment"},
        {"signature of another file", file, other_sig, "does not match the downloaded file"},
        {"truncated archive", truncated, sig, "does not match the downloaded file"},
        {"empty archive", empty, sig, "does not match the downloaded file"},
        {"archive beyond the size limit", file, sig, "larger than allowed"},
    };
    for (auto& c : cases) {
        // The archive has 100000 bytes, so the first chunk alone exceeds a limit of 1000 and the
        // error comes before any signature over the content is checked. The other cases get 1 MiB,
        // which none of their files reaches.
        std::uint64_t limit = std::string(c.name) == "archive beyond the size limit" ? 1000 : 1 << 20;
        try {
            verify_file(c.file, parse_signature(c.sig), key, limit);
            // Reached only when verify_file did not throw. The failure is recorded and the loop
            // goes on, so one run reports every case that was wrongly accepted.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const UpdateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST_F(Minisign, MalformedSignatureTextsAreRefused) {
    auto file = file_with("m.bin", "content");
    std::string sig = sign(file, "a", "c");
    // Searching from size - 2 skips the final newline, so the third text loses its whole last line
    // and has three lines instead of four. Changing the first letter spoils the "untrusted
    // comment: " prefix; the text is then taken as Base64 and decodes to nothing.
    for (std::string bad : {std::string(), sig.substr(0, sig.size() / 2), sig.substr(0, sig.rfind('\n', sig.size() - 2)),
                            std::string("untrusted comment: x\nnot base64\ntrusted comment: y\nAAAA\n"), std::string(10000, 'A'),
                            flip(sig, 0, 0)})
        EXPECT_THROW(parse_signature(bad), UpdateError) << bad;
}

TEST(Version, ParsesAndOrders) {
    EXPECT_LT(*parse_version("0.1.21"), *parse_version("0.1.22"));
    // Parts compare as numbers: 9 is below 10, although "0.9.99" sorts after "0.10.0" as text.
    EXPECT_LT(*parse_version("0.9.99"), *parse_version("0.10.0"));
    EXPECT_LT(*parse_version("1.2.3"), *parse_version("2.0.0"));
    EXPECT_EQ(*parse_version("999999999.0.1"), *parse_version("999999999.0.1"));
    // Covers missing, extra and empty parts, leading zeros, signs, suffixes, a trailing space and
    // a tenth digit. A version is used as a whole or refused; no prefix of it is accepted.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.2.x", "01.2.3", "1..3", "1.2.3 ", "-1.2.3", "1.2.3-beta",
                            "1234567890.0.0", "v1.2.3", "1.2.+3"})
        EXPECT_FALSE(parse_version(bad)) << bad;
}

// The raw string leaves \n as a JSON escape, so the parser turns it into a newline. The refusal
// cases below replace exact pieces of this text, so changing its spelling or spacing means
// changing them too.
const char* kGoodManifest = R"({"version":"0.2.0","notes":"Line one\nLine two","date":"2026-12-16",
  "platforms":{"linux-x86_64":{"url":"https://example.test/o-0.2.0.tar.gz","signature":"c2ln","size":1234}}})";

TEST(Manifest, ReadsTheReleaseForThisPlatform) {
    Release r = parse_manifest(kGoodManifest, "linux-x86_64");
    EXPECT_EQ(r.version, "0.2.0");
    EXPECT_EQ(r.notes, "Line one\nLine two");
    EXPECT_EQ(r.date, "2026-12-16");
    EXPECT_EQ(r.url, "https://example.test/o-0.2.0.tar.gz");
    EXPECT_EQ(r.size, 1234u);
}

TEST(Manifest, RefusesBadManifestsSayingWhy) {
    // Replaces the first occurrence only. If `from` is not in the manifest, find answers npos and
    // replace throws std::out_of_range, so a mistyped case fails instead of quietly testing the
    // good manifest.
    auto with = [](const std::string& from, const std::string& to) {
        std::string m = kGoodManifest;
        m.replace(m.find(from), from.size(), to);
        return m;
    };
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"<html>404</html>", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {with(R"("version":"0.2.0",)", ""), "no \"version\""},
        {with(R"("0.2.0")", "2"), "\"version\" is not a text"},
        {with(R"("0.2.0")", R"("99999999999.0.0")"), "not a version number"},
        {with(R"("notes":"Line one\nLine two")", R"("notes":null)"), "\"notes\" is not a text"},
        {with(R"(,"date":"2026-12-16")", ""), "no \"date\""},
        {with("linux-x86_64", "windows-x86_64"), "nothing for this platform"},
        {with("https://example", "http://example"), "not an https address"},
        {with("https://example.test", "https:///x"), "not an https address"},
        {with("1234", "0"), "not believable"},
        {with("1234", "99999999999999"), "not believable"},
        {with("1234", "-5"), "not a whole number"},
        {with("1234", "12.5"), "not a whole number"},
        {with("1234", R"("1234")"), "not a whole number"},
        {with(R"("signature":"c2ln",)", ""), "no \"platforms.linux-x86_64.signature\""},
        {std::string(kMaxManifestSize + 1, ' '), "too large"},
        // Deep nesting is refused before anything is built, as every JSON text from outside.
        {with(R"("notes")", R"("extra":)" + std::string(300, '[') + std::string(300, ']') + R"(,"notes")"),
         "nested deeper than 256 levels"},
    };
    for (auto& c : cases) {
        try {
            parse_manifest(c.text, "linux-x86_64");
            ADD_FAILURE() << c.text << ": accepted";
        } catch (const UpdateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

TEST(Settings, BuildDefaultsAreOverriddenKeyByKey) {
    fs::path dir = fs::temp_directory_path() / ("orb-settings-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Read from the empty folder rather than written out here, so the test holds whatever defaults
    // the build was given.
    Settings defaults = load_settings(dir);  // no file: the build's defaults
    write(dir / kSettingsFileName, R"({"updateEndpoint":"https://127.0.0.1:9","updateCaFile":"/tmp/ca.pem","other":1})");
    Settings s = load_settings(dir);
    EXPECT_EQ(s.endpoint, "https://127.0.0.1:9");
    EXPECT_EQ(s.ca_file, "/tmp/ca.pem");
    // The file does not name the key, so it must equal the default read before. The unknown
    // "other" is not even a text, and is ignored.
    EXPECT_EQ(s.public_key, defaults.public_key);
    // The endpoint is valid and the brackets balance, so only the 300 levels of nesting can be the
    // reason for refusing this text.
    const std::string deep = R"({"updateEndpoint":"https://127.0.0.1:9","x":)" + std::string(300, '[') + std::string(300, ']') + "}";
    for (const std::string& bad : {std::string("not json"), std::string("[]"), std::string(R"({"updatePublicKey":5})"), deep}) {
        write(dir / kSettingsFileName, bad);
        EXPECT_THROW(load_settings(dir), UpdateError) << bad;
    }
    fs::remove_all(dir);
}

// Hostile and good archives, written with libarchive itself.
struct Entry {
    std::string name;
    mode_t type = AE_IFREG;  // 0: a hard link
    std::string content;
    std::string link;  // symlink target or hard link
    // Permission bits as the archive header carries them, including special bits such as setuid
    // when a test sets them.
    mode_t perm = 0644;
};
Entry file(std::string name, std::string content = "x", mode_t perm = 0644) { return {std::move(name), AE_IFREG, std::move(content), "", perm}; }
Entry folder(std::string name) { return {std::move(name), AE_IFDIR, "", "", 0755}; }
Entry symlink(std::string name, std::string target) { return {std::move(name), AE_IFLNK, "", std::move(target), 0777}; }
Entry hard_link(std::string name, std::string target) { return {std::move(name), 0, "", std::move(target), 0644}; }
Entry special(std::string name, mode_t type) { return {std::move(name), type, "", "", 0644}; }

// Names and link targets are handed to libarchive as the test gives them, ".." and absolute paths
// included, so the unpacking side has to deal with them.
void write_tar_gz(const fs::path& path, const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        // libarchive marks a hard link by its link name and has no file type for it, so the type 0
        // used here is written as a regular file and given its target below.
        archive_entry_set_filetype(entry, e.type == 0 ? AE_IFREG : e.type);
        archive_entry_set_perm(entry, e.perm);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
        if (e.type == 0) archive_entry_set_hardlink(entry, e.link.c_str());
        if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
        // The size goes into the header, so it must be known before the header is written and
        // match the data that follows. Links, folders and special files have no data and say 0.
        archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

class Unpack : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("orb-unpack-" + std::to_string(getpid()));
    // The folder is made and removed around every test, so each one starts without an "out" folder
    // from the one before.
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Unpack, GoodArchiveLandsWithoutItsTopFolder) {
    write_tar_gz(dir / "good.tar.gz", {folder("orbelune-design-0.2.0/"),
                                       file("orbelune-design-0.2.0/orbelune-design", "#!/bin/sh\n", 04755),
                                       file("orbelune-design-0.2.0/share/app.desktop", "[Desktop Entry]\n"),
                                       symlink("orbelune-design-0.2.0/share/link", "app.desktop")});
    unpack_release(dir / "good.tar.gz", dir / "out");
    EXPECT_EQ(read(dir / "out/orbelune-design"), "#!/bin/sh\n");
    // The mask covers the setuid, setgid and sticky bits too, so comparing with 0755 fails if one
    // of them survived.
    EXPECT_EQ(fs::status(dir / "out/orbelune-design").permissions() & fs::perms::mask, fs::perms(0755)) << "setuid dropped";
    // Reading follows the link, so this shows both that the link was made and that its relative
    // target still resolves in the new place.
    EXPECT_EQ(read(dir / "out/share/link"), "[Desktop Entry]\n");
}

TEST_F(Unpack, HostileArchivesAreRefusedAndLeaveNothing) {
    const std::string top = "o/";
    // Some cases look harmless by name. "d" links to "." and "e" to "d/..": as text that is the
    // folder itself, but followed through "d" it is the parent of the unpacked folder. Writing
    // "d/x" would stay inside "sub", and the hard link names a file of the same archive, yet both
    // are refused. With two top folders there is no single one to leave out.
    struct Case {
        const char* name;
        std::vector<Entry> entries;
    } cases[] = {
        {"dot-dot", {file(top + "../evil")}},
        {"dot-dot inside", {file(top + "a/../../evil")}},
        {"absolute path", {file("/tmp/orb-evil")}},
        {"link out", {symlink(top + "l", "../../etc")}},
        {"absolute link", {symlink(top + "l", "/etc/passwd")}},
        {"link to dot then up", {symlink(top + "d", "."), symlink(top + "e", "d/..")}},
        {"write through a link", {symlink(top + "d", "sub"), folder(top + "sub/"), file(top + "d/x")}},
        {"hard link", {file(top + "f"), hard_link(top + "h", "o/f")}},
        {"device", {special(top + "null", AE_IFCHR)}},
        {"pipe", {special(top + "fifo", AE_IFIFO)}},
        {"two top folders", {file(top + "a"), file("other/b")}},
        {"empty", {}},
    };
    for (auto& c : cases) {
        fs::path tar = dir / "bad.tar.gz";
        write_tar_gz(tar, c.entries);
        EXPECT_THROW(unpack_release(tar, dir / "out"), UpdateError) << c.name;
        // A refusal must also remove what was unpacked before the bad entry, such as the regular
        // file before the hard link. It lets the next case start from the same state as well.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.name;
    }
    // Where both dot-dot cases would land: without the top folder they lead from "out" to
    // "../evil", beside it.
    EXPECT_FALSE(fs::exists(dir / "evil"));
    EXPECT_FALSE(fs::exists("/tmp/orb-evil"));
    // The explicit length keeps the zero byte in the third text, at which a plain C string would
    // end.
    for (std::string junk : {std::string(), std::string("not an archive at all"), std::string("\x1f\x8b\x08\x00garbage", 12)}) {
        write(dir / "junk.tar.gz", junk);
        EXPECT_THROW(unpack_release(dir / "junk.tar.gz", dir / "out"), UpdateError);
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST(Layout, TellsPerUserFromSystemInstalls) {
    fs::path root = fs::temp_directory_path() / ("orb-layout-" + std::to_string(getpid()));
    fs::create_directories(root / "versions/0.1.21");
    // An empty file is enough: the layout is told from the path, and nothing is started.
    write(root / "versions/0.1.21/orbelune-design", "");
    fs::create_directory_symlink("versions/0.1.21", root / "current");
    auto layout = find_layout(root / "versions/0.1.21/orbelune-design");
    EXPECT_EQ(layout.kind, InstallKind::per_user);
    // The temporary folder may itself be reached through a link, so the root is compared in
    // resolved form.
    EXPECT_EQ(layout.root, fs::canonical(root));
    // The same install reached through its "current" link must be recognised as well, since that
    // is a path a program may be started by.
    EXPECT_EQ(find_layout(root / "current/orbelune-design").kind, InstallKind::per_user);
    EXPECT_EQ(find_layout("/usr/lib/orbelune-design/orbelune-design").kind, InstallKind::system);
    EXPECT_EQ(find_layout("/home/me/src/build/orbelune-design").kind, InstallKind::other);
    fs::remove_all(root);
}


// The whole install against a real HTTPS server on loopback with its own
// certificate authority, releases signed by minisign, and a per-user install
// in a temporary folder.
class Install : public Minisign {
protected:
    // One server serves the whole suite, so its process id, address and route file are static;
    // each test only changes the routes.
    static pid_t server_pid;
    static std::string base;
    static fs::path routes;

    static void SetUpTestSuite() {
        // Called by hand because this function hides the one of the base class. It must come
        // first: it creates the folder and the keys that everything below uses.
        Minisign::SetUpTestSuite();
        run(std::string(ORB_UPDATE_TESTING_DIR) + "/make_ca.sh " + dir.string());
        routes = dir / "routes.json";
        write(routes, "{}");
        // The trailing & lets std::system return while the server keeps running, and $! records
        // its process id for the teardown. Its output goes to a file because the port is read from
        // there.
        run("python3 " + std::string(ORB_UPDATE_TESTING_DIR) + "/https_server.py " + (dir / "server.pem").string() + " " +
            (dir / "server.key").string() + " " + routes.string() + " > " + (dir / "port").string() + " 2>" +
            (dir / "server.log").string() + " & echo $! > " + (dir / "pid").string());
        // The server needs a moment before its port file has content: at most 200 waits of 50 ms,
        // ten seconds in all.
        for (int i = 0; i < 200 && read(dir / "port").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        base = "https://127.0.0.1:" + read(dir / "port").substr(0, read(dir / "port").find('\n'));
        server_pid = std::stoi(read(dir / "pid"));
    }
    static void TearDownTestSuite() {
        // The server is told to stop before the folder with its certificate, key and routes is
        // removed.
        kill(server_pid, SIGTERM);
        Minisign::TearDownTestSuite();
    }

    fs::path root, data;
    nlohmann::json route_table = nlohmann::json::object();

    void SetUp() override {
        // Counts across tests, so each gets its own install and data folder inside the shared one
        // and leftovers of one cannot affect another.
        static int n = 0;
        root = dir / ("install-" + std::to_string(++n));
        data = dir / ("data-" + std::to_string(n));
        fs::create_directories(root / "versions/0.1.21");
        fs::create_directories(data);
        write_program(root / "versions/0.1.21/orbelune-design", "0.1.21");
        write_program(root / "versions/0.1.21/orbelune-design-engine", "0.1.21");
        write(root / "versions/0.1.21/liborbelune_desktop.so", "module");
        // The link's target is relative, as the tests compare the text of the link with
        // "versions/0.1.21" and not the resolved path.
        fs::create_directory_symlink("versions/0.1.21", root / "current");
        // Trusts key "a" only and names the test's own certificate authority, without which the
        // loopback server's certificate would not be accepted. Written anew for every test, so a
        // test may overwrite it.
        nlohmann::json settings = {{"updateEndpoint", base}, {"updatePublicKey", pub_form("a")},
                                   {"updateCaFile", (dir / "ca.pem").string()}};
        write(data / kSettingsFileName, settings.dump());
    }

    // The program is a shell script that prints a version and exits with `code`, which is enough
    // for the trial start before the switch. Varying the text and the code gives a program of the
    // wrong version or one that fails to start.
    static void write_program(const fs::path& path, const std::string& says, int code = 0) {
        write(path, "#!/bin/sh\necho \"Orbelune Design " + says + "\"\nexit " + std::to_string(code) + "\n");
        fs::permissions(path, fs::perms(0755));
    }

    void serve(const std::string& path, nlohmann::json route) {
        // Adds or replaces one route and writes the whole table again, so routes set earlier in
        // the same test stay. The server was started once for the suite and is not restarted for a
        // change.
        route_table[path] = std::move(route);
        write(routes, route_table.dump());
    }

    // The defaults describe a release that installs; a case names only what is wrong with it.
    struct Publish {
        std::string version = "0.2.0";
        // What both programs print. Setting it apart from `version` makes an archive whose
        // programs are not the release it claims to be.
        std::string says = "0.2.0";
        // Exit status of the engine only; the launcher has its own below, so either can fail by
        // itself.
        int exit_code = 0;
        const char* key = "a";
        std::string comment;  // empty: the one the updater wants
        std::string mode;     // how the server sends the archive
        bool forge = false;   // one byte of the archive changed after signing
        std::string left_out;      // a file of the program's folder the archive lacks
        int launcher_code = 0;     // the exit status of the program a user starts
        double seconds = 0;        // how long a "slow" server takes to send the archive
    };

    // What the release archive's folder holds: the program a user starts, the
    // engine it starts and the desktop module the engine loads.
    static constexpr const char* kLauncher = "orbelune-design";
    static constexpr const char* kEngine = "orbelune-design-engine";
    static constexpr const char* kModule = "liborbelune_desktop.so";

    // Builds, signs and serves a release; answers the manifest's entry as the updater reads it.
    Release publish(const Publish& p) {
        fs::path engine = dir / "engine", launcher = dir / "launcher";
        // Engine and launcher print the same version but have separate exit codes, so a case can
        // show that each of them is tried.
        write_program(engine, p.says, p.exit_code);
        write_program(launcher, p.says, p.launcher_code);
        fs::path archive = dir / ("orbelune-design-" + p.version + ".tar.gz");
        std::string top = "orbelune-design-" + p.version + "/";
        std::vector<Entry> entries = {folder(top), file(top + kLauncher, read(launcher), 0755),
                                      file(top + kEngine, read(engine), 0755), file(top + kModule, "module"),
                                      file(top + "share/readme", "hello")};
        // Takes the named file out before signing, so the archive is correctly signed and only
        // incomplete. With `left_out` empty nothing is removed.
        std::erase_if(entries, [&](const Entry& e) { return !p.left_out.empty() && e.name == top + p.left_out; });
        write_tar_gz(archive, entries);
        // Signed before the byte is changed below, so a forged archive travels with a signature
        // that was right for the original.
        std::string sig = sign(archive, p.key, p.comment.empty() ? release_comment(p.version, current_platform()) : p.comment);
        auto size = fs::file_size(archive);
        if (p.forge) {
            std::string bytes = read(archive);
            // Changes one bit in place, so the length still equals the size in the manifest and
            // the download itself succeeds; the signature has to catch it.
            bytes[bytes.size() / 2] ^= 0x20;
            write(archive, bytes);
        }
        nlohmann::json archive_route = {{"file", archive.string()}};
        if (!p.mode.empty()) archive_route["mode"] = p.mode;
        if (p.seconds > 0) archive_route["seconds"] = p.seconds;
        serve("/r/" + archive.filename().string(), archive_route);
        nlohmann::json manifest = {
            {"version", p.version}, {"notes", "Faster.\nSafer."}, {"date", "2026-12-16"},
            {"platforms", {{current_platform(), {{"url", base + "/r/" + archive.filename().string()},
                                                 {"signature", base64(sig)}, {"size", size}}}}}};
        // The manifest is served from a file under the same path each time, so a later publish in
        // a test replaces the earlier offer.
        write(dir / "manifest.json", manifest.dump());
        serve(kManifestPath, {{"file", (dir / "manifest.json").string()}});
        // Parsed by the updater's own code, so tests can hand the release straight to install
        // without going through check.
        return parse_manifest(manifest.dump(), current_platform());
    }

    // As the program runs it: the running program is the engine, the user
    // starts the launcher beside it.
    Updater updater(fs::path exe = {}, long total_timeout_s = 20) {
        UpdaterOptions o;
        o.data_dir = data;
        // By default the running program is the engine of version 0.1.21, so install must answer
        // the new version's engine and not the launcher.
        o.executable = exe.empty() ? root / "versions/0.1.21" / kEngine : exe;
        o.version = "0.1.21";
        o.launcher = kLauncher;
        o.required_files = {kEngine, kModule};
        // Two seconds without data count as a stall, which keeps the cases with a hanging server
        // short.
        o.fetch.stall_timeout_s = 2;
        o.fetch.total_timeout_s = total_timeout_s;
        return Updater(o);
    }

    // The updater as a process of its own, the way the program runs it.
    std::string tool_command() const {
        // Names the same install as updater() does, so both can compete for it. The paths are not
        // quoted for the shell and therefore must not hold spaces.
        return std::string(ORB_UPDATE_TOOL) + " " + data.string() + " " + (root / "versions/0.1.21" / kEngine).string() +
               " 0.1.21";
    }

    // The install is as it was before the attempt: 0.1.21 current, nothing else left.
    // A release offered as `publish` says, refused with a text holding `error`.
    struct RefusedCase {
        const char* name;
        Publish publish;
        const char* error;
    };
    void expect_refused(const RefusedCase& c) {
        // The release goes straight to install without a check before it, so the refusal has to
        // come from install itself.
        Release offered = publish(c.publish);
        auto installed = updater().install(offered);
        // Returns from this helper only: the rest of the case is skipped, but the caller's loop
        // goes on to the next one.
        ASSERT_FALSE(installed) << c.name << ": installed";
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << ": " << installed.error();
        expect_untouched(c.name);
    }

    void expect_untouched(const std::string& what) {
        // Compares the link's own text, so it also notices a link replaced by one that leads to
        // the same place by another path.
        EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.1.21") << what;
        std::vector<std::string> left;
        // Directory iteration lists dot names too, so a forgotten ".incoming-" staging folder
        // fails the comparison below.
        for (auto& e : fs::directory_iterator(root / "versions")) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"0.1.21"}) << what;
        // A failed attempt may leave the downloads folder itself, but nothing in it; an attempt
        // refused early may not have made it at all.
        if (fs::exists(root / "downloads")) {
            EXPECT_TRUE(fs::is_empty(root / "downloads")) << what;
        }
        // A successful switch creates this link, so finding it would mean that the switch had
        // begun.
        EXPECT_FALSE(fs::exists(root / "previous")) << what;
    }
};
pid_t Install::server_pid = 0;
std::string Install::base;
fs::path Install::routes;

TEST_F(Install, ASignedNewerReleaseIsInstalledBesideTheRunningOne) {
    Release offered = publish({});
    auto checked = updater().check();
    ASSERT_TRUE(checked) << checked.error();
    const std::optional<Release>& found = checked.value();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "0.2.0");
    EXPECT_EQ(found->notes, "Faster.\nSafer.");

    auto exe = updater().install(offered);
    ASSERT_TRUE(exe) << exe.error();
    // The running program was the engine, so its counterpart in the new folder is the engine too.
    EXPECT_EQ(exe.value(), root / "versions/0.2.0" / kEngine);
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.2.0");
    for (const char* name : {kLauncher, kEngine, kModule}) EXPECT_TRUE(fs::is_regular_file(root / "current" / name)) << name;
    // The version that was current before the switch stays reachable through this link.
    EXPECT_EQ(fs::read_symlink(root / "previous"), "versions/0.1.21");
    EXPECT_TRUE(fs::exists(root / "versions/0.1.21/orbelune-design")) << "the previous version is kept";
    EXPECT_EQ(read(root / "current/share/readme"), "hello");
    EXPECT_TRUE(fs::is_empty(root / "downloads"));
}

TEST_F(Install, OnlyAStrictlyNewerVersionIsOffered) {
    // The running version is 0.1.21. An equal version is not an update, and 0.0.99 is older in
    // spite of its higher last number.
    for (const char* version : {"0.1.21", "0.1.20", "0.0.99"}) {
        publish({.version = version, .says = version});
        auto checked = updater().check();
        ASSERT_TRUE(checked) << checked.error();
        // The check itself succeeded, as asserted above; it is the optional inside that is empty.
        // Nothing newer is not an error.
        EXPECT_FALSE(checked.value()) << version;
    }
    publish({.version = "0.10.0", .says = "0.10.0"});
    auto checked = updater().check();
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_TRUE(checked.value());
}

TEST_F(Install, FailedForgedOrInterruptedUpdatesLeaveTheInstallAsItWas) {
    // The expected texts show that each attempt stops where it should. The release with the older
    // comment has a valid signature by the right key over this very archive; only the comment's
    // version, 0.1.0 against 0.2.0, gives it away. exit_code fails the engine while the launcher
    // still works, and `says` makes correctly signed programs report 0.1.5.
    RefusedCase cases[] = {
        {"forged archive", {.forge = true}, "does not match the downloaded file"},
        {"signed with another key", {.key = "b"}, "another key"},
        {"signature of an older release", {.comment = "orbelune-design 0.1.0 " + current_platform()}, "not for version 0.2.0"},
        {"connection cut halfway", {.mode = "cut"}, "interrupted"},
        {"more than the declared size", {.mode = "oversize"}, "more than the expected"},
        {"server stalls", {.mode = "hang"}, "did not answer in time"},
        {"new program does not start", {.exit_code = 3}, "does not start"},
        {"new program is another version", {.says = "0.1.5"}, "is not version 0.2.0"},
    };
    for (auto& c : cases) expect_refused(c);
}

TEST_F(Install, BadServersFailTheCheckSayingWhy) {
    publish({});
    // The last case serves an existing text file that is no JSON, so the transfer succeeds and the
    // parser has to refuse it. The redirect starts at an accepted https address and leads to http,
    // so the target must be checked as well as the first address.
    struct Case {
        const char* name;
        nlohmann::json route;
        const char* error;
    } cases[] = {
        {"HTTP 404", {{"status", 404}}, "answered HTTP 404"},
        {"HTTP 500", {{"status", 500}}, "answered HTTP 500"},
        {"redirect to http", {{"mode", "redirect"}, {"to", "http://127.0.0.1:9/api/updater"}}, "not https"},
        {"hangs", {{"mode", "hang"}}, "did not answer in time"},
        {"not JSON", {{"file", (dir / "server.key").string()}}, "not JSON"},
    };
    for (auto& c : cases) {
        // Replaces only the manifest's route, so the next case starts from its own route and not
        // from the previous failure.
        serve(kManifestPath, c.route);
        auto checked = updater().check();
        ASSERT_FALSE(checked) << c.name << ": no error";
        EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.name << ": " << checked.error();
    }
    // Without our certificate authority the server is not trusted.
    write(data / kSettingsFileName, nlohmann::json({{"updateEndpoint", base}}).dump());
    // Each test's SetUp writes the settings again, so the file without the certificate authority
    // affects only this test.
    EXPECT_FALSE(updater().check());
    write(data / kSettingsFileName, nlohmann::json({{"updateEndpoint", "http://127.0.0.1:9"}}).dump());
    EXPECT_FALSE(updater().check());
}

TEST_F(Install, WithoutAConfiguredKeyNothingIsInstalled) {
    Release offered = publish({});
    // The key is present but empty, which replaces the build's default instead of falling back to
    // it. The release is otherwise good, so the missing key is the only reason to refuse it.
    nlohmann::json settings = {{"updateEndpoint", base}, {"updateCaFile", (dir / "ca.pem").string()}, {"updatePublicKey", ""}};
    write(data / kSettingsFileName, settings.dump());
    auto installed = updater().install(offered);
    ASSERT_FALSE(installed) << "installed";
    EXPECT_NE(installed.error().find("No key"), std::string::npos) << installed.error();
    expect_untouched("no key");
}

TEST_F(Install, ASystemInstallIsLeftToThePackageManager) {
    Release offered = publish({});
    // Only the running program's path decides this: the release, the settings and the server are
    // those of a working install.
    auto system = updater("/usr/lib/orbelune-design/orbelune-design").install(offered);
    ASSERT_FALSE(system) << "installed";
    EXPECT_EQ(system.error(), kSystemInstallText);
    // A path neither under /usr nor in a versions folder is refused too, as a build folder has no
    // "current" link to switch.
    EXPECT_FALSE(updater(dir / "build/orbelune-design").install(offered));
    expect_untouched("not a per-user install");
}


TEST_F(Install, AReleaseLackingAFileTheProgramNeedsOrWhoseLauncherFailsIsRefused) {
    // The full stop in the expected texts matters: "has no orbelune-design." does not match a
    // message about "orbelune-design-engine.", so a case cannot pass by reporting the wrong file.
    RefusedCase cases[] = {
        {"no launcher", {.left_out = kLauncher}, "has no orbelune-design."},
        {"no engine", {.left_out = kEngine}, "has no orbelune-design-engine."},
        {"no desktop module", {.left_out = kModule}, "has no liborbelune_desktop.so."},
        {"the launcher does not start", {.launcher_code = 3}, "does not start"},
    };
    for (auto& c : cases) expect_refused(c);
}

// Waits up to `seconds` for `ok`.
template <class F>
bool eventually(F ok, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so it is tried at least once even with no time
    // left.
    while (!ok()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A shell command run in the background; its output goes to `log`.
pid_t start(const std::string& command, const fs::path& log) {
    pid_t pid = fork();
    if (pid == 0) {
        // exec puts the command in the shell's place, so `pid` is the tool's own process.
        // Otherwise SIGKILL would end the shell and leave the tool running.
        execl("/bin/sh", "sh", "-c", ("exec " + command + " >" + log.string() + " 2>&1").c_str(), nullptr);
        // Reached only if the shell could not be started. _exit ends the child without running the
        // test program's exit handlers or flushing its buffers a second time.
        _exit(127);
    }
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A process ended by a signal has no exit status and gives -1, which no normal exit can.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Install, WhatKilledAttemptsLeftIsClearedWhenAnUpdateStarts) {
    // An install killed while its download waits leaves its partial download.
    publish({.mode = "hang"});
    pid_t killed = start(tool_command(), dir / "killed.log");
    // The partial file's appearance shows the install is past its preparations and in the
    // download, which is the moment to kill it.
    ASSERT_TRUE(eventually([&] { return fs::exists(root / "downloads/0.2.0.part"); })) << read(dir / "killed.log");
    kill(killed, SIGKILL);
    // Waits until the process is really gone, so that it can neither hold the lock nor write when
    // the next install starts.
    wait_exit(killed);
    // Confirms that the kill did leave the file behind; without it the clean-up checked below
    // would prove nothing.
    ASSERT_TRUE(fs::exists(root / "downloads/0.2.0.part"));
    // Other versions' leftovers: a staging folder, a large partial download,
    // the link made beside current before its rename.
    fs::create_directories(root / "versions/.incoming-0.1.99/share");
    write(root / "versions/.incoming-0.1.99/share/x", "half");
    // It belongs to a version that is not being installed, so clearing only the offered version's
    // own files would leave it.
    write(root / "downloads/0.1.99.part", std::string(1 << 20, 'p'));
    fs::create_directory_symlink("versions/0.1.99", root / ".current.new");

    // A failing attempt clears them too: they are stale whatever the outcome.
    EXPECT_FALSE(updater().install(publish({.forge = true})));
    expect_untouched("after a failed attempt");
    EXPECT_FALSE(fs::exists(root / ".current.new"));

    // Leftovers are planted again because the failed attempt cleared the first ones; this time the
    // attempt succeeds and must clear them too.
    write(root / "downloads/0.1.99.part", "again");
    fs::create_directories(root / "versions/.incoming-0.1.99");
    auto installed = updater().install(publish({}));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.2.0");
    EXPECT_TRUE(fs::is_empty(root / "downloads"));
    EXPECT_FALSE(fs::exists(root / "versions/.incoming-0.1.99"));
}

TEST_F(Install, TwoCopiesNeverInstallAtOnce) {
    // The first copy's download takes three seconds while it still moves.
    Release offered = publish({.mode = "slow", .seconds = 3});
    pid_t first = start(tool_command(), dir / "first.log");
    // By now the first process is downloading and so holds the install's lock, with about three
    // seconds of slow transfer ahead in which to try the second.
    ASSERT_TRUE(eventually([&] { return fs::exists(root / "downloads/0.2.0.part"); })) << read(dir / "first.log");
    // Runs in the test's own process while the first copy is a separate one, so the lock has to
    // work between processes.
    auto second = updater().install(offered);
    ASSERT_FALSE(second) << "the second copy installed too";
    EXPECT_EQ(second.error(), kUpdateRunningText);
    EXPECT_TRUE(fs::exists(root / "downloads/0.2.0.part")) << "the first copy's download is left alone";
    // The refused second attempt must not disturb the first, which still has to finish with
    // success.
    EXPECT_EQ(wait_exit(first), 0) << read(dir / "first.log");
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.2.0");
    // Once it ended, the next install may run (the lock went with the process).
    auto next = updater(root / "versions/0.2.0" / kEngine).install(publish({.version = "0.3.0", .says = "0.3.0"}));
    EXPECT_TRUE(next) << next.error();
}

TEST_F(Install, ASlowDownloadThatStillMovesIsNotCutButAStalledOneIs) {
    Release offered = publish({.mode = "slow", .seconds = 3});
    // The total limit is one second and the transfer takes three, so this succeeds only if the
    // limit does not apply to archives. Data keeps arriving within the two-second stall limit. The
    // stalled download is among the refused cases further up.
    auto installed = updater({}, 1).install(offered);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed.value(), root / "versions/0.2.0" / kEngine);
}

TEST_F(Install, EveryFileOfTheNewVersionIsOnDiskBeforeCurrentSwitches) {
    publish({});
    fs::path trace = dir / "install.strace";
    // -y names each descriptor's file, so the trace says which file was synced.
    run("strace -f -qq -y -e trace=fsync,fdatasync,rename,renameat,renameat2 -o " + trace.string() + " " + tool_command() +
        " > " + (dir / "tool.log").string() + " 2>&1");
    // Confirms that the traced run did install; otherwise the trace would hold no switch to
    // examine.
    ASSERT_EQ(fs::read_symlink(root / "current"), "versions/0.2.0") << read(dir / "tool.log");

    std::vector<std::string> lines;
    std::istringstream in(read(trace));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto switched = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        // The quotes on both sides match the exact path, so the temporary ".current.new" link or a
        // longer name is not taken for the switch.
        return l.find("rename") != std::string::npos && l.find("\"" + (root / "current").string() + "\"") != std::string::npos;
    });
    ASSERT_NE(switched, lines.end()) << read(trace);
    // The files are synced under their staging names, before the folder is renamed to its version.
    // The loop below walks the final folder but must look for these earlier paths in the trace.
    std::string staging = (root / "versions/.incoming-0.2.0").string();
    auto synced_before_switch = [&](const std::string& path) {
        // The search ends at the switch, so a sync that happens only afterwards does not count.
        return std::any_of(lines.begin(), switched, [&](const std::string& l) {
            // The angle brackets are how strace -y shows a descriptor's path; matching both keeps
            // a folder from being confused with a file inside it.
            return l.find("fsync(") != std::string::npos && l.find("<" + path + ">") != std::string::npos;
        });
    };
    int checked = 0;
    // Lists folders as well as files, since a new file's name is on disk only once its folder has
    // been synced.
    for (auto& e : fs::recursive_directory_iterator(root / "versions/0.2.0")) {
        std::string rel = fs::relative(e.path(), root / "versions/0.2.0").string();
        EXPECT_TRUE(synced_before_switch(staging + "/" + rel)) << rel;
        ++checked;
    }
    // Guards against a loop that checked too little: launcher, engine, module, the "share" folder
    // and its "readme" make five.
    EXPECT_GE(checked, 5);
    EXPECT_TRUE(synced_before_switch(staging)) << "the folder itself";
    // The rename from staging to the version's folder is an entry in this folder, so it needs a
    // sync of its own before "current" may point there.
    EXPECT_TRUE(synced_before_switch((root / "versions").string())) << "the folder it was renamed in";
}

// docs/updates.md tells users and packagers the limits; they are the code's.
TEST(UpdateDocs, StateTheLimitsTheCodeApplies) {
    std::string doc = read(fs::path(ORB_UPDATE_DOCS_DIR) / "updates.md");
    // Newlines become spaces and runs of spaces shrink to one, so a phrase is found even where the
    // document breaks its line in the middle.
    for (auto& c : doc) if (c == '\n') c = ' ';
    std::string squeezed;
    for (char c : doc) if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
    auto thousands = [](std::size_t n) {
        std::string digits = std::to_string(n), out;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            // A comma goes in where the digits still to come are a multiple of three: "1234567"
            // gets one before the 2 and one before the 5, giving "1,234,567". Testing `i` keeps
            // "123456" from starting with a comma.
            if (i && (digits.size() - i) % 3 == 0) out += ',';
            out += digits[i];
        }
        return out;
    };
    // Default-made options hold the limits that apply when a caller sets none, and those are what
    // the document is compared with.
    UnpackLimits unpack;
    FetchOptions fetch;
    // The shifts turn bytes into whole units, 262144 >> 10 giving "256 KiB", and drop any
    // remainder. A limit that is no whole number of units would need another wording here and in
    // the document.
    for (std::string phrase : {std::to_string(unpack.max_total_bytes >> 30) + " GiB unpacked",
                               thousands(unpack.max_entries) + " entries",
                               std::to_string(kMaxManifestSize >> 10) + " KiB",
                               std::to_string(kMaxArchiveSize >> 30) + " GiB;",
                               std::to_string(fetch.connect_timeout_s) + " s to connect",
                               std::to_string(fetch.stall_timeout_s) + " s without data",
                               std::string("no limit on the whole download")})
        EXPECT_NE(squeezed.find(phrase), std::string::npos) << phrase;
}
}  // namespace
}  // namespace orb::update
