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
    // Modules are nearly all whole words: one append each, not one per byte.
    void Write(uint32_t value) {
        const uint8_t word[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                 static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        bytes_.insert(bytes_.end(), word, word + 4);
    }
    void Write(uint64_t value) {
        Write(static_cast<uint32_t>(value));
        Write(static_cast<uint32_t>(value >> 32));
    }
    void WriteBytes(std::string_view bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    void WriteZeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }

private:
    std::vector<uint8_t>& bytes_;
};

} // namespace Spv::Generator
