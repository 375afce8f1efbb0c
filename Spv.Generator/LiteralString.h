#pragma once
// A string operand: ASCII bytes (other characters become '?'), then 1 to 4 zero bytes so that it
// ends on a word boundary.
#include <string>
#include <string_view>

#include "Spv.Generator/IOperand.h"

namespace Spv::Generator {

class LiteralString final : public IOperand {
public:
    explicit LiteralString(std::string_view value);

    const std::string& Value() const { return value_; }

    void WriteOperand(BinaryWriter& writer) const override;
    // Stores the string's words at the place and returns the place after them.
    uint8_t* Put(uint8_t* at) const;
    bool Equals(const IOperand* other) const override;
    int32_t GetHashCode() const override;
    std::string ToString() const override { return value_; }

private:
    std::string value_;
    std::string ascii_; // one byte per UTF-16 code unit of the value
};

} // namespace Spv::Generator
