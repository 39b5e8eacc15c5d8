/*
 * Checks how a dropped text/uri-list turns into local paths. The first test runs a table of texts
 * through local_paths_from_uri_list and compares whole vectors, so order and skipped lines count
 * as much as the decoding. The second covers the one address that depends on the machine.
 */
#include "shell/uri_list.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace orb::shell {
namespace {

using Paths = std::vector<std::string>;

TEST(UriList, DecodesLocalFileAddressesInOrder) {
    struct Case {
        const char* name;
        // A std::string rather than a char pointer, so that a case can hold a NUL. The length 20
        // in that case counts the final NUL, which a plain literal would lose.
        std::string text;
        Paths paths;
    } cases[] = {
        {"plain path", "file:///home/ana/kick.wav\r\n", {"/home/ana/kick.wav"}},
        {"escaped space and UTF-8", "file:///show/Cl%C3%A9%20Deux/b%C3%A9b%C3%A9.flac\r\n",
         {"/show/Clé Deux/bébé.flac"}},
        {"two files keep drop order", "file:///b.wav\r\nfile:///a.wav\r\n", {"/b.wav", "/a.wav"}},
        {"other schemes skipped", "https://example.com/x.wav\r\nfile:///x.wav\r\nmailto:a@b\r\n", {"/x.wav"}},
        {"comments and blank lines", "# dragged from the file manager\r\n\r\nfile:///x.wav\r\n#file:///y.wav\r\n",
         {"/x.wav"}},
        {"bare LF and CR endings, no final one", "file:///a\nfile:///b\rfile:///c", {"/a", "/b", "/c"}},
        {"surrounding spaces, trailing NUL", std::string("  file:///a.wav \t\r\n\0", 20), {"/a.wav"}},
        {"localhost and upper-case scheme", "file://localhost/a.wav\r\nFILE:///b.wav\r\n", {"/a.wav", "/b.wav"}},
        {"another host's file", "file://otherbox.invalid/a.wav\r\n", {}},
        {"escaped NUL, bad escape, relative", "file:///a%00b\r\nfile:///a%zz\r\nfile:a.wav\r\n", {}},
        {"not UTF-8", "file:///caf%E9.wav\r\nfile:///ok.wav\r\n", {"/ok.wav"}},
        {"empty input", "", {}},
        {"only line ends", "\r\n\r\n", {}},
    };
    // EXPECT_EQ lets the remaining cases run after a failure, and the name tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(local_paths_from_uri_list(c.text), c.paths) << c.name;
}

TEST(UriList, AcceptsThisMachinesOwnHostName) {
    // The name is looked up at run time, from the same GLib call that the code under test compares
    // with.
    std::string text = std::string("file://") + g_get_host_name() + "/a.wav\r\n";
    EXPECT_EQ(local_paths_from_uri_list(text), Paths{"/a.wav"});
}

}  // namespace
}  // namespace orb::shell
