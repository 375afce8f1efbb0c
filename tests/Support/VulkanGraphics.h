#pragma once
// Draws with a translated vertex and fragment module on the Vulkan device into one RGBA8 colour
// attachment and reads the image back, so tests can compare every pixel with a C++ rasteriser.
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

class VulkanGraphics {
public:
    // Null when there is no usable device; UnavailableReason() then says why.
    static VulkanGraphics* Instance();
    static const std::string& UnavailableReason();

    VulkanGraphics(const VulkanGraphics&) = delete;
    VulkanGraphics& operator=(const VulkanGraphics&) = delete;
    ~VulkanGraphics();

    // Clears the image to transparent black, draws the triangle list and returns the pixels, row by
    // row from the top, 4 bytes each (R, G, B, A). Throws InvalidOperationException when Vulkan fails.
    std::vector<uint8_t> Draw(const GraphicsDraw& draw);

private:
    explicit VulkanGraphics(std::unique_ptr<VulkanDevice> device);

    std::unique_ptr<VulkanDevice> device_;
};

}  // namespace Ferrow::Tests
