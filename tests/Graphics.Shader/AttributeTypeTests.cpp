/*
 * Checks how an attribute type reduces to the aggregate type that shader code works with.
 * Aggregate takes the type alone, while AsAggregate is also told whether the host supports scaled
 * formats, which only changes the result for Sscaled and Uscaled. Each test walks a table of
 * cases, and the last one covers the kinds that must throw.
 */
#include <gtest/gtest.h>

#include "Common/Exceptions.h"
#include "Graphics.Shader/AttributeType.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using Translation::AggregateType;

TEST(AttributeTypeTests, AggregateIgnoresPackedFlags) {
    struct Case {
        AttributeType type;
        AggregateType aggregate;
    } cases[] = {
        {AttributeType::Float, AggregateType::FP32},
        {AttributeType::Sint, AggregateType::S32},
        {AttributeType::Uint, AggregateType::U32},
        {AttributeType::Float | AttributeType::Packed, AggregateType::FP32},
        {AttributeType::Sint | AttributeType::PackedRgb10A2Signed, AggregateType::S32},
        {AttributeType::Uint | AttributeType::AnyPacked, AggregateType::U32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AttributeTypeExtensions::Aggregate(c.type), c.aggregate) << Common::ToUnderlying(c.type);
        // Plain kinds must come out the same under both values of the host flag.
        EXPECT_EQ(AttributeTypeExtensions::AsAggregate(c.type, false), c.aggregate);
        EXPECT_EQ(AttributeTypeExtensions::AsAggregate(c.type, true), c.aggregate);
    }
}

// With support a scaled kind is read as a float; without it the shader gets the raw integer,
// signed for Sscaled and unsigned for Uscaled.
TEST(AttributeTypeTests, ScaledKindsFollowTheHostFlag) {
    struct Case {
        AttributeType type;
        bool scaledSupported;
        AggregateType aggregate;
    } cases[] = {
        {AttributeType::Sscaled, true, AggregateType::FP32},
        {AttributeType::Sscaled, false, AggregateType::S32},
        {AttributeType::Uscaled, true, AggregateType::FP32},
        {AttributeType::Uscaled, false, AggregateType::U32},
        {AttributeType::Uscaled | AttributeType::Packed, false, AggregateType::U32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AttributeTypeExtensions::AsAggregate(c.type, c.scaledSupported), c.aggregate)
            << Common::ToUnderlying(c.type) << " " << c.scaledSupported;
    }
}

TEST(AttributeTypeTests, InvalidKindsFailNamingTheType) {
    struct Case {
        AttributeType type;
        // Selects the function under test: Aggregate rejects scaled kinds because it has no host
        // flag to resolve them, whereas AsAggregate fails only on an unknown kind such as 5.
        bool viaAsAggregate;
        const char* message;
    } cases[] = {
        {AttributeType::Sscaled, false, "Invalid attribute type \"Sscaled\"."},
        {AttributeType::Uscaled, false, "Invalid attribute type \"Uscaled\"."},
        {static_cast<AttributeType>(5), true, "Invalid attribute type \"5\"."},
        // Not a flags enumeration: a combined value prints as its number.
        {AttributeType::Sscaled | AttributeType::Packed, false, "Invalid attribute type \"67\"."},
    };
    for (const Case& c : cases) {
        try {
            if (c.viaAsAggregate) {
                AttributeTypeExtensions::AsAggregate(c.type, true);
            } else {
                AttributeTypeExtensions::Aggregate(c.type);
            }
            // Reached only when the call returned; the failure is non-fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const Common::ArgumentException& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_STREQ(e.TypeName(), "ArgumentException");
        }
    }
}

} // namespace
} // namespace Ferrow::Tests
