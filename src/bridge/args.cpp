/*
 * Turns a command's JSON arguments into C++ values, or throws an ArgError carrying the full path
 * of the offending value. Required getters go through require, which refuses absent and null keys,
 * then check the JSON kind before converting. The opt_ getters ask find first and delegate to the
 * required getter only when a value is there, so a value of the wrong kind still throws instead of
 * reading as absent. The reader keeps only a pointer to the caller's JSON, which must outlive it.
 */
#include "bridge/args.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace orb::bridge {

namespace {
// Static, so a reader built from null can go on pointing at it after its constructor returns.
const Json kEmptyObject = Json::object();
}

ArgReader::ArgReader(const Json& args, std::string path) : args_(&args), path_(std::move(path)) {
    // Must come before the object check, which would otherwise refuse null.
    if (args.is_null()) args_ = &kEmptyObject;
    if (!args_->is_object()) throw ArgError(path_.empty() ? "(arguments)" : path_,
                                            "expected an object, found " + kind_of(*args_));
}

std::string ArgReader::kind_of(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number with a fraction";
    default: return "an unsupported value";
    }
}

// An element reader made by objects has a path such as "bands[2]", so its key "gain" is reported
// as "bands[2].gain".
std::string ArgReader::key_path(const char* key) const {
    return path_.empty() ? std::string(key) : path_ + "." + key;
}

void ArgReader::fail(const char* key, const std::string& reason) const { throw ArgError(key_path(key), reason); }

const Json* ArgReader::find(const char* key) const {
    auto it = args_->find(key);
    if (it == args_->end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& ArgReader::require(const char* key) const {
    const Json* v = find(key);
    // find returns nullptr for both cases, so contains tells a key holding null from an absent
    // one. fail does not return, which makes the dereference below valid.
    if (!v) fail(key, args_->contains(key) ? "must not be null" : "is missing");
    return *v;
}

const Json& ArgReader::expect_object(const char* key) const {
    const Json& v = require(key);
    if (!v.is_object()) fail(key, "expected an object, found " + kind_of(v));
    return v;
}

const Json& ArgReader::expect_array(const char* key) const {
    const Json& v = require(key);
    if (!v.is_array()) fail(key, "expected an array, found " + kind_of(v));
    return v;
}

namespace {

// An integer JSON value within [lo, hi]; floats are refused even when whole.
template <class T>
std::optional<T> integer_in_range(const Json& v, std::string& reason) {
    // Tested first because is_number_integer is also true for unsigned values, and one above the
    // int64_t maximum would not survive being read as int64_t.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
    } else if (v.is_number_integer()) {
        // JSON built from signed C++ integers lands here even when it is not negative, so 5 is
        // accepted and -5 falls through to the range error.
        int64_t i = v.get<int64_t>();
        if (i >= 0 && static_cast<uint64_t>(i) <= static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return static_cast<T>(i);
    } else {
        reason = "expected an integer, found " + ArgReader::kind_of(v);
        return std::nullopt;
    }
    // Reached only by integers outside the range: 300 read as uint8_t gives "expected an integer
    // from 0 to 255, found 300".
    reason = "expected an integer from 0 to " + std::to_string(std::numeric_limits<T>::max()) + ", found " + v.dump();
    return std::nullopt;
}

}  // namespace

std::string ArgReader::string(const char* key) const {
    const Json& v = require(key);
    if (!v.is_string()) fail(key, "expected a string, found " + kind_of(v));
    return v.get<std::string>();
}

std::optional<std::string> ArgReader::opt_string(const char* key) const {
    if (!find(key)) return std::nullopt;
    return string(key);
}

bool ArgReader::boolean(const char* key) const {
    const Json& v = require(key);
    if (!v.is_boolean()) fail(key, "expected a boolean, found " + kind_of(v));
    return v.get<bool>();
}

std::optional<bool> ArgReader::opt_boolean(const char* key) const {
    if (!find(key)) return std::nullopt;
    return boolean(key);
}

uint16_t ArgReader::u16(const char* key) const {
    std::string reason;
    auto r = integer_in_range<uint16_t>(require(key), reason);
    if (!r) fail(key, reason);
    return *r;
}

uint32_t ArgReader::u32(const char* key) const {
    std::string reason;
    auto r = integer_in_range<uint32_t>(require(key), reason);
    if (!r) fail(key, reason);
    return *r;
}

std::optional<uint32_t> ArgReader::opt_u32(const char* key) const {
    if (!find(key)) return std::nullopt;
    return u32(key);
}

// Integers are accepted too, so 3 reads as 3.0; those beyond 2^53 may be rounded.
double ArgReader::f64(const char* key) const {
    const Json& v = require(key);
    if (!v.is_number()) fail(key, "expected a number, found " + kind_of(v));
    return v.get<double>();
}

std::optional<double> ArgReader::opt_f64(const char* key) const {
    if (!find(key)) return std::nullopt;
    return f64(key);
}

float ArgReader::f32(const char* key) const { return static_cast<float>(f64(key)); }

std::optional<float> ArgReader::opt_f32(const char* key) const {
    if (!find(key)) return std::nullopt;
    return f32(key);
}

std::vector<uint8_t> ArgReader::bytes(const char* key) const {
    const Json& arr = expect_array(key);
    std::vector<uint8_t> out;
    out.reserve(arr.size());
    for (size_t i = 0; i < arr.size(); ++i) {
        std::string reason;
        auto b = integer_in_range<uint8_t>(arr[i], reason);
        // Thrown directly because fail would name only the array; this names the element, as in
        // "data[3]".
        if (!b) throw ArgError(key_path(key) + "[" + std::to_string(i) + "]", reason);
        out.push_back(*b);
    }
    return out;
}

std::vector<std::string> ArgReader::strings(const char* key) const {
    const Json& arr = expect_array(key);
    std::vector<std::string> out;
    out.reserve(arr.size());
    for (size_t i = 0; i < arr.size(); ++i) {
        if (!arr[i].is_string())
            throw ArgError(key_path(key) + "[" + std::to_string(i) + "]", "expected a string, found " + kind_of(arr[i]));
        out.push_back(arr[i].get<std::string>());
    }
    return out;
}

double ArgReader::f64_in(const char* key, double lo, double hi) const {
    double v = f64(key);
    // Both bounds are allowed. The negated form also refuses NaN, for which v < lo || v > hi would
    // be false.
    if (!(v >= lo && v <= hi)) {
        std::ostringstream range;
        // Streaming prints a bound of 1 as "1", where std::to_string would give "1.000000". The
        // value is dumped from the JSON, so an integer is shown as one.
        range << "expected a number from " << lo << " to " << hi << ", found " << require(key).dump();
        fail(key, range.str());
    }
    return v;
}

// The reference points into the caller's JSON and is valid only as long as that is.
const Json& ArgReader::any(const char* key) const { return require(key); }

}  // namespace orb::bridge
