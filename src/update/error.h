// The one error of the updater: what went wrong, in words for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace orb::update {

class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace orb::update
