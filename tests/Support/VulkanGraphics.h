#pragma once
// Draws with a translated vertex and fragment module on the Vulkan device and reads the images
// back, so tests can compare every pixel with a C++ rasteriser. The attachments follow what the
// fragment module declares: an RGBA8 image per colour output location, and a 32-bit float depth
// image (with a less-than depth test) when it writes depth.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Support/VulkanCompute.h"

namespace Ferrow::Tests {

struct VulkanDevice;

struct GraphicsDraw {
    std::vector<uint32_t> VertexModule;
    std::vector<uint32_t> FragmentModule;
    // Interleaved vec4 float attributes at locations 0..AttributeCount-1, one record per vertex.
    uint32_t AttributeCount = 1;
    std::vector<float> Vertices;
    uint32_t VertexCount = 0;
    uint32_t Width = 64;
    uint32_t Height = 64;
    // Uniform and storage buffers of both stages (set 0 unless said).
    std::vector<BufferBinding> Buffers;
};

struct GraphicsImages {
    // Indexed by fragment output location, empty for a location the module does not write; each
    // row by row from the top, 4 bytes a pixel (R, G, B, A).
    std::vector<std::vector<uint8_t>> Colours;
    // Row by row from the top; empty when the module writes no depth.
    std::vector<float> Depth;
};

class VulkanGraphics {
public:
    // Null when there is no usable device; UnavailableReason() then says why.
    static VulkanGraphics* Instance();
    static const std::string& UnavailableReason();

    VulkanGraphics(const VulkanGraphics&) = delete;
    VulkanGraphics& operator=(const VulkanGraphics&) = delete;
    ~VulkanGraphics();

    // Clears the colour images to transparent black and the depth image to 1, draws the triangle
    // list and returns the images. Throws InvalidOperationException when Vulkan fails, and
    // NotSupportedException for a fragment output that is not a float vector.
    GraphicsImages Draw(const GraphicsDraw& draw);

private:
    explicit VulkanGraphics(std::unique_ptr<VulkanDevice> device);

    std::unique_ptr<VulkanDevice> device_;
};

} // namespace Ferrow::Tests
