/*
 * Checks the byte size of shader value types, for scalars, vectors and arrays, through one table
 * of cases.
 */
#include <gtest/gtest.h>

#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::Translation::AggregateType;
using Graphics::Shader::Translation::AggregateTypeExtensions::GetSizeInBytes;

// The size is element size times vector length: Vector3 of FP64 is 3 * 8 = 24. The Array flag adds
// nothing, so Array with Vector4 and U32 stays 4 * 4 = 16. Void, Invalid and the cast value 7 have
// size 0, and a vector of Void is still 0.
TEST(AggregateTypeTests, SizeIsElementSizeTimesVectorLength) {
    struct Case {
        AggregateType type;
        int size;
    } cases[] = {
        {AggregateType::Bool, 4},
        {AggregateType::FP32, 4},
        {AggregateType::S32, 4},
        {AggregateType::U32, 4},
        {AggregateType::FP64, 8},
        {AggregateType::Vector3 | AggregateType::FP64, 24},
        {AggregateType::Vector2 | AggregateType::U32, 8},
        {AggregateType::Vector4 | AggregateType::FP32, 16},
        // One element of an array.
        {AggregateType::Array | AggregateType::FP32, 4},
        {AggregateType::Array | AggregateType::Vector4 | AggregateType::U32, 16},
        {AggregateType::Void, 0},
        {AggregateType::Invalid, 0},
        {AggregateType::Vector4 | AggregateType::Void, 0},
        {static_cast<AggregateType>(7), 0},
    };
    for (const Case& c : cases) {
        // Prints the combined flags as a number to identify the failing row.
        EXPECT_EQ(GetSizeInBytes(c.type), c.size) << Common::ToUnderlying(c.type);
    }
}

} // namespace
} // namespace Ferrow::Tests
