// libFuzzer target for what the update server sends: the manifest, and the
// minisign signature text it carries. The whole input is read as a manifest,
// as a signature, as a public key (settings.json is user-edited) and as a
// version number. The only exception allowed out is UpdateError; a parsed
// manifest must hold what the downloader relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/manifest.h"
#include "update/minisign.h"

namespace {

using namespace orb::update;

void check(bool ok) {
    if (!ok) std::abort();
}

// Error texts reach the user's dialog: they must not be empty.
template <class Parse>
void expect_update_error_only(Parse parse) {
    try {
        parse();
    } catch (const UpdateError& e) {
        check(std::string_view(e.what()).size() > 0);
    }
}

std::string version_text(const Version& v) {
    return std::to_string(v.parts[0]) + "." + std::to_string(v.parts[1]) + "." + std::to_string(v.parts[2]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    expect_update_error_only([&] {
        Release r = parse_manifest(text, "linux-x86_64");
        check(is_https_url(r.url));
        check(r.size > 0 && r.size <= kMaxArchiveSize);
        check(r.notes.size() <= kMaxNotesSize);
        auto v = parse_version(r.version);
        check(v.has_value());
        // The updater reads the signature next, whatever the manifest put there.
        expect_update_error_only([&] { (void)parse_signature(r.signature); });
    });
    expect_update_error_only([&] {
        Signature s = parse_signature(text);
        check(s.trusted_comment.size() <= 4096);
    });
    expect_update_error_only([&] { (void)parse_public_key(text); });

    // Versions are canonical: whatever parses prints back as the same text.
    if (auto v = parse_version(text)) check(version_text(*v) == text);
    return 0;
}
