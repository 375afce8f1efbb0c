#pragma once
#include <cstdint>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/DecodedProgram.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Ferrow::Graphics::Shader::Decoders {

// Turns the code of one shader into functions of basic blocks, matches pops to the pushes they
// consume and resolves jump tables. Every address is a byte offset from the start address.
class Decoder {
public:
    // The most instructions one shader may decode, counted in every function that reaches them.
    // Real shaders stay below a few tens of thousands; a translation's memory grows with this
    // count (up to about 5 KiB per instruction), and the limit keeps the largest one well under
    // a gigabyte.
    static constexpr size_t MaxInstructions = 65536;

    // Blocks, functions, push records and selector locals are made in the current arena, so a
    // scope of the translation's arena must be open.
    static DecodedProgram Decode(Translation::ShaderDefinitions& definitions, IGpuAccessor& gpuAccessor,
                                 uint64_t startAddress);

    static bool IsPopBranch(InstName name) {
        return name == InstName::Brk || name == InstName::Cont || name == InstName::Sync;
    }

    // Guard predicate always true and, for the forms that test a condition code, the test is
    // "always". A Cal is never an unconditional branch: its return address always follows.
    static bool IsUnconditional(const InstOp& op);
    static bool IsUnconditionalBranch(const InstOp& op);

    struct BlockLocation {
        Decoders::Block* Block = nullptr;
        int32_t Index = 0;
    };

    template <class T>
    static T GetOp(const BlockLocation& location) {
        if (location.Block == nullptr || location.Index < 0 ||
            static_cast<size_t>(location.Index) >= location.Block->OpCodes.size()) {
            throw Common::ArgumentOutOfRangeException::ForParam("location");
        }
        return T(location.Block->OpCodes[static_cast<size_t>(location.Index)].OpCode);
    }
};

} // namespace Ferrow::Graphics::Shader::Decoders
