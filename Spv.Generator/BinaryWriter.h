#pragma once
// Little-endian output of module words, whatever the host's byte order.
#include <cstdint>
#include <string_view>
#include <vector>

namespace Spv::Generator {

class BinaryWriter {
public:
    explicit BinaryWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    void Write(uint16_t value) {
        const uint8_t half[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        bytes_.insert(bytes_.end(), half, half + 2);
    }
    void Write(uint32_t value) { Put(Grow(4), value); }
    void Write(uint64_t value) {
        Write(static_cast<uint32_t>(value));
        Write(static_cast<uint32_t>(value >> 32));
    }
    void WriteBytes(std::string_view bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    void WriteZeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }

    // Appends count zero bytes in one step and returns where they start, for the caller to fill
    // with Put: an instruction grows the output once, not once per word.
    uint8_t* Grow(size_t count) {
        size_t at = bytes_.size();
        bytes_.resize(at + count);
        return bytes_.data() + at;
    }
    void Reserve(size_t count) { bytes_.reserve(bytes_.size() + count); }

    // Stores one word at the place and returns the place after it.
    static uint8_t* Put(uint8_t* at, uint32_t value) {
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>(value >> 8);
        at[2] = static_cast<uint8_t>(value >> 16);
        at[3] = static_cast<uint8_t>(value >> 24);
        return at + 4;
    }

private:
    std::vector<uint8_t>& bytes_;
};

} // namespace Spv::Generator
