// Program errors: the numbers the ODBC layer and the conversions raise.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vt {

// Base of the ODBC layer's error numbers (the object-error base).
constexpr int32_t OdbcErrBase = -2147221504;

// Classic runtime error numbers.
constexpr int32_t ErrOverflow = 6;
constexpr int32_t ErrSubscript = 9;
constexpr int32_t ErrTypeMismatch = 13;
constexpr int32_t ErrInvalidNull = 94;

// A raised program error: a number and, where one is known, a description.
class ProgramError : public std::runtime_error {
public:
    explicit ProgramError(int32_t number, std::string description = {})
        : std::runtime_error(description.empty() ? "Program error " + std::to_string(number) : description),
          number_(number), description_(std::move(description)) {}
    int32_t number() const { return number_; }
    const std::string& description() const { return description_; }

private:
    int32_t number_;
    std::string description_;
};

// Raises OdbcErrBase + code (code > 0), OdbcErrBase + 65001 (code 0) or code itself (code < 0).
[[noreturn]] void RaiseErr(int32_t code);

// The number RaiseErr raises for code.
int32_t ErrNumberFor(int32_t code);

// Runs worker under an error trap: true when it returned normally; when a
// program error reached the trap, its number goes to errNumber and the
// result is false.
template <class F>
bool TrapError(int32_t& errNumber, F&& worker) {
    try {
        worker();
        return true;
    } catch (const ProgramError& e) {
        errNumber = e.number();
        return false;
    }
}

}  // namespace vt
