/*
 * Reads minisign keys and signatures from text and checks a file against them. Text goes through
 * unwrap, which undoes an outer Base64 if there is one, then lines_of and from_base64; line count,
 * prefixes, decoded length and algorithm letters decide whether it is accepted. verify_file takes
 * the parsed pair and compares key ids, then the trusted comment's signature, then the file's, so
 * the cheap refusals come before any reading. Each of these entry points starts libsodium itself,
 * so callers need no set-up.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace orb::update {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kMaxTextSize = 4096;  // a key or signature file is a few hundred bytes
constexpr std::size_t kMaxLegacyFileSize = 256u << 20;  // unhashed signatures need the whole file in memory
constexpr std::size_t kChunk = 1u << 16;

// sodium_init may be called again and again: it answers 1 when already started, and only a
// negative value is a failure.
void ensure_sodium() {
    if (sodium_init() < 0) throw UpdateError("The signature library could not be started.");
}

// An empty answer means either empty input or bad Base64; callers tell neither apart and rely on
// the exact length they expect.
std::vector<unsigned char> from_base64(std::string_view text) {
    // libsodium takes no null buffer, which an empty vector may hand it.
    if (text.empty()) return {};
    std::vector<unsigned char> out(text.size());
    std::size_t len = 0;
    // With no end pointer given, libsodium fails on trailing characters instead of stopping before
    // them. The output buffer is as long as the text, more than the three bytes per four
    // characters it can need.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    out.resize(len);
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == '\r' || s.front() == '\n' || s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The lines are views into `text`, so the caller must keep that string alive. Trailing empty lines
// are dropped so that a final newline does not change the count the parsers test.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// A text that holds no comment line is taken as the Base64 of the file's text.
std::string unwrap(std::string_view text, const char* what) {
    if (text.size() > kMaxTextSize) throw UpdateError(std::string(what) + " is too long.");
    text = trim(text);
    if (text.find(kUntrustedPrefix) != std::string_view::npos) return std::string(text);
    // Bad Base64 becomes an empty string here, which the callers then refuse for having no lines.
    auto bytes = from_base64(text);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string key_id_text(const std::array<unsigned char, 8>& id) {
    // minisign prints it as a little-endian number, without leading zeros
    unsigned long long n = 0;
    // Starting at the last byte puts it on top: bytes 01 02 followed by zeros give 0x201, printed
    // as "201". Sixteen hex digits and the terminator fill the buffer exactly.
    for (int i = 7; i >= 0; --i) n = (n << 8) | id[static_cast<std::size_t>(i)];
    char buf[17];
    std::snprintf(buf, sizeof buf, "%llX", n);
    return buf;
}

PublicKey parse_public_key(std::string_view text) {
    ensure_sodium();
    // A bare key line is 42 bytes, hence 56 Base64 characters. It must skip unwrap, which would
    // decode it to raw key bytes instead of leaving a line to read.
    std::string file = trim(text).size() == 56 ? std::string(trim(text)) : unwrap(text, "The public key");
    auto lines = lines_of(file);
    std::string_view key_line = lines.empty() ? std::string_view() : trim(lines.back());
    // Clearing the line sends a wrong layout into the same refusal as a wrong key: it decodes to
    // nothing, so the length test fails.
    if (lines.size() > 2 || (lines.size() == 2 && lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix))
        key_line = {};
    auto bytes = from_base64(key_line);
    // Two algorithm letters, eight bytes of key id and 32 of key make 42. The length is tested
    // first so the indexing and the copies stay in bounds.
    if (bytes.size() != 42 || bytes[0] != 'E' || bytes[1] != 'd')
        throw UpdateError("The update public key is not a minisign public key.");
    PublicKey key;
    std::copy(bytes.begin() + 2, bytes.begin() + 10, key.key_id.begin());
    std::copy(bytes.begin() + 10, bytes.end(), key.key.begin());
    return key;
}

Signature parse_signature(std::string_view text) {
    ensure_sodium();
    std::string file = unwrap(text, "The signature");
    auto lines = lines_of(file);
    const char* bad = "The update's signature is not a minisign signature.";
    if (lines.size() != 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
        lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
        throw UpdateError(bad);
    auto sig = from_base64(trim(lines[1]));
    auto global = from_base64(trim(lines[3]));
    // Two letters, eight bytes of key id and 64 of signature make 74; the second letter tells a
    // signed hash ("D") from a signed file ("d").
    if (sig.size() != 74 || global.size() != 64 || sig[0] != 'E' || (sig[1] != 'd' && sig[1] != 'D'))
        throw UpdateError(bad);
    Signature s;
    s.prehashed = sig[1] == 'D';
    std::copy(sig.begin() + 2, sig.begin() + 10, s.key_id.begin());
    std::copy(sig.begin() + 10, sig.end(), s.signature.begin());
    // Not trimmed, because the global signature covers the comment's bytes, trailing spaces
    // included.
    s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy(global.begin(), global.end(), s.global_signature.begin());
    return s;
}

std::string verify_file(const std::filesystem::path& file, const Signature& signature, const PublicKey& key,
                        std::uint64_t max_size) {
    ensure_sodium();
    // The id only gives a clearer message for the wrong key; a matching id proves nothing until
    // the signatures below hold.
    if (signature.key_id != key.key_id)
        throw UpdateError("The update was signed with another key (" + key_id_text(signature.key_id) +
                          ") than the one this program trusts (" + key_id_text(key.key_id) + ").");

    // The trusted comment first: it is short, and a forged one needs no reading of the file.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
        throw UpdateError("The update's signature does not match its trusted comment.");

    std::ifstream in(file, std::ios::binary);
    if (!in) throw UpdateError("The downloaded update could not be read.");
    // An unhashed signature collects the whole file in memory, so it gets the lower of the two
    // limits.
    const std::uint64_t limit = signature.prehashed ? max_size : std::min<std::uint64_t>(max_size, kMaxLegacyFileSize);
    std::vector<unsigned char> chunk(kChunk);
    std::vector<unsigned char> whole;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::uint64_t total = 0;
    while (in) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        // The last, short read sets the stream's fail state but still counts its bytes, so they
        // are handled before the loop ends.
        auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        total += got;
        // Tested before the chunk is hashed or stored, so memory never grows past the limit by
        // more than the chunk buffer.
        if (total > limit) throw UpdateError("The downloaded update is larger than allowed.");
        if (signature.prehashed)
            crypto_generichash_update(&state, chunk.data(), got);
        else
            whole.insert(whole.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (in.bad()) throw UpdateError("The downloaded update could not be read.");

    bool good;
    if (signature.prehashed) {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&state, hash, sizeof hash);
        good = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data()) == 0;
    } else {
        good = crypto_sign_verify_detached(signature.signature.data(), whole.data(), whole.size(), key.key.data()) == 0;
    }
    if (!good) throw UpdateError("The update's signature does not match the downloaded file.");
    return signature.trusted_comment;
}

}  // namespace orb::update
