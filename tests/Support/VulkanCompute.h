#pragma once
// Runs compute modules on a Vulkan device, the software one when there is a choice, so tests can
// compare what a module computes with a C++ reference.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <vulkan/vulkan.h>

namespace Ferrow::Tests {

struct VulkanDevice;

enum class DescriptorKind { UniformBuffer, StorageBuffer };

// One buffer of a dispatch: its contents go in before and come back after.
struct BufferBinding {
    uint32_t set = 0;
    uint32_t binding = 0;
    DescriptorKind kind = DescriptorKind::StorageBuffer;
    std::vector<std::byte> bytes;

    template <class T>
    static BufferBinding Of(uint32_t set, uint32_t binding, DescriptorKind kind, const std::vector<T>& values) {
        static_assert(std::is_trivially_copyable_v<T>);
        BufferBinding buffer{set, binding, kind, std::vector<std::byte>(values.size() * sizeof(T))};
        if (!values.empty()) std::memcpy(buffer.bytes.data(), values.data(), buffer.bytes.size());
        return buffer;
    }

    // The contents as values of T; trailing bytes that do not fill a T are dropped.
    template <class T>
    std::vector<T> As() const {
        static_assert(std::is_trivially_copyable_v<T>);
        std::vector<T> values(bytes.size() / sizeof(T));
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }
};

// How a texture is sampled; compare enables depth comparison with the operation given.
struct SamplerState {
    VkFilter filter = VK_FILTER_NEAREST;
    VkSamplerMipmapMode mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    VkSamplerAddressMode addressMode = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    bool compare = false;
    VkCompareOp compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
};

// One texture (with its sampler) or storage image of a dispatch. bytes hold every level, the
// largest first; a level holds its layers (cube faces count as layers) one after the other,
// each tightly packed rows of texels. Storage images come back after the dispatch.
// A texel buffer is width texels in a buffer (height, depth, layers and levels stay 1, viewType
// and sampler are unused): a uniform texel buffer, or a storage texel buffer when storage, which
// comes back too.
struct ImageBinding {
    uint32_t set = 0;
    uint32_t binding = 0;
    bool storage = false;
    bool texelBuffer = false;
    VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
    // R32_SFLOAT/UINT/SINT, R32G32_SFLOAT/UINT/SINT, R32G32B32A32_SFLOAT/UINT/SINT,
    // R16G16B16A16_SFLOAT/UINT/SINT, R8G8B8A8_UNORM/SNORM/UINT/SINT or D32_SFLOAT (images only).
    VkFormat format = VK_FORMAT_R32_SFLOAT;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t layers = 1;
    uint32_t levels = 1;
    SamplerState sampler;
    std::vector<std::byte> bytes;

    // Bytes of one texel of the format; 0 for a format the harness does not know.
    static uint32_t TexelSize(VkFormat format);
    // Bytes the contents must have for the size, layers and levels.
    size_t ByteSize() const;

    template <class T>
    void Fill(const std::vector<T>& values) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes.resize(values.size() * sizeof(T));
        if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    }
    template <class T>
    std::vector<T> As() const {
        static_assert(std::is_trivially_copyable_v<T>);
        std::vector<T> values(bytes.size() / sizeof(T));
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }
};

struct WorkgroupCount {
    uint32_t x = 1;
    uint32_t y = 1;
    uint32_t z = 1;
};

class VulkanCompute {
public:
    // The process-wide device, created on first use and destroyed at exit; null when there is no
    // usable device, and UnavailableReason() then says why (it starts with "no Vulkan device").
    static VulkanCompute* Instance();
    static const std::string& UnavailableReason();

    VulkanCompute(const VulkanCompute&) = delete;
    VulkanCompute& operator=(const VulkanCompute&) = delete;
    ~VulkanCompute();

    // Builds a pipeline for the module's compute entry point, binds every buffer, dispatches, waits
    // and reads every buffer back into its bytes. Sets used by the module may leave gaps. Throws
    // ArgumentException when the buffers or the entry point do not match the module,
    // NotSupportedException for push constants and descriptor arrays, FormatException for words
    // that are no module, and InvalidOperationException, naming the VkResult, when Vulkan fails.
    // Safe from any thread.
    void Run(const std::vector<uint32_t>& spirv, std::span<BufferBinding> buffers, WorkgroupCount groups,
             std::string_view entryPoint = "main");
    // The same with textures, storage images and texel buffers bound as well; storage images and
    // storage texel buffers are read back. A format the device cannot use there is
    // NotSupportedException.
    void Run(const std::vector<uint32_t>& spirv, std::span<BufferBinding> buffers, std::span<ImageBinding> images,
             WorkgroupCount groups, std::string_view entryPoint = "main");

    std::string DeviceName() const;
    // The device and the driver with its version, e.g. "llvmpipe (LLVM 15.0.6, 256 bits), driver
    // llvmpipe, Mesa 25.0.7 (LLVM 15.0.6)": what a report of a miscomputing device names.
    std::string DriverDescription() const;
    VkPhysicalDeviceType DeviceType() const;
    uint32_t SubgroupSize() const;
    VkSubgroupFeatureFlags SubgroupOperations() const;
    VkShaderStageFlags SubgroupStages() const;
    const VkPhysicalDeviceLimits& Limits() const;
    // The core features the device has. All are enabled, robust buffer access too, so a stray
    // index in a module under test cannot write outside its buffers into this process.
    const VkPhysicalDeviceFeatures& Features() const;

    // "VK_ERROR_DEVICE_LOST (-4)": the form every failure message uses.
    static std::string ResultText(VkResult result);

private:
    struct Shared;

    explicit VulkanCompute(std::unique_ptr<VulkanDevice> device);
    static Shared& TheShared();

    std::unique_ptr<VulkanDevice> device_;
    std::mutex queueLock_; // one queue for every caller
};

} // namespace Ferrow::Tests
