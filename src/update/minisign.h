// Checking minisign signatures (Ed25519 through libsodium).
//
// A public key is accepted in three text forms: the Base64 of the whole
// minisign .pub file (152 characters, the form the settings use), the .pub
// file itself, or its bare key line (56 characters). A signature is the text
// of a .minisig file, or the Base64 of that text.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/error.h"

namespace orb::update {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the file's BLAKE2b-512 hash was signed, not the file
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};  // over signature + trusted comment
};

// Both throw UpdateError when the text is not in the form.
PublicKey parse_public_key(std::string_view text);
Signature parse_signature(std::string_view text);

// Checks that `file` was signed by `key`, trusted comment included, reading at
// most `max_size` bytes of it. Answers the trusted comment; throws UpdateError.
std::string verify_file(const std::filesystem::path& file, const Signature& signature, const PublicKey& key,
                        std::uint64_t max_size);

// The key id as minisign prints it (upper-case hex, no leading zeros).
std::string key_id_text(const std::array<unsigned char, 8>& id);

}  // namespace orb::update
