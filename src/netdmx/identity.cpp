/*
 * Gives a sender a CID that stays the same from run to run. persistent_cid returns the one stored
 * in the file, or else draws a random one and tries to store it, in the form that from_hex reads
 * back. A failure to store is not reported: the caller still gets a usable CID, but the next run
 * will draw another.
 */
#include <fstream>
#include <random>
#include <system_error>

#include "netdmx/netdmx.h"

namespace orb::netdmx {

namespace {

// Takes exactly 32 lowercase hex digits, as cid_text writes them; dashes or capitals make
// persistent_cid replace the file.
std::optional<Cid> from_hex(const std::string& text) {
    if (text.size() != 32) return std::nullopt;
    Cid cid{};
    for (size_t i = 0; i < 16; ++i) {
        int v = 0;
        for (char c : text.substr(i * 2, 2)) {
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else return std::nullopt;
        }
        cid[i] = uint8_t(v);
    }
    // An all-zero CID counts as none.
    if (cid == Cid{}) return std::nullopt;
    return cid;
}

}  // namespace

std::string cid_text(const Cid& cid) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : cid) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Cid random_cid() {
    std::random_device device;
    Cid cid{};
    for (auto& b : cid) b = uint8_t(device());
    // Keeps the low four random bits: 0xa7 becomes 0x47.
    cid[6] = uint8_t((cid[6] & 0x0f) | 0x40);  // version 4
    cid[8] = uint8_t((cid[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    return cid;
}

Cid persistent_cid(const std::filesystem::path& file) {
    {
        std::ifstream in(file);
        std::string text;
        if (in && std::getline(in, text))
            if (auto cid = from_hex(text)) return *cid;
    }
    const Cid cid = random_cid();
    // Written beside its place and renamed over it, so a crash never leaves
    // half a CID behind.
    const auto temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << cid_text(cid) << '\n';
        out.flush();
        if (!out) return cid;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    // Passing ec keeps a failing remove from throwing.
    if (ec) std::filesystem::remove(temporary, ec);
    return cid;
}

}  // namespace orb::netdmx
