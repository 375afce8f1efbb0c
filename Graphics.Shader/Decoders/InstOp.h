#pragma once
#include <cstdint>

#include "Graphics.Shader/Decoders/InstForm.h"
#include "Graphics.Shader/Decoders/InstName.h"
#include "Graphics.Shader/Decoders/InstProps.h"
#include "Graphics.Shader/Decoders/InstViews.h"

namespace Ferrow::Graphics::Shader::Decoders {

// One decoded instruction. Emitter names the form whose emitter turns it into IR (None for a
// word no form matches); the all-zero value stands for the missing last op of an empty block.
struct InstOp {
    InstForm Emitter = InstForm::None;
    uint64_t Address = 0;
    uint64_t OpCode = 0;
    InstProps Props = InstProps::None;
    InstName Name = InstName::Invalid;

    // Target of a branch, call or push (for Brx, its table base): the signed displacement from
    // the next instruction, with 64-bit wrap-around.
    constexpr uint64_t GetAbsoluteAddress() const {
        auto displacement = static_cast<uint64_t>(static_cast<int64_t>(InstLayout(OpCode).Imm24()));
        return Address + displacement + 8;
    }

    friend constexpr bool operator==(const InstOp&, const InstOp&) = default;
};

} // namespace Ferrow::Graphics::Shader::Decoders
