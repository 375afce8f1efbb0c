#pragma once
// The Function variable of each local of the function being generated. Every read and write of a
// local looks it up, so the entries sit in one flat array probed linearly from a hash of the
// operand's address: no allocation per entry and usually one cache line per lookup. Never
// walked, so its order reaches no output.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Spv.Generator/Instruction.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

class LocalVariableMap {
public:
    using AstOperand = StructuredIr::AstOperand;
    using Instruction = Spv::Generator::Instruction;

    // Makes room for that many entries in all, so that adding them does not grow the table.
    void Reserve(size_t count);
    // Adds the entry or replaces the local's variable. ArgumentNullException for a null local.
    void Set(AstOperand* local, Instruction* variable);
    // The local's variable, or null when it has none.
    Instruction* Find(const AstOperand* local) const;
    void Clear();
    size_t Size() const { return size_; }

private:
    struct Slot {
        const AstOperand* Local = nullptr;
        Instruction* Variable = nullptr;
    };

    size_t Home(const AstOperand* local) const;
    void Rehash(size_t capacity);

    // A power of two, at most three quarters full, so probe runs stay short and end at a free slot.
    std::vector<Slot> slots_;
    size_t size_ = 0;
    uint32_t shift_ = 64;
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
