/*
 * Builds Accessors from code bytes and small JSON jobs, asks them the questions a shader
 * translator puts, and compares the answers with literal values. The tests keep three outcomes for
 * odd input apart: a silent default, a default plus a line in Notes(), and an exception. The c1
 * text and the job's root are checked in the constructor, while other bad members fail when their
 * question is asked. Notes, queried slots and the binding counter build up within one Accessor, so
 * the order of calls in a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "brem_xlate/Accessor.h"

namespace {

using namespace Ferrow::Common;
using namespace Ferrow::Graphics::Shader;
using QeltXlate::Accessor;
using QeltXlate::Json;

Json JobOf(const char* text) { return Json::parse(text); }

// Handles of constant buffer 2 for a texture slot of the first range and for an image slot.
int32_t TextureHandle(int32_t slot) { return (0x20 + slot * 8) / 4; }
// A handle counts 4-byte words while a slot takes 8 bytes, so neighbouring slots are two handles
// apart: image slot 5 is (0x120 + 40) / 4 = 0x52.
int32_t ImageHandle(int32_t slot) { return (0x120 + slot * 8) / 4; }

// A read needs all four bytes inside c1: with 8 bytes, offset 4 is the last that fits, as offset 5
// would end at 9. A read that does not fit answers 0 and leaves a note.
TEST(AccessorTest, ConstantBuffer1ReadsLittleEndianWordsInsideItsBytes) {
    Json job = JobOf(R"({"c1": "0102030405060708"})");
    Accessor accessor({}, job);
    EXPECT_EQ(accessor.C1().size(), 8u);
    EXPECT_EQ(accessor.ConstantBuffer1Read(0), 0x04030201u);
    EXPECT_EQ(accessor.ConstantBuffer1Read(4), 0x08070605u);
    EXPECT_TRUE(accessor.Notes().empty());
    EXPECT_EQ(accessor.ConstantBuffer1Read(5), 0u);
    EXPECT_EQ(accessor.ConstantBuffer1Read(-4), 0u);
    // offset + 4 would wrap in 32 bits.
    EXPECT_EQ(accessor.ConstantBuffer1Read(INT32_MAX), 0u);
    ASSERT_EQ(accessor.Notes().size(), 3u);
    // Notes print the offset as an unsigned 32-bit hex number, so -4 shows as FFFFFFFC.
    EXPECT_EQ(accessor.Notes()[0], "c1 读越界 +5（c1 长 8）");
    EXPECT_EQ(accessor.Notes()[1], "c1 读越界 +FFFFFFFC（c1 长 8）");
    EXPECT_EQ(accessor.Notes()[2], "c1 读越界 +7FFFFFFF（c1 长 8）");
}

TEST(AccessorTest, ConstantBuffer1TextIsCheckedAtConstruction) {
    Json upper = JobOf(R"({"c1": "aBcD"})");
    EXPECT_EQ(Accessor({}, upper).C1(), (std::vector<uint8_t>{0xAB, 0xCD}));
    Json absent = JobOf(R"({"c1": null})");
    EXPECT_TRUE(Accessor({}, absent).C1().empty());
    EXPECT_EQ(Accessor({}, absent).ConstantBuffer1Read(0), 0u);
    // In turn: an odd number of digits, letters that are not hex, a 0x prefix and a leading blank.
    // The last three have an even length, so a length check alone would let them through.
    for (const char* text : {R"({"c1": "abc"})", R"({"c1": "zz"})", R"({"c1": "0x"})", R"({"c1": " 0"})"}) {
        Json job = JobOf(text);
        EXPECT_THROW(Accessor({}, job), FormatException) << text;
    }
    // A value of the wrong JSON type gives a different exception from bad text, and a root that is
    // not an object gives a third.
    Json number = JobOf(R"({"c1": 12})");
    EXPECT_THROW(Accessor({}, number), InvalidOperationException);
    Json notObject = JobOf("[1]");
    EXPECT_THROW(Accessor({}, notObject), InvalidCastException);
}

// A slot of -1 means that the handle names no slot; isImage is the value expected in TexSlot's
// output argument.
struct SlotCase {
    int32_t handle;
    int32_t cbufSlot;
    int32_t slot;
    bool isImage;
};

TEST(AccessorTest, TexSlotMapsTheThreeHandleRanges) {
    // Texture slots 0 to 31 span handles 0x8 to 0x46, image slots start at 0x48, and texture slots
    // 0 to 127 span 0x5A to 0x158: (0x158 - 0x5A) / 2 = 127. The odd handle 0x9 and the outside
    // ones 0x6 and 0x15A give -1. Handle 0x4008 must act as 0x8 and constant buffer 0x10002 as 2;
    // negative buffer numbers are accepted, but buffer 1 is not.
    const SlotCase cases[] = {
        {0x8, 2, 0, false},    {0x46, 2, 31, false},   {0x48, 2, 0, true},    {0x58, 2, 8, true},
        {0x5A, 2, 0, false},   {0x158, 2, 127, false}, {0x15A, 2, -1, false}, {0x9, 2, -1, false},
        {0x6, 2, -1, false},   {0x8, 1, -1, false},    {0x8, -1, 0, false},   {0x8, 0x10002, 0, false},
        {0x4008, 2, 0, false}, {-1, 2, -1, false},     {0x8, -7, 0, false},   {0x15C, 2, -1, false},
    };
    for (const SlotCase& c : cases) {
        // Starts as true so that the check fails if TexSlot leaves the argument unwritten for a
        // texture handle or for one without a slot.
        bool isImage = true;
        EXPECT_EQ(Accessor::TexSlot(c.handle, c.cbufSlot, isImage), c.slot)
            << std::hex << c.handle << " " << c.cbufSlot;
        EXPECT_EQ(isImage, c.isImage) << std::hex << c.handle;
    }
}

struct TypeCase {
    const char* text;
    SamplerType type;
};

TEST(AccessorTest, SamplerTypesComeFromTheTypeStrings) {
    // One trailing _depth is dropped, so 2darray_depth equals 2darray, but cube_depth_depth stays
    // an unknown string. Case matters, and unknown text becomes 2D without a note, as CUBE shows.
    const TypeCase cases[] = {
        {"1d", SamplerType::Texture1D},
        {"buffer", SamplerType::TextureBuffer},
        {"2d", SamplerType::Texture2D},
        {"3d", SamplerType::Texture3D},
        {"cube", SamplerType::TextureCube},
        {"1darray", static_cast<SamplerType>(257)},
        {"2darray", static_cast<SamplerType>(259)},
        {"cubearray", static_cast<SamplerType>(261)},
        {"2dms", static_cast<SamplerType>(515)},
        {"2dmsarray", static_cast<SamplerType>(771)},
        {"2darray_depth", static_cast<SamplerType>(259)},
        {"cube_depth_depth", SamplerType::Texture2D},
        {"2D", SamplerType::Texture2D},
        {"CUBE", SamplerType::Texture2D},
        {"", SamplerType::Texture2D},
    };
    for (const TypeCase& c : cases) {
        Json job = {{"tex", {{"3", c.text}}}};
        Accessor accessor({}, job);
        EXPECT_EQ(accessor.QuerySamplerType(TextureHandle(3), 2), c.type) << c.text;
        EXPECT_TRUE(accessor.Notes().empty()) << c.text;
    }
}

TEST(AccessorTest, SamplerTypeLookupFallsBackToImagesAndNotesGuesses) {
    // An entry may be a bare type string or an object with a type member. Texture slot 0 has no
    // tex entry, so its cube comes from img; slot 2 has an entry without a type, so it ends as 2D
    // with a note.
    Json job = JobOf(R"({"tex": {"1": {"type": "3d"}, "2": {"other": 1}}, "img": {"0": "cube", "5": {"type": "1d"}}})");
    Accessor accessor({}, job);
    EXPECT_EQ(accessor.QuerySamplerType(TextureHandle(1), 2), SamplerType::Texture3D);
    EXPECT_EQ(accessor.QuerySamplerType(TextureHandle(0), -1), SamplerType::TextureCube)
        << "tex slot 0 falls back to img";
    EXPECT_EQ(accessor.QuerySamplerType(ImageHandle(5), 2), SamplerType::Texture1D);
    EXPECT_TRUE(accessor.Notes().empty());
    EXPECT_EQ(accessor.QuerySamplerType(TextureHandle(2), 2), SamplerType::Texture2D) << "object without type";
    EXPECT_EQ(accessor.QuerySamplerType(0x9, 1), SamplerType::Texture2D);
    EXPECT_EQ(accessor.QuerySamplerType(0x3FFF, 2), SamplerType::Texture2D);
    // Only the three guesses leave notes, in the order asked. The handle is in hex, so
    // TextureHandle(2) = (0x20 + 16) / 4 = 12 appears as C.
    ASSERT_EQ(accessor.Notes().size(), 3u);
    EXPECT_EQ(accessor.Notes()[0], "贴图句柄 C（常量段 2，槽 2）无 PC 类型，按 2D");
    EXPECT_EQ(accessor.Notes()[1], "贴图句柄 9（常量段 1，槽 -1）无 PC 类型，按 2D");
    EXPECT_EQ(accessor.Notes()[2], "贴图句柄 3FFF（常量段 2，槽 -1）无 PC 类型，按 2D");
}

TEST(AccessorTest, QueriedSlotsAreSortedAndUnique) {
    Json job = JobOf("{}");
    Accessor accessor({}, job);
    accessor.QuerySamplerType(TextureHandle(7), 2);
    accessor.QuerySamplerType(TextureHandle(2), 2);
    accessor.QuerySamplerType(TextureHandle(7), -1);
    // 0x5A is slot 0 of the third range and lands in the same set as slots of the first; the
    // handle 0x9 below has no slot and is recorded in neither set.
    accessor.QuerySamplerType(0x5A, 2);
    accessor.QuerySamplerType(ImageHandle(4), 2);
    accessor.QuerySamplerType(0x9, 2);
    // The format question records the slot as an image slot whatever the range.
    accessor.QueryTextureFormat(TextureHandle(6), 2);
    EXPECT_EQ(accessor.TexQueried(), (std::set<int32_t>{0, 2, 7}));
    EXPECT_EQ(accessor.ImgQueried(), (std::set<int32_t>{4, 6}));
}

// The noted flag tells whether the fallback must also leave a note.
struct FormatCase {
    const char* json;
    TextureFormat format;
    bool noted;
};

TEST(AccessorTest, TextureFormatsComeFromFmtStrings) {
    // Names match whatever their case or outer blanks, and a decimal string picks a format by
    // number. A string that yields no format, such as 40, R99 or an overflowing number, falls back
    // silently; a note appears only when there is no fmt string at all.
    const FormatCase cases[] = {
        {R"({"img": {"0": {"fmt": "r32uint"}}})", TextureFormat::R32Uint, false},
        {R"({"img": {"0": {"type": "2d", "fmt": "R11G11B10FLOAT"}}})", TextureFormat::R11G11B10Float, false},
        {R"({"img": {"0": {"fmt": " R16Float "}}})", TextureFormat::R16Float, false},
        {R"({"img": {"0": {"fmt": "11"}}})", TextureFormat::R32Uint, false},
        {R"({"img": {"0": {"fmt": "39"}}})", TextureFormat::R11G11B10Float, false},
        {R"({"img": {"0": {"fmt": "40"}}})", TextureFormat::R8G8B8A8Unorm, false},
        {R"({"img": {"0": {"fmt": "-1"}}})", TextureFormat::R8G8B8A8Unorm, false},
        {R"({"img": {"0": {"fmt": "R99"}}})", TextureFormat::R8G8B8A8Unorm, false},
        {R"({"img": {"0": {"fmt": "99999999999"}}})", TextureFormat::R8G8B8A8Unorm, false},
        {R"({"img": {"0": {"fmt": null}}})", TextureFormat::R8G8B8A8Unorm, true},
        {R"({"img": {"0": "2d"}})", TextureFormat::R8G8B8A8Unorm, true},
        {R"({"img": {"1": {"fmt": "r32uint"}}})", TextureFormat::R8G8B8A8Unorm, true},
        {R"({"img": []})", TextureFormat::R8G8B8A8Unorm, true},
        {R"({})", TextureFormat::R8G8B8A8Unorm, true},
    };
    for (const FormatCase& c : cases) {
        Json job = JobOf(c.json);
        Accessor accessor({}, job);
        EXPECT_EQ(accessor.QueryTextureFormat(ImageHandle(0), 2), c.format) << c.json;
        EXPECT_EQ(accessor.Notes().size(), c.noted ? 1u : 0u) << c.json;
        if (c.noted) {
            // The handle is printed in hex: ImageHandle(0) is 0x120 / 4 = 0x48.
            EXPECT_EQ(accessor.Notes()[0], "图像句柄 48 槽 0 无 PC 格式，按 R8G8B8A8Unorm");
        }
    }
    Json job = JobOf("{}");
    Accessor accessor({}, job);
    accessor.QueryTextureFormat(0x9, 1);
    EXPECT_EQ(accessor.Notes().at(0), "图像句柄 9 槽 -1 无 PC 格式，按 R8G8B8A8Unorm");
}

TEST(AccessorTest, MalformedEntriesFailTheQuestion) {
    // Values of the wrong JSON type stop the question instead of falling back, unlike a missing or
    // null member. Construction still succeeds; the error comes with the question.
    Json job = JobOf(R"({"tex": {"0": 5, "1": {"type": 3}}, "img": {"0": {"fmt": 25}}})");
    Accessor accessor({}, job);
    EXPECT_THROW(accessor.QuerySamplerType(TextureHandle(0), 2), InvalidOperationException);
    EXPECT_THROW(accessor.QuerySamplerType(TextureHandle(1), 2), InvalidOperationException);
    EXPECT_THROW(accessor.QueryTextureFormat(ImageHandle(0), 2), InvalidOperationException);
}

TEST(AccessorTest, WorkgroupAndSharedSizes) {
    // Axes left out of local count as 1, as Z does here. 65536 is the largest shared size
    // accepted, since 65537 is refused below.
    Json pair = JobOf(R"({"local": [8, 4], "shared": 65536})");
    Accessor accessor({}, pair);
    EXPECT_EQ(accessor.QueryWorkgroupSizeX(), 8);
    EXPECT_EQ(accessor.QueryWorkgroupSizeY(), 4);
    EXPECT_EQ(accessor.QueryWorkgroupSizeZ(), 1);
    EXPECT_EQ(accessor.QueryComputeSharedMemorySize(), 65536);
    EXPECT_EQ(accessor.QueryComputeLocalMemorySize(), 4096);

    // A string in place of the local array counts as absent, like the null for shared, rather than
    // as an error.
    Json none = JobOf(R"({"local": "8x4", "shared": null})");
    Accessor defaults({}, none);
    EXPECT_EQ(defaults.QueryWorkgroupSizeX(), 1);
    EXPECT_EQ(defaults.QueryComputeSharedMemorySize(), 0);

    // The local flag selects which of the two questions must throw.
    struct Bad {
        const char* json;
        bool local;
    };
    const Bad argument[] = {{R"({"local": [0]})", true},
                            {R"({"local": [-3]})", true},
                            {R"({"shared": 65537})", false},
                            {R"({"shared": -1})", false}};
    for (const Bad& b : argument) {
        Json job = JobOf(b.json);
        Accessor bad({}, job);
        if (b.local) {
            EXPECT_THROW(bad.QueryWorkgroupSizeX(), ArgumentException) << b.json;
        } else {
            EXPECT_THROW(bad.QueryComputeSharedMemorySize(), ArgumentException) << b.json;
        }
    }
    // The console's limits: 1024 x 1024 x 64 and 1024 threads; every axis is checked whichever is asked.
    const char* tooLarge[] = {R"({"local": [1025]})", R"({"local": [1, 1025]})", R"({"local": [1, 1, 65]})",
                              R"({"local": [64, 2, 16]})", R"({"local": [2147483647, 1, 1]})"};
    // 64 x 2 x 16 keeps each axis within its limit but makes 2048 threads, so the product needs a
    // check of its own.
    for (const char* text : tooLarge) {
        Json job = JobOf(text);
        Accessor bad({}, job);
        EXPECT_THROW(bad.QueryWorkgroupSizeZ(), ArgumentOutOfRangeException) << text;
        EXPECT_THROW(bad.QueryWorkgroupSizeX(), ArgumentOutOfRangeException) << text;
    }
    // 1 x 16 x 64 is exactly 1024 threads with Z at its limit, so both bounds are inclusive.
    Json largest = JobOf(R"({"local": [1, 16, 64]})");
    EXPECT_EQ(Accessor({}, largest).QueryWorkgroupSizeZ(), 64);

    // 8.5 is not an integer and 2147483648 is one above INT32_MAX; the two give different
    // exceptions.
    Json fraction = JobOf(R"({"local": [8.5], "shared": 2147483648})");
    Accessor strict({}, fraction);
    EXPECT_THROW(strict.QueryWorkgroupSizeX(), FormatException);
    EXPECT_THROW(strict.QueryComputeSharedMemorySize(), OverflowException);
}

TEST(AccessorTest, HostAnswers) {
    // The softfloat64 member is answered inverted: true means that host float64 is reported as
    // unsupported. The sbuf_align member feeds two answers, the alignment itself and whether
    // storage buffers count as unaligned: 64 gives true, the default 16 gives false.
    Json given = JobOf(R"({"softfloat64": true, "gather_bias": 7, "reduced": true, "sbuf_align": 64, "subgroup": 64})");
    Accessor host({}, given);
    EXPECT_FALSE(host.QueryHostSupportsShaderFloat64());
    EXPECT_EQ(host.QueryHostGatherBiasPrecision(), 7);
    EXPECT_TRUE(host.QueryHostReducedPrecision());
    EXPECT_TRUE(host.QueryHasUnalignedStorageBuffer());
    EXPECT_EQ(host.QueryHostStorageBufferOffsetAlignment(), 64);
    EXPECT_EQ(host.QueryHostSubgroupSize(), 64);

    Json defaults = JobOf(R"({"softfloat64": "true", "sbuf_align": null})");
    Accessor plain({}, defaults);
    EXPECT_TRUE(plain.QueryHostSupportsShaderFloat64()) << "only the boolean true means soft float64";
    EXPECT_EQ(plain.QueryHostGatherBiasPrecision(), 0);
    EXPECT_FALSE(plain.QueryHostReducedPrecision());
    EXPECT_FALSE(plain.QueryHasUnalignedStorageBuffer());
    EXPECT_EQ(plain.QueryHostStorageBufferOffsetAlignment(), 16);
    EXPECT_EQ(plain.QueryHostSubgroupSize(), 32);

    // The alignment must be a positive power of two, so 48 is refused although it is a multiple of
    // 16. Both questions depend on this member, so both must throw.
    for (const char* text : {R"({"sbuf_align": 48})", R"({"sbuf_align": 0})", R"({"sbuf_align": -16})"}) {
        Json job = JobOf(text);
        Accessor bad({}, job);
        EXPECT_THROW(bad.QueryHostStorageBufferOffsetAlignment(), ArgumentException) << text;
        EXPECT_THROW(bad.QueryHasUnalignedStorageBuffer(), ArgumentException) << text;
    }
    // Accepted sizes are the powers of two from 8 to 128: 24 and 96 lie in that range but are not
    // powers of two, while 4 and 256 are powers just outside it.
    for (int size : {0, -8, 4, 24, 96, 256, INT32_MIN}) {
        Json job = {{"subgroup", size}};
        EXPECT_THROW(Accessor({}, job).QueryHostSubgroupSize(), ArgumentOutOfRangeException) << size;
    }
    for (int size : {8, 16, 128}) {
        Json job = {{"subgroup", size}};
        EXPECT_EQ(Accessor({}, job).QueryHostSubgroupSize(), size);
    }
    // A number for reduced throws, unlike the string for softfloat64 above, which merely counts as
    // false.
    Json wrong = JobOf(R"({"reduced": 1, "subgroup": "32", "gather_bias": 0.5})");
    Accessor bad({}, wrong);
    EXPECT_THROW(bad.QueryHostReducedPrecision(), InvalidOperationException);
    EXPECT_THROW(bad.QueryHostSubgroupSize(), InvalidOperationException);
    EXPECT_THROW(bad.QueryHostGatherBiasPrecision(), FormatException);
}

TEST(AccessorTest, OneBindingCounterFromOne) {
    Json job = JobOf("{}");
    Accessor accessor({}, job);
    // All kinds share one counter, and a reservation returns its first binding: the texture call
    // for 4 takes 2 to 5, so the constant buffer gets 6, and the image call for 2 takes 8 and 9,
    // leaving 10. NextBinding reads the counter without moving it.
    EXPECT_EQ(accessor.NextBinding(), 1);
    EXPECT_EQ(accessor.ReserveTextureBinding(1), 1);
    EXPECT_EQ(accessor.ReserveTextureBinding(4), 2);
    EXPECT_EQ(accessor.ReserveConstantBufferBinding(), 6);
    EXPECT_EQ(accessor.ReserveStorageBufferBinding(), 7);
    EXPECT_EQ(accessor.ReserveImageBinding(2), 8);
    EXPECT_EQ(accessor.NextBinding(), 10);
    EXPECT_THROW(accessor.ReserveTextureBinding(0), ArgumentOutOfRangeException);
    // The counter stands at 10, so adding INT32_MAX would pass the 32-bit range; it must throw
    // rather than wrap.
    EXPECT_THROW(accessor.ReserveImageBinding(INT32_MAX), OverflowException);
}

TEST(AccessorTest, GraphicsStateFromAttrFoutAndFixedValues) {
    // Keys are parsed as integers, so " +3 " with its blanks and sign means 3. A null, an unknown
    // name such as bogus and a missing key all give Float.
    Json job = JobOf(R"({"attr": {"0": "sint", " +3 ": "uint", "5": null, "7": "float", "31": "uint"},
                         "fout": {"7": "sint", "0": "bogus"}, "early_fragment_tests": true})");
    Accessor accessor({}, job);
    GpuGraphicsState state = accessor.QueryGraphicsState();
    EXPECT_EQ(state.AttributeTypes[0], AttributeType::Sint);
    EXPECT_EQ(state.AttributeTypes[3], AttributeType::Uint);
    EXPECT_EQ(state.AttributeTypes[5], AttributeType::Float);
    EXPECT_EQ(state.AttributeTypes[31], AttributeType::Uint);
    EXPECT_EQ(state.AttributeTypes[1], AttributeType::Float);
    EXPECT_EQ(state.FragmentOutputTypes[7], AttributeType::Sint);
    EXPECT_EQ(state.FragmentOutputTypes[0], AttributeType::Float);
    EXPECT_TRUE(state.EarlyFragmentTests);
    // Nothing in this job sets the values from here on; they are fixed answers.
    EXPECT_EQ(state.Topology, InputTopology::Triangles);
    EXPECT_EQ(state.TessellationPatchType, TessPatchType::Triangles);
    EXPECT_EQ(state.TessellationSpacing, TessSpacing::Equal);
    EXPECT_EQ(state.PointSize, 1.0f);
    EXPECT_EQ(state.AlphaTestCompare, AlphaTestOp::Always);
    EXPECT_TRUE(state.OriginUpperLeft);
    EXPECT_FALSE(state.DualSourceBlendEnable);
    EXPECT_FALSE(state.TessellationClockwise);

    Json notBool = JobOf(R"({"early_fragment_tests": "true"})");
    EXPECT_FALSE(Accessor({}, notBool).QueryGraphicsState().EarlyFragmentTests);

    struct Bad {
        const char* json;
        const char* type;
    };
    // The attr indices run from 0 to 31 and those of fout from 0 to 7. A key that parses but lies
    // outside gives an index error, one that is no integer a format error, and one too large for
    // 32 bits an overflow.
    const Bad cases[] = {
        {R"({"attr": {"32": "sint"}})", "IndexOutOfRangeException"},
        {R"({"attr": {"-1": "sint"}})", "IndexOutOfRangeException"},
        {R"({"fout": {"8": "sint"}})", "IndexOutOfRangeException"},
        {R"({"attr": {"x": "sint"}})", "FormatException"},
        {R"({"attr": {"": "sint"}})", "FormatException"},
        {R"({"attr": {"1.0": "sint"}})", "FormatException"},
        {R"({"attr": {"99999999999": "sint"}})", "OverflowException"},
        {R"({"attr": {"1": 1}})", "InvalidOperationException"},
    };
    for (const Bad& b : cases) {
        Json bad = JobOf(b.json);
        Accessor accessor2({}, bad);
        // The expected type is a string in the table, so the test catches the base class and
        // compares the exact type name.
        try {
            accessor2.QueryGraphicsState();
            ADD_FAILURE() << b.json << " did not fail";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.TypeName(), b.type) << b.json;
        }
    }
}

TEST(AccessorTest, GetCodeGivesLittleEndianWordsToTheEnd) {
    // 20 bytes make two 8-byte words and 4 spare bytes. Each byte has its own value, so a
    // misplaced one shows in the words.
    std::vector<uint8_t> bytes(20);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i + 1);
    Json job = JobOf("{}");
    Accessor accessor(bytes, job);
    // The second argument does not set the length of the result: 80 is more than the file holds,
    // and the call with 8 below still returns two words.
    auto all = accessor.GetCode(0, 80);
    ASSERT_EQ(all.size(), 2u) << "the trailing 4 bytes are left out";
    EXPECT_EQ(all[0], 0x0807060504030201u);
    EXPECT_EQ(all[1], 0x100F0E0D0C0B0A09u);
    auto shifted = accessor.GetCode(3, 8);
    ASSERT_EQ(shifted.size(), 2u);
    EXPECT_EQ(shifted[0], 0x0B0A090807060504u);
    // The 7 bytes left at 13 hold no whole word and 20 is the very end, so both spans are empty;
    // 21 is past the end and throws. 2^40 has 32 zero low bits, so an address cut to 32 bits would
    // pass as 0.
    EXPECT_EQ(accessor.GetCode(13, 8).size(), 0u);
    EXPECT_EQ(accessor.GetCode(20, 8).size(), 0u);
    EXPECT_THROW(accessor.GetCode(21, 8), ArgumentOutOfRangeException);
    EXPECT_THROW(accessor.GetCode(uint64_t{1} << 40, 8), ArgumentOutOfRangeException);
    EXPECT_EQ(accessor.GetCode(0, 8).data(), all.data()) << "earlier spans stay valid";
}

// The decoder asks for the code at every block it starts: each answer is a view into one
// conversion of the file, so a large shader costs its size once, not once per block.
TEST(AccessorTest, GetCodeViewsOneConversionPerWordOffset) {
    // 8005 bytes give 1000 words both from offset 0, with 5 bytes spare, and from offset 5, with
    // none.
    std::vector<uint8_t> bytes(8 * 1000 + 5);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    Json job = JobOf("{}");
    Accessor accessor(bytes, job);
    // Reads the little-endian word at a byte offset straight from the input, highest byte first,
    // as an independent check on the spans.
    auto word = [&](size_t at) {
        uint64_t value = 0;
        for (int b = 7; b >= 0; b--) value = value << 8 | bytes[at + static_cast<size_t>(b)];
        return value;
    };
    auto first = accessor.GetCode(0, 8);
    // Equal pointers show what equal contents could not, that the words were not converted again:
    // address 800 must point 100 words into the first span. Address 8000 leaves 5 bytes, so its
    // span is empty but still points to the end of the shared words.
    for (uint64_t address : {8u, 800u, 7992u, 8000u}) {
        auto later = accessor.GetCode(address, 8);
        EXPECT_EQ(later.data(), first.data() + address / 8) << address;
        EXPECT_EQ(later.size(), (bytes.size() - address) / 8) << address;
    }
    auto odd = accessor.GetCode(5, 8);
    ASSERT_EQ(odd.size(), 1000u);
    EXPECT_EQ(accessor.GetCode(8 * 500 + 5, 8).data(), odd.data() + 500) << "unaligned code shares its own conversion";
    EXPECT_EQ(odd[999], word(5 + 8 * 999));
    EXPECT_EQ(accessor.GetCode(8 * 500 + 5, 8)[0], word(8 * 500 + 5));
}

TEST(AccessorTest, TranslatorDiagnosticsBecomeNotes) {
    Json job = JobOf("{}");
    Accessor accessor({}, job);
    // The job has no c1, so this read leaves the first note; the logged text must follow it
    // unchanged in the same list.
    accessor.ConstantBuffer1Read(0);
    accessor.Log("Invalid input \"UserDefined\".");
    ASSERT_EQ(accessor.Notes().size(), 2u);
    EXPECT_EQ(accessor.Notes()[1], "Invalid input \"UserDefined\".");
}

} // namespace
