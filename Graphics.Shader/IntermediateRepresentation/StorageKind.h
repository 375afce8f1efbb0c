#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

// Where a load, store or atomic goes. The suffixed kinds are 8- and 16-bit accesses
// (S signed, U unsigned).
#define FERROW_STORAGE_KIND_MEMBERS(X) \
    X(None, 0)                         \
    X(Input, 1)                        \
    X(InputPerPatch, 2)                \
    X(Output, 3)                       \
    X(OutputPerPatch, 4)               \
    X(ConstantBuffer, 5)               \
    X(StorageBuffer, 6)                \
    X(LocalMemory, 7)                  \
    X(SharedMemory, 8)                 \
    X(SharedMemory8, 9)                \
    X(SharedMemory16, 10)              \
    X(GlobalMemory, 11)                \
    X(GlobalMemoryS8, 12)              \
    X(GlobalMemoryS16, 13)             \
    X(GlobalMemoryU8, 14)              \
    X(GlobalMemoryU16, 15)
FERROW_ENUM(StorageKind, int32_t, FERROW_STORAGE_KIND_MEMBERS)

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
