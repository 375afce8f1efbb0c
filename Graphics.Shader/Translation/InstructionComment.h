#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Graphics.Shader/Decoders/InstName.h"
#include "Graphics.Shader/IntermediateRepresentation/CommentNode.h"

namespace Ferrow::Graphics::Shader::Translation {

// The debug comment that shows where an instruction's IR comes from: "0x<address>: 0x<word>
// <name>", the name "???" for an instruction without an emitter. It keeps the three values and
// makes the text only when something prints it; a translation to SPIR-V never does.
class InstructionComment final : public IntermediateRepresentation::CommentNode {
public:
    InstructionComment(uint64_t address, uint64_t opCode, std::optional<Decoders::InstName> name)
        : address_(address), opCode_(opCode), name_(name) {}

    std::string Comment() const override;

    // Upper-case hexadecimal with at least the given number of digits.
    static std::string Hex(uint64_t value, size_t digits);

private:
    uint64_t address_;
    uint64_t opCode_;
    std::optional<Decoders::InstName> name_;
};

} // namespace Ferrow::Graphics::Shader::Translation
