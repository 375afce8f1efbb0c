#pragma once
#include <cstdint>

namespace Ferrow::Graphics::Shader::Decoders {

struct PushOpInfo;

// A push whose target a pop block consumes; PushOpId numbers the pushes of one pop block from
// 0 in the order they were found.
struct SyncTarget {
    Decoders::PushOpInfo* PushOpInfo = nullptr;
    int32_t PushOpId = 0;
};

} // namespace Ferrow::Graphics::Shader::Decoders
