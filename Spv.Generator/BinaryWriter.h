#pragma once
// Little-endian output of module words, whatever the host's byte order.
#include <cstdint>
#include <vector>

namespace Spv::Generator {

class BinaryWriter {
public:
    explicit BinaryWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    void Write(uint32_t value) { Put(Grow(4), value); }

    // Appends count zero bytes in one step and returns where they start, for the caller to fill
    // with Put: an instruction grows the output once, not once per word.
    uint8_t* Grow(size_t count) {
        size_t at = bytes_.size();
        bytes_.resize(at + count);
        return bytes_.data() + at;
    }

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
