// Reads a command's JSON arguments by key, with exact JSON kinds and ranges.
//
// Every getter throws ArgError naming the key when the value is missing (for
// required keys), of the wrong JSON kind, or out of range. Optional getters
// treat an absent key and JSON null alike. Keys nobody asks for are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orb::bridge {

using Json = nlohmann::json;

class ArgError : public std::runtime_error {
public:
    ArgError(std::string key, const std::string& reason)
        : std::runtime_error(reason), key_(std::move(key)) {}
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

class ArgReader {
public:
    // `args` is the command's argument object; null counts as an empty object.
    // `path` prefixes the keys in error texts ("eq.low" for a nested object).
    explicit ArgReader(const Json& args, std::string path = {});

    std::string string(const char* key) const;
    std::optional<std::string> opt_string(const char* key) const;
    bool boolean(const char* key) const;
    std::optional<bool> opt_boolean(const char* key) const;
    uint16_t u16(const char* key) const;
    uint32_t u32(const char* key) const;
    std::optional<uint32_t> opt_u32(const char* key) const;
    double f64(const char* key) const;
    std::optional<double> opt_f64(const char* key) const;
    float f32(const char* key) const;
    std::optional<float> opt_f32(const char* key) const;
    // An array of integers 0..255.
    std::vector<uint8_t> bytes(const char* key) const;
    // An array of strings.
    std::vector<std::string> strings(const char* key) const;
    // A number within [lo, hi], or an error that names the range.
    double f64_in(const char* key, double lo, double hi) const;
    // `fail` for decoders: an ArgError naming this reader's `key`.
    [[noreturn]] void refuse(const char* key, const std::string& reason) const { fail(key, reason); }
    // Whether the key is present and not null.
    bool has(const char* key) const { return find(key) != nullptr; }
    // Whether the key is present, null or not.
    bool present(const char* key) const { return args_->contains(key); }
    // Any JSON value, but present and not null.
    const Json& any(const char* key) const;

    // A nested object, decoded by `decode` with a reader whose path names it.
    template <class Decode>
    auto object(const char* key, Decode decode) const -> decltype(decode(std::declval<const ArgReader&>())) {
        return decode(ArgReader(expect_object(key), key_path(key)));
    }
    template <class Decode>
    auto opt_object(const char* key, Decode decode) const
        -> std::optional<decltype(decode(std::declval<const ArgReader&>()))> {
        const Json* v = find(key);
        if (!v) return std::nullopt;
        return object(key, decode);
    }
    // An array of objects, each decoded by `decode`.
    template <class Decode>
    auto objects(const char* key, Decode decode) const
        -> std::vector<decltype(decode(std::declval<const ArgReader&>()))> {
        const Json& arr = expect_array(key);
        std::vector<decltype(decode(std::declval<const ArgReader&>()))> out;
        out.reserve(arr.size());
        for (size_t i = 0; i < arr.size(); ++i) {
            std::string path = key_path(key) + "[" + std::to_string(i) + "]";
            if (!arr[i].is_object()) throw ArgError(path, "expected an object, found " + kind_of(arr[i]));
            out.push_back(decode(ArgReader(arr[i], path)));
        }
        return out;
    }

    static std::string kind_of(const Json& v);

private:
    const Json* find(const char* key) const;  // null when absent or JSON null
    const Json& require(const char* key) const;
    const Json& expect_object(const char* key) const;
    const Json& expect_array(const char* key) const;
    std::string key_path(const char* key) const;
    [[noreturn]] void fail(const char* key, const std::string& reason) const;

    const Json* args_;
    std::string path_;
};

}  // namespace orb::bridge
