#pragma once
// The shader interface of a SPIR-V module: its Input and Output variables with their locations,
// built-ins and scalar types, so a harness can set up attachments and tests can check that two
// stages link.
#include <cstdint>
#include <optional>
#include <vector>

namespace Ferrow::Tests {

class SpirvInterface {
public:
    enum class Scalar { Other, Float, Signed, Unsigned, Bool };

    struct Variable {
        uint32_t id = 0;
        bool output = false;
        bool patch = false;
        std::optional<uint32_t> location;
        uint32_t component = 0;
        std::optional<uint32_t> builtIn;
        Scalar scalar = Scalar::Other; // the element type under arrays and vectors
        uint32_t components = 1;       // of the innermost vector
    };

    // Throws FormatException when the words are not a well-formed module.
    static SpirvInterface Read(const std::vector<uint32_t>& words);

    const std::vector<Variable>& Variables() const { return variables_; }
    // The user variables (those with a location) of one direction, in location order.
    std::vector<Variable> Located(bool output) const;
    bool HasBuiltIn(bool output, uint32_t builtIn) const;

private:
    std::vector<Variable> variables_;
};

} // namespace Ferrow::Tests
