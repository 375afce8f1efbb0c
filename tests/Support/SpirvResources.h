#pragma once
// What a SPIR-V module expects to be bound: its compute entry points and the buffer variables its
// code uses (a declared variable no function touches needs no descriptor).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ferrow::Tests {

class SpirvResources {
public:
    struct Resource {
        uint32_t set = 0;
        uint32_t binding = 0;
        bool storage = false; // a storage buffer or image, else a uniform buffer or sampled image
        bool image = false;   // a single image with its sampler (sampled) or a storage image
        // An image of buffer dimension: a uniform texel buffer (sampled), or a storage texel buffer.
        bool texelBuffer = false;
    };

    // Throws FormatException when the words are not a well-formed module, and NotSupportedException
    // for push constants and for descriptors other than single buffers, single textures with
    // their sampler, single storage images and single texel buffers.
    static SpirvResources Read(const std::vector<uint32_t>& words);

    bool HasComputeEntryPoint(std::string_view name) const;
    const std::vector<Resource>& Resources() const { return resources_; }

private:
    std::vector<std::string> computeEntryPoints_;
    std::vector<Resource> resources_;
};

} // namespace Ferrow::Tests
