/*
 * Answers a shader translator's questions about one shader from its code bytes and a JSON job.
 * Texture and image questions turn a handle into a slot and look that slot up in the job's "tex"
 * and "img" tables. A missing entry there yields a default and a note, while values out of range
 * elsewhere in the job mostly throw. The object gathers state as it is asked: notes, queried
 * slots, code words cached per alignment and the next free binding number.
 */
#include "brem_xlate/Accessor.h"

#include <charconv>
#include <limits>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"

namespace QeltXlate {

using namespace Ferrow::Common;
using namespace Ferrow::Graphics::Shader;

namespace {

// Upper-case digits with no prefix or leading zeros: 31 gives "1F". Eight characters hold the
// largest 32-bit value.
std::string Hex(uint32_t value) {
    char buffer[8];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    std::string text(buffer, result.ptr);
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The longest 64-bit value takes 20 characters with its sign, so the buffer is large enough.
// to_chars ignores the locale, which keeps the text usable as a JSON member name.
std::string Decimal(int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns two digits into one byte, the high half first: "0aFF" gives 0x0A, 0xFF. Empty text gives
// no bytes.
std::vector<uint8_t> DecodeHex(std::string_view text) {
    if (text.size() % 2 != 0) {
        throw FormatException("The input is not a valid hex string as its length is not a multiple of 2.");
    }
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); i++) {
        int high = HexDigit(text[2 * i]);
        int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            throw FormatException("The input is not a valid hex string as it contains a non-hex character.");
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsNumberSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsNumberSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsNumberSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Format and Overflow are kept apart because ParseMemberIndex throws a different exception for
// each.
enum class IntParse { Ok, Format, Overflow };

// A decimal integer with surrounding white space and one sign allowed.
IntParse TryParseInt32(std::string_view text, int32_t& value) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return IntParse::Format;
    int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return IntParse::Format;
        // Stops growing once past 2^32, so the magnitude stays below 2^36 and can't overflow
        // however long the text is. The loop still checks the remaining characters, so a long
        // number with a letter at its end reports Format, not Overflow.
        if (magnitude <= int64_t{1} << 32) magnitude = magnitude * 10 + (c - '0');
    }
    int64_t signedValue = negative ? -magnitude : magnitude;
    // Checked after the sign is applied, so -2147483648 is accepted and 2147483648 is not.
    if (signedValue < std::numeric_limits<int32_t>::min() || signedValue > std::numeric_limits<int32_t>::max()) {
        return IntParse::Overflow;
    }
    value = static_cast<int32_t>(signedValue);
    return IntParse::Ok;
}

// Turns a JSON member name into an array index below count. White space, a plus sign and leading
// zeros are accepted, so "7" and "07" name the same element.
int32_t ParseMemberIndex(const std::string& name, std::string_view member, int32_t count) {
    int32_t index = 0;
    switch (TryParseInt32(name, index)) {
    case IntParse::Format:
        throw FormatException("A \"" + std::string(member) + "\" member name is not a decimal integer.");
    case IntParse::Overflow:
        throw OverflowException("A \"" + std::string(member) +
                                "\" member name is too large or too small for a 32-bit integer.");
    case IntParse::Ok: break;
    }
    if (index < 0 || index >= count) {
        throw IndexOutOfRangeException("A \"" + std::string(member) + "\" member name is outside 0.." +
                                       Decimal(count - 1) + ".");
    }
    return index;
}

SamplerType SamplerTypeOf(std::string_view type) {
    constexpr std::string_view DepthSuffix = "_depth";
    // The suffix is dropped before the lookup, so "cube_depth" gives the same type as "cube".
    if (type.size() >= DepthSuffix.size() && type.substr(type.size() - DepthSuffix.size()) == DepthSuffix) {
        type.remove_suffix(DepthSuffix.size());
    }
    struct Entry {
        std::string_view name;
        SamplerType type;
    };
    static constexpr Entry Types[] = {
        {"1d", SamplerType::Texture1D},
        {"buffer", SamplerType::TextureBuffer},
        {"3d", SamplerType::Texture3D},
        {"cube", SamplerType::TextureCube},
        {"1darray", SamplerType::Texture1D | SamplerType::Array},
        {"2darray", SamplerType::Texture2D | SamplerType::Array},
        {"cubearray", SamplerType::TextureCube | SamplerType::Array},
        {"2dms", SamplerType::Texture2D | SamplerType::Multisample},
        {"2dmsarray", SamplerType::Texture2D | SamplerType::Array | SamplerType::Multisample},
    };
    for (const Entry& entry : Types) {
        if (entry.name == type) return entry.type;
    }
    // "2d" has no entry in the table and arrives here, as does any unknown name.
    return SamplerType::Texture2D;
}

// A format name (letter case ignored) or number; anything else, numbers outside the
// enumeration included, reads as nothing.
std::optional<TextureFormat> ParseFormat(std::string_view text) {
    text = Trim(text);
    // Names are tried before numbers. A number must also belong to a member, or the cast would
    // produce a value outside the enumeration.
    if (auto named = TryParseEnum<TextureFormat>(text, true)) return named;
    int32_t number = 0;
    if (TryParseInt32(text, number) == IntParse::Ok && MemberName(static_cast<TextureFormat>(number))) {
        return static_cast<TextureFormat>(number);
    }
    return std::nullopt;
}

} // namespace

Accessor::Accessor(std::vector<uint8_t> code, const Json& job) : code_(std::move(code)), job_(job) {
    JsonRead::AsObject(job_, "job");
    // Decoded once, here, so a malformed "c1" string fails at construction and not in the middle
    // of a translation.
    if (auto c1 = JsonRead::GetString(job_, "c1")) {
        c1_ = DecodeHex(*c1);
    }
}

// Maps a handle to a slot, or -1 if it fits no range. The low 14 bits count words, so handle 0x4A
// is byte 0x128, which is image slot 1. Entries are 8 bytes apart: 0x20..0x11F gives texture slots
// 0..31, 0x120..0x167 image slots 0..8 and 0x168..0x567 texture slots 0..127. The two texture
// ranges both start at 0, so handles 0x08 and 0x5A share slot 0.
int32_t Accessor::TexSlot(int32_t handle, int32_t cbufSlot, bool& isImage) {
    isImage = false;
    // A negative constant buffer slot skips this check; otherwise the low 16 bits must be 2.
    if (cbufSlot >= 0 && (cbufSlot & 0xFFFF) != 2) return -1;
    int32_t offset = (handle & 0x3FFF) * 4;
    if (offset % 8 != 0) return -1;
    if (offset >= 0x20 && offset <= 0x11F) return (offset - 0x20) / 8;
    if (offset >= 0x120 && offset <= 0x167) {
        isImage = true;
        return (offset - 0x120) / 8;
    }
    if (offset >= 0x168 && offset <= 0x567) return (offset - 0x168) / 8;
    return -1;
}

// Accepts two shapes of entry: {"tex": {"3": "cube"}} and {"tex": {"3": {"type": "cube"}}} both
// answer "cube" for slot 3. A missing table or entry gives nothing, which leaves the default to
// the caller.
std::optional<std::string> Accessor::Get(std::string_view member, int32_t slot) const {
    const Json* table = JsonRead::Member(job_, member);
    if (!table || !table->is_object()) return std::nullopt;
    std::string slotName = Decimal(slot);
    const Json* entry = JsonRead::Member(*table, slotName);
    if (!entry) return std::nullopt;
    std::string what = std::string(member) + "." + slotName;
    if (entry->is_object()) return JsonRead::GetString(*entry, "type");
    return JsonRead::ToString(*entry, what);
}

int32_t Accessor::Local(int32_t index) const {
    // The console's limits: 1024 x 1024 x 64, and 1024 threads in all.
    constexpr int32_t MaxSize[] = {1024, 1024, 64};
    constexpr int64_t MaxThreads = 1024;
    const Json* local = JsonRead::Member(job_, "local");
    // Without an array every axis counts as 1. A shorter array leaves the remaining axes at 1, and
    // elements after the third are not read.
    if (!local || !local->is_array()) return 1;
    // Every axis is checked whichever is asked, so a job fails the same way for every question.
    int32_t sizes[] = {1, 1, 1};
    for (size_t axis = 0; axis < 3 && axis < local->size(); axis++) {
        int32_t size = JsonRead::ToInt32((*local)[axis], "local");
        if (size < 1) throw ArgumentException("Every \"local\" element must be at least 1.", "local");
        if (size > MaxSize[axis]) {
            std::string message = "The workgroup size " + Decimal(size) + " along " + "xyz"[axis] +
                                  " is over the limit of " + Decimal(MaxSize[axis]) + ".";
            throw ArgumentOutOfRangeException(message, "local");
        }
        sizes[axis] = size;
    }
    // Sizes that pass one by one can still be too many together: 64 x 16 x 1 makes 1,024 threads
    // and passes, 64 x 16 x 2 makes 2,048 and throws.
    int64_t threads = int64_t{sizes[0]} * sizes[1] * sizes[2];
    if (threads > MaxThreads) {
        std::string message =
            "The workgroup of " + Decimal(threads) + " threads is over the limit of " + Decimal(MaxThreads) + ".";
        throw ArgumentOutOfRangeException(message, "local");
    }
    return index >= 0 && index < 3 ? sizes[index] : 1;
}

// An empty optional equals neither string, so a missing type reads as Float, as does any other
// text.
AttributeType Accessor::Attr(const std::optional<std::string>& type) {
    if (type == "sint") return AttributeType::Sint;
    if (type == "uint") return AttributeType::Uint;
    return AttributeType::Float;
}

void Accessor::Log(std::string_view message) { notes_.emplace_back(message); }

std::span<const uint64_t> Accessor::GetCode(uint64_t address, int32_t minimumSize) {
    (void)minimumSize;
    // An address equal to the size is allowed and gives an empty span. Anything larger would put
    // the subspan below out of range.
    if (address > code_.size()) throw ArgumentOutOfRangeException::ForParam("address");
    // The address need not be a multiple of 8. Each of the eight alignments has its own word list,
    // built on first use: address 20 has phase 4 and starts at word 2, which is byte 4 + 2 * 8.
    size_t phase = address % 8;
    std::optional<std::vector<uint64_t>>& words = codeWords_[phase];
    if (!words) {
        size_t count = code_.size() >= phase ? (code_.size() - phase) / 8 : 0;
        words.emplace(count);
        for (size_t w = 0; w < count; w++) {
            uint64_t word = 0;
            // Goes from the last byte down so that the first byte ends up lowest, whatever the
            // host's byte order. Bytes at the end that don't fill a word are left out.
            for (int b = 7; b >= 0; b--) {
                word = word << 8 | code_[phase + w * 8 + static_cast<size_t>(b)];
            }
            (*words)[w] = word;
        }
    }
    // The span points into the cached list, which is not rebuilt once made, so it stays valid for
    // as long as the accessor keeps that list.
    return std::span<const uint64_t>(*words).subspan(address / 8);
}

uint32_t Accessor::ConstantBuffer1Read(int32_t offset) {
    // Widened to 64 bits so that an offset near the 32-bit maximum can't wrap and pass. With 8
    // bytes of data, offset 4 is the last that can be read; past it the answer is 0 and a note
    // with the offset in hex.
    if (offset < 0 || static_cast<int64_t>(offset) + 4 > static_cast<int64_t>(c1_.size())) {
        notes_.push_back("c1 读越界 +" + Hex(static_cast<uint32_t>(offset)) + "（c1 长 " +
                         Decimal(static_cast<int64_t>(c1_.size())) + "）");
        return 0;
    }
    auto at = static_cast<size_t>(offset);
    return static_cast<uint32_t>(c1_[at]) | static_cast<uint32_t>(c1_[at + 1]) << 8 |
           static_cast<uint32_t>(c1_[at + 2]) << 16 | static_cast<uint32_t>(c1_[at + 3]) << 24;
}

int32_t Accessor::QueryComputeSharedMemorySize() {
    // A job that doesn't mention shared memory gets 0 bytes.
    int32_t size = JsonRead::GetInt32(job_, "shared").value_or(0);
    if (size < 0 || size > 65536) throw ArgumentException("\"shared\" must lie in 0..65536.", "shared");
    return size;
}

GpuGraphicsState Accessor::QueryGraphicsState() {
    // Starts from the base class's state, so attribute and output types the job doesn't list keep
    // their values from there.
    GpuGraphicsState state = IGpuAccessor::QueryGraphicsState();
    const Json* early = JsonRead::Member(job_, "early_fragment_tests");
    // Overwrites the base value in any case: true needs a JSON true, and a missing member or
    // another type means false.
    state.EarlyFragmentTests = early && early->is_boolean() && early->get<bool>();

    auto readTypes = [&](std::string_view member, auto& types) {
        const Json* table = JsonRead::Member(job_, member);
        if (!table || !table->is_object()) return;
        // The limit comes from the array being filled, so "attr" and "fout" are each checked
        // against their own length.
        auto count = static_cast<int32_t>(types.size());
        for (const auto& [name, value] : table->items()) {
            int32_t index = ParseMemberIndex(name, member, count);
            std::optional<std::string> type;
            // A null entry leaves the type empty, which Attr turns into Float.
            if (!value.is_null()) type = JsonRead::ToString(value, std::string(member) + "." + name);
            types[static_cast<size_t>(index)] = Attr(type);
        }
    };
    readTypes("attr", state.AttributeTypes);
    readTypes("fout", state.FragmentOutputTypes);
    return state;
}

SamplerType Accessor::QuerySamplerType(int32_t handle, int32_t cbufSlot) {
    bool isImage = false;
    int32_t slot = TexSlot(handle, cbufSlot, isImage);
    std::optional<std::string> type;
    if (slot >= 0) {
        if (isImage) {
            // The slot is recorded before the lookup, so the set also holds slots the job doesn't
            // describe.
            imgQueried_.insert(slot);
            type = Get("img", slot);
        } else {
            texQueried_.insert(slot);
            type = Get("tex", slot);
            // A texture handle falls back to the image table for its slot. An image handle looks
            // in "img" alone.
            if (!type) type = Get("img", slot);
        }
    }
    if (type) return SamplerTypeOf(*type);
    notes_.push_back("贴图句柄 " + Hex(static_cast<uint32_t>(handle)) + "（常量段 " + Decimal(cbufSlot) + "，槽 " +
                     Decimal(slot) + "）无 PC 类型，按 2D");
    return SamplerType::Texture2D;
}

TextureFormat Accessor::QueryTextureFormat(int32_t handle, int32_t cbufSlot) {
    bool isImage = false;
    int32_t slot = TexSlot(handle, cbufSlot, isImage);
    std::optional<std::string> format;
    if (slot >= 0) {
        // Texture and image handles both use the image table here, so isImage is not consulted.
        imgQueried_.insert(slot);
        const Json* images = JsonRead::Member(job_, "img");
        if (images && images->is_object()) {
            const Json* entry = JsonRead::Member(*images, Decimal(slot));
            if (entry && entry->is_object()) format = JsonRead::GetString(*entry, "fmt");
        }
    }
    // Text that names no known format takes the default without a note; the note below is for a
    // format that is missing.
    if (format) return ParseFormat(*format).value_or(TextureFormat::R8G8B8A8Unorm);
    notes_.push_back("图像句柄 " + Hex(static_cast<uint32_t>(handle)) + " 槽 " + Decimal(slot) +
                     " 无 PC 格式，按 R8G8B8A8Unorm");
    return TextureFormat::R8G8B8A8Unorm;
}

bool Accessor::QueryHostSupportsShaderFloat64() {
    const Json* soft = JsonRead::Member(job_, "softfloat64");
    // Support is assumed unless the member is a JSON true. A value of another type is ignored.
    return !(soft && soft->is_boolean() && soft->get<bool>());
}

int32_t Accessor::QueryHostGatherBiasPrecision() { return JsonRead::GetInt32(job_, "gather_bias").value_or(0); }

bool Accessor::QueryHostReducedPrecision() { return JsonRead::GetBool(job_, "reduced").value_or(false); }

bool Accessor::QueryHasUnalignedStorageBuffer() {
    // Called for its check alone, so an invalid "sbuf_align" fails here as well. The answer then
    // depends on the member being present, whatever its value.
    QueryHostStorageBufferOffsetAlignment();
    return JsonRead::Member(job_, "sbuf_align") != nullptr;
}

int32_t Accessor::QueryHostStorageBufferOffsetAlignment() {
    int32_t alignment = JsonRead::GetInt32(job_, "sbuf_align").value_or(16);
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16. Zero
    // would pass that test, so it is ruled out first.
    if (alignment <= 0 || (alignment & (alignment - 1)) != 0) {
        throw ArgumentException("\"sbuf_align\" must be a positive power of two.", "sbuf_align");
    }
    return alignment;
}

int32_t Accessor::QueryHostSubgroupSize() {
    int32_t size = JsonRead::GetInt32(job_, "subgroup").value_or(32);
    // Leaves 8, 16, 32, 64 and 128 as accepted sizes.
    if (size < 8 || size > 128 || (size & (size - 1)) != 0) {
        std::string message = "The subgroup size " + Decimal(size) + " is not a power of two from 8 to 128.";
        throw ArgumentOutOfRangeException(message, "subgroup");
    }
    return size;
}

// Hands out count consecutive binding numbers and returns the first: with 5 as the next free
// number, a count of 3 returns 5 and moves on to 8. Nothing gives numbers back.
int32_t Accessor::Reserve(int32_t count) {
    if (count < 1) throw ArgumentOutOfRangeException::ForParam("count");
    // Compares by subtracting from the maximum, as adding first could itself overflow. The count
    // is at least 1 by now, so the subtraction stays in range.
    if (nextBinding_ > std::numeric_limits<int32_t>::max() - count) {
        throw OverflowException("The job's binding numbers ran out.");
    }
    int32_t binding = nextBinding_;
    nextBinding_ += count;
    return binding;
}

} // namespace QeltXlate
