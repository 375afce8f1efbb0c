/*
 * Stands in for the GPU side of the shader translator, serving code, constants and texture facts
 * from memory. Tests load bytes through the setters, and the translator's reads and queries are
 * then answered from them or from defaults. Queries, missed constant reads and binding
 * reservations are recorded for tests to inspect.
 */
#include "Support/TestAccessor.h"

#include "Common/BitUtils.h"
#include "Common/Exceptions.h"

namespace Ferrow::Tests {

using namespace Graphics::Shader;

// The qualified call takes the state from IGpuAccessor's own version, not from an override.
TestAccessor::TestAccessor() : GraphicsState(IGpuAccessor::QueryGraphicsState()) {}

TestAccessor::TestAccessor(std::span<const uint64_t> codeWords) : TestAccessor() { SetCode(codeWords); }

void TestAccessor::SetCode(std::span<const uint64_t> codeWords) {
    std::vector<uint8_t> bytes;
    bytes.reserve(codeWords.size() * 8);
    for (uint64_t word : codeWords) {
        // Lowest byte first, matching the little-endian read in GetCode.
        for (int i = 0; i < 8; i++) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    SetCodeBytes(std::move(bytes));
}

void TestAccessor::SetCodeBytes(std::vector<uint8_t> bytes) {
    code_ = std::move(bytes);
    // The cached words were decoded from the old bytes. Dropping them also invalidates spans that
    // GetCode returned earlier.
    for (auto& words : codeWords_) words.reset();
}

void TestAccessor::SetConstantBuffer1Words(std::span<const uint32_t> words) {
    cb1_.clear();
    for (uint32_t word : words) {
        for (int i = 0; i < 4; i++) cb1_.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
}

bool TestAccessor::Logged(std::string_view text) const {
    for (const std::string& message : Messages) {
        if (message.find(text) != std::string::npos) return true;
    }
    return false;
}

// Like the command line: the rest of the code from the address on, whole words only; an address
// past the end is an error.
std::span<const uint64_t> TestAccessor::GetCode(uint64_t address, int32_t minimumSize) {
    (void)minimumSize;
    if (address > code_.size()) {
        throw Common::ArgumentOutOfRangeException::ForParam("address");
    }
    // Words are cached per remainder modulo 8, so unaligned addresses work: address 12 uses the
    // list starting at byte 4 and takes its entry 1, which is byte 12.
    size_t phase = address % 8;
    std::optional<std::vector<uint64_t>>& words = codeWords_[phase];
    if (!words) {
        words.emplace();
        for (size_t at = phase; at + 8 <= code_.size(); at += 8) {
            words->push_back(Common::BitUtils::ReadUInt64LittleEndian(code_.data() + at));
        }
    }
    size_t first = address / 8;
    // An address at the end, or with fewer than 8 bytes after it, gives an empty span.
    if (first >= words->size()) return {};
    return std::span<const uint64_t>(*words).subspan(first);
}

uint32_t TestAccessor::ConstantBuffer1Read(int32_t offset) {
    // The sign is tested before the cast, since -4 would wrap to 0 once 4 is added and pass. With
    // 16 bytes, 12 is the last readable offset.
    if (offset < 0 || static_cast<size_t>(offset) + 4 > cb1_.size()) {
        ConstantBuffer1MissedOffsets.push_back(offset);
        return 0;
    }
    return Common::BitUtils::ReadUInt32LittleEndian(cb1_.data() + offset);
}

SamplerType TestAccessor::QuerySamplerType(int32_t handle, int32_t cbufSlot) {
    SamplerTypeQueries.push_back({handle, cbufSlot});
    // The answer depends on the handle alone; cbufSlot is just recorded.
    auto it = samplerTypes_.find(handle);
    return it == samplerTypes_.end() ? DefaultSamplerType : it->second;
}

TextureFormat TestAccessor::QueryTextureFormat(int32_t handle, int32_t cbufSlot) {
    TextureFormatQueries.push_back({handle, cbufSlot});
    auto it = formats_.find(handle);
    return it == formats_.end() ? DefaultTextureFormat : it->second;
}

int32_t TestAccessor::Reserve(BindingKind kind, int32_t count) {
    // All kinds draw on one counter: starting from 3, a request for 2 returns 3 and the next
    // returns 5.
    int32_t binding = NextBinding;
    NextBinding += count;
    Reservations.push_back({kind, binding, count});
    return binding;
}

} // namespace Ferrow::Tests
