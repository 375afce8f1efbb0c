/*
 * Runs a compute module on one process-wide Vulkan device and brings the results back into the
 * caller's bindings. Run first checks bindings, module and group counts against each other and the
 * device limits, throwing before any dispatch object exists. It then takes the queue lock and
 * drives a VulkanDispatch through building, upload, execution and download, in that order. The
 * device is created once through TheShared, which keeps either a usable instance or the reason
 * there is none.
 */
#include "VulkanCompute.h"

#include <algorithm>
#include <map>
#include <utility>

#include "Common/Exceptions.h"
#include "Support/SpirvResources.h"
#include "Support/VulkanDevice.h"
#include "Support/VulkanDispatch.h"

namespace Ferrow::Tests {

using Common::ArgumentException;
using Common::ArgumentOutOfRangeException;

namespace {

// What is bound at a set and binding, as the module's resources tell it too.
enum class Bound { UniformBuffer, StorageBuffer, Texture, StorageImage, UniformTexelBuffer, StorageTexelBuffer };

// Words for error messages. The switch has no default, so a compiler can warn when a new kind is
// left out; the last return covers values outside the enum.
const char* KindText(Bound kind) {
    switch (kind) {
    case Bound::UniformBuffer: return "uniform buffer";
    case Bound::StorageBuffer: return "storage buffer";
    case Bound::Texture: return "texture";
    case Bound::StorageImage: return "storage image";
    case Bound::UniformTexelBuffer: return "uniform texel buffer";
    case Bound::StorageTexelBuffer: return "storage texel buffer";
    }
    return "descriptor";
}

// Used for the images given and for the resources the module declares, so that both sides are
// classified by the same rule and can be compared directly.
Bound KindOf(bool storage, bool texelBuffer) {
    if (texelBuffer) return storage ? Bound::StorageTexelBuffer : Bound::UniformTexelBuffer;
    return storage ? Bound::StorageImage : Bound::Texture;
}

void CheckTexelBuffer(const ImageBinding& image, const std::string& where, const VulkanDevice& device) {
    const VkPhysicalDeviceLimits& limits = device.properties.limits;
    // The width is the element count and has its own device limit. The other sizes must be 1
    // because ByteSize multiplies by them.
    if (image.width == 0 || image.width > limits.maxTexelBufferElements || image.height != 1 || image.depth != 1 ||
        image.layers != 1 || image.levels != 1) {
        throw ArgumentOutOfRangeException(where + " is a texel buffer of a size the device cannot make.", "images");
    }
    VkFormatProperties properties{};
    // Texel buffers depend on bufferFeatures, which is separate from the features the format has
    // as an image.
    vkGetPhysicalDeviceFormatProperties(device.physicalDevice, image.format, &properties);
    VkFormatFeatureFlags needed =
        image.storage ? VK_FORMAT_FEATURE_STORAGE_TEXEL_BUFFER_BIT : VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT;
    // The depth format is refused whatever the device reports, since the harness offers it for
    // images only.
    if (image.format == VK_FORMAT_D32_SFLOAT || (properties.bufferFeatures & needed) != needed) {
        throw Common::NotSupportedException(where + " is a texel buffer of a format the device cannot use there.");
    }
}

// The order matters: the format and sizes are checked before ByteSize is computed from them at the
// end.
void CheckImage(const ImageBinding& image, const VulkanDevice& device) {
    const VkPhysicalDeviceLimits& limits = device.properties.limits;
    std::string where = "The image at set " + std::to_string(image.set) + " binding " + std::to_string(image.binding);
    // Has to come first. An unknown format has texel size 0, so ByteSize would be 0 and an image
    // with empty bytes would pass the last check.
    if (ImageBinding::TexelSize(image.format) == 0) {
        throw ArgumentException(where + " has a format the harness does not know.", "images");
    }
    // Texel buffers skip the image limits, as their width is bounded by a different one. For
    // images, the cap of 16 levels also keeps the shifts in ByteSize below the 32 bits of the
    // sizes.
    if (image.texelBuffer) {
        CheckTexelBuffer(image, where, device);
    } else if (image.width == 0 || image.height == 0 || image.depth == 0 || image.layers == 0 || image.levels == 0 ||
               image.width > limits.maxImageDimension2D || image.height > limits.maxImageDimension2D ||
               image.depth > limits.maxImageDimension3D || image.layers > limits.maxImageArrayLayers ||
               image.levels > 16) {
        throw ArgumentOutOfRangeException(where + " has a size the device cannot make.", "images");
    }
    // The view type is unused for texel buffers, so a cube type left on one is not an error.
    bool cube = image.viewType == VK_IMAGE_VIEW_TYPE_CUBE || image.viewType == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    // Layers count faces, six to a cube: 12 layers make two cubes, while 8 are rejected.
    if (cube && !image.texelBuffer && (image.layers % 6 != 0 || image.width != image.height)) {
        throw ArgumentException(where + " is a cube without square faces in multiples of six layers.", "images");
    }
    // The size must match exactly. Surplus bytes are refused as well, since they usually mean the
    // levels or layers were counted differently.
    if (image.bytes.size() != image.ByteSize()) {
        throw ArgumentException(where + " must hold " + std::to_string(image.ByteSize()) + " bytes.", "images");
    }
}

std::string Where(uint32_t set, uint32_t binding) {
    return "set " + std::to_string(set) + " binding " + std::to_string(binding);
}

// Without validation layers a mismatch between the module and its buffers is undefined
// behaviour inside the driver (in this very process), so it is caught here instead.
void CheckBuffers(const std::vector<uint32_t>& spirv, std::span<const BufferBinding> buffers,
                  std::span<const ImageBinding> images, std::string_view entryPoint, const VulkanDevice& device) {
    const VkPhysicalDeviceLimits& limits = device.properties.limits;
    // What the caller binds at each set and binding. Images and buffers share the map, so a buffer
    // placed on an image's slot is caught by the second loop.
    std::map<std::pair<uint32_t, uint32_t>, Bound> given;
    for (const ImageBinding& image : images) {
        CheckImage(image, device);
        // The limit is a count and sets are numbered from 0, so with a limit of 8 the highest
        // usable set is 7.
        if (image.set >= limits.maxBoundDescriptorSets) {
            throw ArgumentOutOfRangeException("The device binds at most " +
                                                  std::to_string(limits.maxBoundDescriptorSets) + " descriptor sets; " +
                                                  Where(image.set, image.binding) + " is out of range.",
                                              "images");
        }
        // emplace leaves an existing entry alone and returns false in second, which is how a
        // duplicate shows.
        if (!given.emplace(std::pair{image.set, image.binding}, KindOf(image.storage, image.texelBuffer)).second) {
            throw ArgumentException("Two images are bound at " + Where(image.set, image.binding) + ".", "images");
        }
    }
    for (const BufferBinding& buffer : buffers) {
        if (buffer.set >= limits.maxBoundDescriptorSets) {
            throw ArgumentOutOfRangeException("The device binds at most " +
                                                  std::to_string(limits.maxBoundDescriptorSets) + " descriptor sets; " +
                                                  Where(buffer.set, buffer.binding) + " is out of range.",
                                              "buffers");
        }
        // Vulkan does not allow buffers of size zero, and whole 32-bit words are required here.
        if (buffer.bytes.empty() || buffer.bytes.size() % 4 != 0) {
            throw ArgumentException(
                "The buffer at " + Where(buffer.set, buffer.binding) + " must hold a non-zero multiple of 4 bytes.",
                "buffers");
        }
        // The two buffer kinds have separate limits, and the one for uniform buffers is often much
        // smaller, so the same bytes may be accepted as a storage buffer and refused here.
        if (buffer.kind == DescriptorKind::UniformBuffer && buffer.bytes.size() > limits.maxUniformBufferRange) {
            throw ArgumentOutOfRangeException(
                "The uniform buffer at " + Where(buffer.set, buffer.binding) + " is larger than the device allows.",
                "buffers");
        }
        if (buffer.kind == DescriptorKind::StorageBuffer && buffer.bytes.size() > limits.maxStorageBufferRange) {
            throw ArgumentOutOfRangeException(
                "The storage buffer at " + Where(buffer.set, buffer.binding) + " is larger than the device allows.",
                "buffers");
        }
        Bound kind = buffer.kind == DescriptorKind::UniformBuffer ? Bound::UniformBuffer : Bound::StorageBuffer;
        if (!given.emplace(std::pair{buffer.set, buffer.binding}, kind).second) {
            throw ArgumentException("Two buffers are bound at " + Where(buffer.set, buffer.binding) + ".", "buffers");
        }
    }

    // The module is parsed only after the caller's bindings have passed, so a bad binding is
    // reported before a bad module.
    SpirvResources resources = SpirvResources::Read(spirv);
    if (!resources.HasComputeEntryPoint(entryPoint)) {
        throw ArgumentException("The module has no compute entry point named \"" + std::string(entryPoint) + "\".",
                                "entryPoint");
    }
    // Walks what the module declares, not what was given. A binding the module does not use is
    // therefore accepted, while a missing one is an error.
    for (const SpirvResources::Resource& resource : resources.Resources()) {
        auto found = given.find({resource.set, resource.binding});
        if (found == given.end()) {
            throw ArgumentException(
                "The module uses " + Where(resource.set, resource.binding) + " but no buffer is bound there.",
                "buffers");
        }
        // For images the storage and texel buffer flags together choose among four kinds; for
        // buffers the storage flag alone decides.
        Bound wanted = resource.image ? KindOf(resource.storage, resource.texelBuffer)
                                      : (resource.storage ? Bound::StorageBuffer : Bound::UniformBuffer);
        if (found->second != wanted) {
            throw ArgumentException("The module declares a " + std::string(KindText(wanted)) + " at " +
                                        Where(resource.set, resource.binding) + " but a " + KindText(found->second) +
                                        " is bound there.",
                                    "buffers");
        }
    }
}

// Vulkan accepts a count of zero and then runs nothing. It is refused here, because a test would
// go on to compare buffers the module never touched.
void CheckGroups(WorkgroupCount groups, const VkPhysicalDeviceLimits& limits) {
    // Put in an array so that each count lines up with its entry in the device's per-axis limits.
    uint32_t counts[3] = {groups.x, groups.y, groups.z};
    for (int i = 0; i < 3; ++i) {
        if (counts[i] == 0 || counts[i] > limits.maxComputeWorkGroupCount[i]) {
            throw ArgumentOutOfRangeException(
                "The workgroup count " + std::to_string(counts[i]) + " is zero or above the device's limit.", "groups");
        }
    }
}

} // namespace

// Exactly one member carries the outcome: compute is set when reason is empty, and null when
// reason holds text.
struct VulkanCompute::Shared {
    std::unique_ptr<VulkanCompute> compute;
    std::string reason;
};

VulkanCompute::VulkanCompute(std::unique_ptr<VulkanDevice> device) : device_(std::move(device)) {}

// Defined here, where VulkanDevice is complete. The header only declares that type, and the
// unique_ptr needs the full one to destroy it.
VulkanCompute::~VulkanCompute() = default;

// Initialising the static is thread-safe in C++, so concurrent first callers wait for one
// creation. A failure is kept as well: later calls return the same reason and do not try again.
VulkanCompute::Shared& VulkanCompute::TheShared() {
    // Created on first use; destroyed at exit after every test has run.
    static Shared shared = [] {
        Shared created;
        auto device = std::make_unique<VulkanDevice>();
        // An empty string means success.
        created.reason = device->Create();
        // Uses new because the constructor is private, which std::make_unique could not call. If
        // creation failed, the device is destroyed when the lambda returns.
        if (created.reason.empty()) created.compute.reset(new VulkanCompute(std::move(device)));
        return created;
    }();
    // The comma expression makes the call part of a static's initialisation, so it happens once,
    // after the device has been attempted and whether or not that succeeded.
    [[maybe_unused]] static const bool leakCheckSkipped = (SkipLeakCheckOnceTheDriverRuns(), true);
    return shared;
}

// The pointer is not owned by the caller and must not be deleted.
VulkanCompute* VulkanCompute::Instance() { return TheShared().compute.get(); }

const std::string& VulkanCompute::UnavailableReason() { return TheShared().reason; }

std::string VulkanCompute::DeviceName() const { return device_->properties.deviceName; }

std::string VulkanCompute::DriverDescription() const {
    std::string text = device_->properties.deviceName;
    const VkPhysicalDeviceDriverProperties& driver = device_->driver;
    // An empty driver name means the driver properties were not filled in, so the text falls back
    // to the packed number.
    if (driver.driverName[0] != '\0') return text + ", driver " + driver.driverName + ", " + driver.driverInfo;
    // Before Vulkan 1.2 only the number is known; Mesa packs it like an API version.
    uint32_t version = device_->properties.driverVersion;
    // The macros unpack major, minor and patch from the bits: 104857607 is 25 shifted left by 22,
    // plus 7, and reads as 25.0.7.
    return text + ", driver version " + std::to_string(VK_API_VERSION_MAJOR(version)) + "." +
           std::to_string(VK_API_VERSION_MINOR(version)) + "." + std::to_string(VK_API_VERSION_PATCH(version));
}

VkPhysicalDeviceType VulkanCompute::DeviceType() const { return device_->properties.deviceType; }

uint32_t VulkanCompute::SubgroupSize() const { return device_->subgroup.subgroupSize; }

VkSubgroupFeatureFlags VulkanCompute::SubgroupOperations() const { return device_->subgroup.supportedOperations; }

VkShaderStageFlags VulkanCompute::SubgroupStages() const { return device_->subgroup.supportedStages; }

// This reference and the one from Features point into the device, so they last as long as this
// object.
const VkPhysicalDeviceLimits& VulkanCompute::Limits() const { return device_->properties.limits; }

const VkPhysicalDeviceFeatures& VulkanCompute::Features() const { return device_->features.features; }

void VulkanCompute::Run(const std::vector<uint32_t>& spirv, std::span<BufferBinding> buffers, WorkgroupCount groups,
                        std::string_view entryPoint) {
    // The empty braces become an empty image span, so both overloads share one path and the same
    // checks.
    Run(spirv, buffers, {}, groups, entryPoint);
}

void VulkanCompute::Run(const std::vector<uint32_t>& spirv, std::span<BufferBinding> buffers,
                        std::span<ImageBinding> images, WorkgroupCount groups, std::string_view entryPoint) {
    // Both checks run before the lock is taken. They only read, so several threads can check at
    // once, and a rejected call never holds up the queue.
    CheckBuffers(spirv, buffers, images, entryPoint, *device_);
    CheckGroups(groups, device_->properties.limits);
    // Held until the results have been read back, so dispatches from different threads run one
    // after another.
    std::lock_guard lock(queueLock_);
    // Declared after the lock and so destroyed before it is released, also when a step throws:
    // Vulkan objects are torn down while the queue is still reserved.
    VulkanDispatch dispatch(*device_);
    dispatch.BuildPipeline(spirv, buffers, images, entryPoint);
    dispatch.Upload(buffers);
    dispatch.UploadImages(images);
    dispatch.Execute(groups);
    // Writes into the caller's own bindings, replacing the input bytes. A test that needs the
    // input afterwards must keep a copy.
    dispatch.Download(buffers);
    dispatch.DownloadImages(images);
}

// Components times bytes per component: four 16-bit components give 8. A format added here also
// passes the first check in CheckImage.
uint32_t ImageBinding::TexelSize(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R32_SFLOAT:
    case VK_FORMAT_R32_UINT:
    case VK_FORMAT_R32_SINT:
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SNORM:
    case VK_FORMAT_R8G8B8A8_UINT:
    case VK_FORMAT_R8G8B8A8_SINT:
    case VK_FORMAT_D32_SFLOAT: return 4;
    case VK_FORMAT_R32G32_SFLOAT:
    case VK_FORMAT_R32G32_UINT:
    case VK_FORMAT_R32G32_SINT:
    case VK_FORMAT_R16G16B16A16_SFLOAT:
    case VK_FORMAT_R16G16B16A16_UINT:
    case VK_FORMAT_R16G16B16A16_SINT: return 8;
    case VK_FORMAT_R32G32B32A32_SFLOAT:
    case VK_FORMAT_R32G32B32A32_UINT:
    case VK_FORMAT_R32G32B32A32_SINT: return 16;
    default: return 0;
    }
}

// Each level halves width, height and depth but never goes below 1, while the layer count stays
// the same. A 4 by 2 image with 3 levels has 8 + 2 + 1 = 11 texels, so 44 bytes at 4 bytes each,
// and 264 with six layers.
size_t ImageBinding::ByteSize() const {
    size_t total = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        // Held as size_t so that the product below is computed in that type and not in 32 bits.
        size_t w = std::max(width >> level, 1u);
        size_t h = std::max(height >> level, 1u);
        size_t d = std::max(depth >> level, 1u);
        total += w * h * d * layers * TexelSize(format);
    }
    return total;
}

std::string VulkanCompute::ResultText(VkResult result) {
    const char* name = nullptr;
    switch (result) {
// Turns the constant into both the case label and its own text. Vulkan has aliases with equal
// values, and listing two names for one value would be a duplicate case.
#define FERROW_VK_RESULT(r) \
    case r: name = #r; break;
        FERROW_VK_RESULT(VK_SUCCESS)
        FERROW_VK_RESULT(VK_NOT_READY)
        FERROW_VK_RESULT(VK_TIMEOUT)
        FERROW_VK_RESULT(VK_EVENT_SET)
        FERROW_VK_RESULT(VK_EVENT_RESET)
        FERROW_VK_RESULT(VK_INCOMPLETE)
        FERROW_VK_RESULT(VK_ERROR_OUT_OF_HOST_MEMORY)
        FERROW_VK_RESULT(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        FERROW_VK_RESULT(VK_ERROR_INITIALIZATION_FAILED)
        FERROW_VK_RESULT(VK_ERROR_DEVICE_LOST)
        FERROW_VK_RESULT(VK_ERROR_MEMORY_MAP_FAILED)
        FERROW_VK_RESULT(VK_ERROR_LAYER_NOT_PRESENT)
        FERROW_VK_RESULT(VK_ERROR_EXTENSION_NOT_PRESENT)
        FERROW_VK_RESULT(VK_ERROR_FEATURE_NOT_PRESENT)
        FERROW_VK_RESULT(VK_ERROR_INCOMPATIBLE_DRIVER)
        FERROW_VK_RESULT(VK_ERROR_TOO_MANY_OBJECTS)
        FERROW_VK_RESULT(VK_ERROR_FORMAT_NOT_SUPPORTED)
        FERROW_VK_RESULT(VK_ERROR_FRAGMENTED_POOL)
        FERROW_VK_RESULT(VK_ERROR_UNKNOWN)
        FERROW_VK_RESULT(VK_ERROR_OUT_OF_POOL_MEMORY)
        FERROW_VK_RESULT(VK_ERROR_INVALID_EXTERNAL_HANDLE)
        FERROW_VK_RESULT(VK_ERROR_FRAGMENTATION)
        FERROW_VK_RESULT(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
        FERROW_VK_RESULT(VK_PIPELINE_COMPILE_REQUIRED)
        FERROW_VK_RESULT(VK_ERROR_INVALID_SHADER_NV)
#undef FERROW_VK_RESULT
    default: break;
    }
    // A result not listed above still shows its number, in the form VkResult (n), so the code is
    // never lost from a failure message.
    std::string text = name != nullptr ? name : "VkResult";
    return text + " (" + std::to_string(static_cast<int>(result)) + ")";
}

} // namespace Ferrow::Tests
