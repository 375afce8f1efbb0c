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
        bytes_.push_back(static_cast<uint8_t>(value));
        bytes_.push_back(static_cast<uint8_t>(value >> 8));
    }
    void Write(uint32_t value) {
        Write(static_cast<uint16_t>(value));
        Write(static_cast<uint16_t>(value >> 16));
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
