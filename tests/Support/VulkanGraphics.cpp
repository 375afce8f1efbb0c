/*
 * Renders one triangle list offscreen through Vulkan and hands the resulting pixels back as plain
 * arrays. A single device is created on first use and shared for the life of the process; Instance
 * returns null when that failed, and UnavailableReason then says why. Draw reads the fragment
 * module's outputs to decide which images to attach, builds the pass, pipeline and buffers,
 * records one command buffer, waits for it on a fence and copies the images out through
 * host-visible buffers. What a draw creates is registered with an Objects list and goes when Draw
 * returns or throws. Draw takes no lock around the shared queue, so two draws must not overlap.
 */
#include "VulkanGraphics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include <spirv/unified1/spirv.hpp>

#include "Common/Exceptions.h"
#include "Support/SpirvInterface.h"
#include "Support/VulkanDevice.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace Ferrow::Tests {

using Common::NotSupportedException;

namespace {

// Both formats must stay at 4 bytes a pixel: Draw sizes its readback buffers from that. A
// normalised format also takes only float shader outputs, which is why Draw rejects integer ones.
constexpr VkFormat ColourFormat = VK_FORMAT_R8G8B8A8_UNORM;
// CreateAttachment compares against this constant to tell a depth image from a colour one, and
// Draw copies the texels out directly as floats.
constexpr VkFormat DepthFormat = VK_FORMAT_D32_SFLOAT;
// Lavapipe compiles the shaders at the first draw, slowly on a loaded machine under sanitizers.
constexpr uint64_t DrawTimeLimitNs = UINT64_C(600000000000);

// Every object a draw makes, destroyed in reverse order whatever happens.
class Objects {
public:
    // The device has to outlive this object, because the registered callbacks use it in the
    // destructor.
    explicit Objects(VkDevice device) : device_(device) {}
    // A copy would hold the same callbacks and destroy the same handles a second time.
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;
    ~Objects() {
        // Later objects may depend on earlier ones (a framebuffer on its render pass, a view on
        // its image), so the newest goes first.
        for (auto it = destroyers_.rbegin(); it != destroyers_.rend(); ++it) (*it)();
    }
    // Call this straight after each successful creation, so that a throw from the next step still
    // releases the object. The callback runs after the caller's locals may be gone, so it must
    // capture handles by value.
    void Add(std::function<void()> destroy) { destroyers_.push_back(std::move(destroy)); }
    VkDevice Device() const { return device_; }

private:
    VkDevice device_;
    std::vector<std::function<void()>> destroyers_;
};

// Plain handles without ownership: copying or dropping one frees nothing, since the Objects list
// passed to CreateHostBuffer holds the cleanup.
struct HostBuffer {
    VkBuffer Buffer = VK_NULL_HANDLE;
    VkDeviceMemory Memory = VK_NULL_HANDLE;
};

// Creates a buffer in host-visible memory, zeroes it, then copies in size bytes of contents. With
// null contents or a size of 0 the buffer stays zeroed, which is how Draw makes its readback
// buffers.
HostBuffer CreateHostBuffer(const VulkanDevice& device, Objects& objects, VkBufferUsageFlags usage, size_t size,
                            const void* contents) {
    HostBuffer result;
    auto info = VkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    // Vulkan forbids buffers of size 0, so an empty binding or vertex list still gets 16 zero
    // bytes. A size of 6 also becomes 16, while 100 stays 100.
    info.size = std::max<size_t>(size, 16);
    info.usage = usage;
    VkCheck(vkCreateBuffer(device.device, &info, nullptr, &result.Buffer), "vkCreateBuffer");
    // The cleanup lambda captures this local by value; result itself is returned to the caller and
    // its members are not captured.
    VkBuffer buffer = result.Buffer;
    objects.Add([d = device.device, buffer] { vkDestroyBuffer(d, buffer, nullptr); });
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device.device, result.Buffer, &requirements);
    auto alloc = VkInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    // The driver may ask for more than info.size because of alignment, so the allocation follows
    // the requirements and not the requested size.
    alloc.allocationSize = requirements.size;
    alloc.memoryTypeIndex = device.HostVisibleMemoryType(requirements.memoryTypeBits);
    VkCheck(vkAllocateMemory(device.device, &alloc, nullptr, &result.Memory), "vkAllocateMemory");
    VkDeviceMemory memory = result.Memory;
    objects.Add([d = device.device, memory] { vkFreeMemory(d, memory, nullptr); });
    VkCheck(vkBindBufferMemory(device.device, result.Buffer, result.Memory, 0), "vkBindBufferMemory");
    void* mapped = nullptr;
    VkCheck(vkMapMemory(device.device, result.Memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
    // Clears the whole allocation, including padding past size, so a shader reading beyond the
    // given contents but inside the buffer sees zeros.
    std::memset(mapped, 0, requirements.size);
    if (contents != nullptr && size != 0) std::memcpy(mapped, contents, size);
    // The memory type may not be coherent, in which case the writes need an explicit flush to
    // reach the device. VK_WHOLE_SIZE avoids having to round the range to the device's atom size.
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, result.Memory, 0, VK_WHOLE_SIZE};
    VkCheck(vkFlushMappedMemoryRanges(device.device, 1, &range), "vkFlushMappedMemoryRanges");
    vkUnmapMemory(device.device, result.Memory);
    return result;
}

// An image with the format and aspect that its later uses need: the view and the copy to a buffer
// must both name the same aspect. The handles are not owned here.
struct Attachment {
    VkFormat Format = VK_FORMAT_UNDEFINED;
    VkImageAspectFlags Aspect = 0;
    VkImage Image = VK_NULL_HANDLE;
    VkImageView View = VK_NULL_HANDLE;
};

// An image in optimal tiling that the render pass draws into and a copy then reads.
Attachment CreateAttachment(const VulkanDevice& dev, Objects& objects, VkFormat format, uint32_t width,
                            uint32_t height) {
    VkDevice device = dev.device;
    // The format alone selects the depth or the colour variant of the aspect and usage flags
    // below.
    bool depth = format == DepthFormat;
    Attachment result{format,
                      static_cast<VkImageAspectFlags>(depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT)};
    auto imageInfo = VkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = format;
    imageInfo.extent = {width, height, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    // The transfer source bit is what permits vkCmdCopyImageToBuffer after the pass; without it
    // the image could only be drawn into.
    imageInfo.usage = (depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) |
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    VkImage image = VK_NULL_HANDLE;
    VkCheck(vkCreateImage(device, &imageInfo, nullptr, &image), "vkCreateImage");
    objects.Add([device, image] { vkDestroyImage(device, image, nullptr); });
    result.Image = image;
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device, image, &requirements);
    // Takes the lowest memory type the image allows. For example, memoryTypeBits of 0b0110 gives
    // type 1. It need not be host-visible, because the pixels are read through a buffer and the
    // image is not mapped. Vulkan promises at least one set bit.
    uint32_t memoryType = UINT32_MAX;
    for (uint32_t i = 0; i < dev.memory.memoryTypeCount; i++) {
        if ((requirements.memoryTypeBits & (1u << i)) != 0) {
            memoryType = i;
            break;
        }
    }
    auto alloc = VkInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    alloc.allocationSize = requirements.size;
    alloc.memoryTypeIndex = memoryType;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkCheck(vkAllocateMemory(device, &alloc, nullptr, &memory), "vkAllocateMemory");
    objects.Add([device, memory] { vkFreeMemory(device, memory, nullptr); });
    VkCheck(vkBindImageMemory(device, image, memory, 0), "vkBindImageMemory");

    auto viewInfo = VkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    viewInfo.image = image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = format;
    // Base mip 0 with one level, and base layer 0 with one layer: the whole image, as it was
    // created with just those.
    viewInfo.subresourceRange = {result.Aspect, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    VkCheck(vkCreateImageView(device, &viewInfo, nullptr, &view), "vkCreateImageView");
    objects.Add([device, view] { vkDestroyImageView(device, view, nullptr); });
    result.View = view;
    return result;
}

// Copies the first size bytes of the buffer's memory out. The device must have finished writing
// before this is called; Draw calls it after the fence has signalled. size must not exceed the
// allocation.
std::vector<uint8_t> ReadBack(VkDevice device, const HostBuffer& buffer, size_t size) {
    std::vector<uint8_t> bytes(size);
    void* mapped = nullptr;
    VkCheck(vkMapMemory(device, buffer.Memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, buffer.Memory, 0, VK_WHOLE_SIZE};
    // For memory that is not coherent, this discards stale host cache contents so that the memcpy
    // sees what the device wrote. It has to come after mapping and before reading.
    VkCheck(vkInvalidateMappedMemoryRanges(device, 1, &range), "vkInvalidateMappedMemoryRanges");
    std::memcpy(bytes.data(), mapped, size);
    vkUnmapMemory(device, buffer.Memory);
    return bytes;
}

// Wraps SPIR-V words in a shader module that lives as long as objects does, which covers the
// pipeline creation that needs it.
VkShaderModule CreateModule(Objects& objects, const std::vector<uint32_t>& words) {
    auto info = VkInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // Vulkan wants the size in bytes, not words: 300 words give 1200.
    info.codeSize = words.size() * sizeof(uint32_t);
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    VkCheck(vkCreateShaderModule(objects.Device(), &info, nullptr, &module), "vkCreateShaderModule");
    objects.Add([d = objects.Device(), module] { vkDestroyShaderModule(d, module, nullptr); });
    return module;
}

// The outcome of the one attempt to create a device. After the call_once in Instance completes,
// either instance is set and reason is empty, or instance is null and reason holds the text from
// Create.
struct Shared {
    std::once_flag once;
    std::unique_ptr<VulkanGraphics> instance;
    std::string reason;
};

// Never destroyed: lavapipe keeps state of its first draws in its own globals, which stay
// reachable only while the driver stays loaded, and destroying the instance unloads it.
Shared& TheShared() {
    static Shared* shared = new Shared;
    return *shared;
}

} // namespace

VulkanGraphics::VulkanGraphics(std::unique_ptr<VulkanDevice> device) : device_(std::move(device)) {}

VulkanGraphics::~VulkanGraphics() = default;

// Returns the shared renderer, or null if no device could be created. The pointer is owned by the
// shared state, so callers must not delete it. Threads arriving during the first call wait for it
// to finish, and a recorded failure is not retried.
VulkanGraphics* VulkanGraphics::Instance() {
    Shared& shared = TheShared();
    std::call_once(shared.once, [&shared] {
        auto device = std::make_unique<VulkanDevice>();
        shared.reason = device->Create();
        // An empty reason means success. On failure the local device is destroyed when the lambda
        // ends and instance stays null.
        if (shared.reason.empty()) shared.instance.reset(new VulkanGraphics(std::move(device)));
        SkipLeakCheckOnceTheDriverRuns();
    });
    return shared.instance.get();
}

const std::string& VulkanGraphics::UnavailableReason() {
    // Makes sure creation has been attempted, as reason is empty before that and would read as
    // success.
    Instance();
    return TheShared().reason;
}

// Renders draw.VertexCount vertices as triangles into images of Width by Height. Colours is
// indexed by fragment output location, and Depth is filled only when the fragment module writes
// FragDepth. Throws NotSupportedException for outputs it cannot attach, before the pass or
// pipeline is built.
GraphicsImages VulkanGraphics::Draw(const GraphicsDraw& draw) {
    VulkanDevice& dev = *device_;
    VkDevice device = dev.device;
    Objects objects(device);

    // What the fragment module writes decides the attachments.
    SpirvInterface fragment = SpirvInterface::Read(draw.FragmentModule);
    // The code below relies on ascending locations: it takes the last entry as the highest when
    // sizing colourRefs.
    std::vector<SpirvInterface::Variable> outputs = fragment.Located(true);
    bool hasDepth = fragment.HasBuiltIn(true, spv::BuiltInFragDepth);
    // Slots run from 0 to the highest location, gaps included. Outputs at locations 0 and 2 give 3
    // slots; no outputs give 0, for a draw that may write depth alone.
    uint32_t colourSlots = outputs.empty() ? 0 : *outputs.back().location + 1;
    if (colourSlots > dev.properties.limits.maxColorAttachments) {
        throw NotSupportedException("Fragment output location " + std::to_string(colourSlots - 1) +
                                    " is past the device's colour attachments.");
    }
    std::vector<Attachment> attachments;
    // Starts with each slot unused, so gaps between locations stay valid in the subpass without an
    // image behind them. For locations 0 and 2 the attachment indices end up as 0, unused, 1.
    std::vector<VkAttachmentReference> colourRefs(colourSlots, {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED});
    // Maps an attachment index back to its output location, for placing the results at the end.
    // Locations 0 and 2 give {0, 2}.
    std::vector<uint32_t> attachmentLocation;
    for (const SpirvInterface::Variable& output : outputs) {
        if (output.scalar != SpirvInterface::Scalar::Float) {
            throw NotSupportedException("Fragment output location " + std::to_string(*output.location) +
                                        " is not a float vector.");
        }
        // Several variables can share one location by using different components; they write to
        // the same image, so the first creates it and the rest are skipped.
        if (colourRefs[*output.location].attachment != VK_ATTACHMENT_UNUSED) continue;
        colourRefs[*output.location] = {static_cast<uint32_t>(attachments.size()),
                                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        attachmentLocation.push_back(*output.location);
        attachments.push_back(CreateAttachment(dev, objects, ColourFormat, draw.Width, draw.Height));
    }
    // Attachments below this index are colour; depth, if present, is appended last. The reference
    // below, the clear values and the final readback loop all depend on that order.
    size_t colourCount = attachments.size();
    VkAttachmentReference depthRef{static_cast<uint32_t>(colourCount),
                                   VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    if (hasDepth) attachments.push_back(CreateAttachment(dev, objects, DepthFormat, draw.Width, draw.Height));

    std::vector<VkAttachmentDescription> descriptions;
    std::vector<VkImageView> views;
    for (const Attachment& image : attachments) {
        VkAttachmentDescription description{};
        description.format = image.Format;
        description.samples = VK_SAMPLE_COUNT_1_BIT;
        // Each image is cleared at the start of the pass, so pixels no triangle covers read back
        // as the clear value and not as leftover memory.
        description.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        description.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        description.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // Undefined tells Vulkan the old contents may be dropped, which suits a new image that is
        // cleared anyway.
        description.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        // The pass itself moves the image to the layout that vkCmdCopyImageToBuffer names below,
        // so no separate layout barrier is recorded.
        description.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        descriptions.push_back(description);
        views.push_back(image.View);
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    // Counts slots and not images, so a shader's location number indexes colourRefs directly,
    // unused entries included.
    subpass.colorAttachmentCount = colourSlots;
    subpass.pColorAttachments = colourRefs.data();
    subpass.pDepthStencilAttachment = hasDepth ? &depthRef : nullptr;
    // Makes the copies after the pass wait for the colour and depth writes. Depth is covered by
    // the late fragment test stage, where storing the attachment also takes place. Without it the
    // copy could read unfinished images.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = 0;
    dependency.dstSubpass = VK_SUBPASS_EXTERNAL;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependency.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    auto passInfo = VkInfo<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    passInfo.attachmentCount = static_cast<uint32_t>(descriptions.size());
    passInfo.pAttachments = descriptions.data();
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    passInfo.dependencyCount = 1;
    passInfo.pDependencies = &dependency;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkCheck(vkCreateRenderPass(device, &passInfo, nullptr, &renderPass), "vkCreateRenderPass");
    objects.Add([device, renderPass] { vkDestroyRenderPass(device, renderPass, nullptr); });

    auto framebufferInfo = VkInfo<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = static_cast<uint32_t>(views.size());
    // The views are in the same order as the descriptions, which the attachment indices in
    // colourRefs and depthRef require.
    framebufferInfo.pAttachments = views.data();
    framebufferInfo.width = draw.Width;
    framebufferInfo.height = draw.Height;
    framebufferInfo.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkCheck(vkCreateFramebuffer(device, &framebufferInfo, nullptr, &framebuffer), "vkCreateFramebuffer");
    objects.Add([device, framebuffer] { vkDestroyFramebuffer(device, framebuffer, nullptr); });

    // One set layout for both stages' buffers.
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    uint32_t uniforms = 0;
    uint32_t storages = 0;
    // All buffers go into one layout, bound as set 0, and are visible to both stages, so a binding
    // number means the same buffer in the vertex and the fragment module. Binding numbers must
    // therefore be distinct within draw.Buffers.
    for (const BufferBinding& buffer : draw.Buffers) {
        bool uniform = buffer.kind == DescriptorKind::UniformBuffer;
        bindings.push_back({buffer.binding,
                            uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                            VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
        // The conditional yields the counter itself, so this increments whichever of the two
        // applies. The totals size the descriptor pool.
        ++(uniform ? uniforms : storages);
    }
    auto setLayoutInfo = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    setLayoutInfo.bindingCount = static_cast<uint32_t>(bindings.size());
    setLayoutInfo.pBindings = bindings.data();
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkCheck(vkCreateDescriptorSetLayout(device, &setLayoutInfo, nullptr, &setLayout), "vkCreateDescriptorSetLayout");
    objects.Add([device, setLayout] { vkDestroyDescriptorSetLayout(device, setLayout, nullptr); });

    // A pool size of 0 descriptors is not allowed, hence at least 1 of each type. Three uniform
    // buffers and no storage buffers give 3 and 1.
    VkDescriptorPoolSize poolSizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, std::max(uniforms, 1u)},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, std::max(storages, 1u)}};
    auto poolInfo = VkInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = poolSizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkCheck(vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool), "vkCreateDescriptorPool");
    objects.Add([device, pool] { vkDestroyDescriptorPool(device, pool, nullptr); });
    // The set is not registered for cleanup because destroying the pool frees it.
    auto setAlloc = VkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    setAlloc.descriptorPool = pool;
    setAlloc.descriptorSetCount = 1;
    setAlloc.pSetLayouts = &setLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkCheck(vkAllocateDescriptorSets(device, &setAlloc, &set), "vkAllocateDescriptorSets");
    for (const BufferBinding& buffer : draw.Buffers) {
        bool uniform = buffer.kind == DescriptorKind::UniformBuffer;
        HostBuffer host = CreateHostBuffer(
            dev, objects, uniform ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT : VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
            buffer.bytes.size(), buffer.bytes.data());
        // VK_WHOLE_SIZE exposes the padded buffer, so an empty binding still has 16 readable
        // bytes.
        VkDescriptorBufferInfo descriptor{host.Buffer, 0, VK_WHOLE_SIZE};
        auto write = VkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = set;
        write.dstBinding = buffer.binding;
        write.descriptorCount = 1;
        write.descriptorType = uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        write.pBufferInfo = &descriptor;
        // The structures are read during the call, so the locals may go out of scope afterwards.
        // The updates must precede the recording below, since changing a set after it is bound
        // would invalidate the command buffer.
        vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    }

    auto layoutInfo = VkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkCheck(vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout), "vkCreatePipelineLayout");
    objects.Add([device, pipelineLayout] { vkDestroyPipelineLayout(device, pipelineLayout, nullptr); });

    VkPipelineShaderStageCreateInfo stages[2];
    stages[0] = VkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = CreateModule(objects, draw.VertexModule);
    stages[0].pName = "main";
    // Carries over the structure type and the entry point name; the stage and module are then
    // replaced. Both modules must therefore have an entry point called main.
    stages[1] = stages[0];
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = CreateModule(objects, draw.FragmentModule);

    // Vertices are interleaved, with four floats (16 bytes) per attribute. Three attributes give a
    // stride of 48, with offsets 0, 16 and 32. draw.Vertices needs VertexCount * AttributeCount *
    // 4 floats.
    VkVertexInputBindingDescription vertexBinding{0, 16 * draw.AttributeCount, VK_VERTEX_INPUT_RATE_VERTEX};
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (uint32_t location = 0; location < draw.AttributeCount; location++) {
        // The vertex shader's input location equals the attribute's position within the vertex,
        // and each attribute reads from binding 0.
        attributes.push_back({location, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16 * location});
    }
    auto vertexInput =
        VkInfo<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vertexInput.vertexBindingDescriptionCount = 1;
    vertexInput.pVertexBindingDescriptions = &vertexBinding;
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();
    auto assembly =
        VkInfo<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // With a positive height, clip-space y of -1 maps to the top, so the first row of the returned
    // pixels is y = -1. Depth passes through as 0 to 1.
    VkViewport viewport{0, 0, static_cast<float>(draw.Width), static_cast<float>(draw.Height), 0, 1};
    VkRect2D scissor{{0, 0}, {draw.Width, draw.Height}};
    auto viewportState =
        VkInfo<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    viewportState.viewportCount = 1;
    viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;
    auto raster =
        VkInfo<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // Triangles of either winding are drawn, so frontFace affects only what the shader sees as
    // front-facing.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1;
    auto multisample =
        VkInfo<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Blending stays off, so a later triangle replaces the colour and does not mix with it. The
    // write mask must be set explicitly, as a zeroed one would write no channel.
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    // The blend state needs one entry per subpass colour slot, unused ones included, so this is
    // sized by colourSlots and not by the image count.
    std::vector<VkPipelineColorBlendAttachmentState> blends(colourSlots, blend);
    auto blendState =
        VkInfo<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blendState.attachmentCount = colourSlots;
    blendState.pAttachments = blends.data();
    auto depthState =
        VkInfo<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    depthState.depthTestEnable = VK_TRUE;
    depthState.depthWriteEnable = VK_TRUE;
    // Used together with the 1.0 depth clear: a fragment passes only when it is nearer than what
    // is stored. A written depth of exactly 1.0 fails the test and leaves both colour and depth at
    // their clear values.
    depthState.depthCompareOp = VK_COMPARE_OP_LESS;
    auto pipelineInfo = VkInfo<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    pipelineInfo.stageCount = 2;
    pipelineInfo.pStages = stages;
    pipelineInfo.pVertexInputState = &vertexInput;
    pipelineInfo.pInputAssemblyState = &assembly;
    pipelineInfo.pViewportState = &viewportState;
    pipelineInfo.pRasterizationState = &raster;
    pipelineInfo.pMultisampleState = &multisample;
    pipelineInfo.pColorBlendState = &blendState;
    // Without a depth attachment there is no depth test, so where triangles overlap the last one
    // drawn wins.
    pipelineInfo.pDepthStencilState = hasDepth ? &depthState : nullptr;
    pipelineInfo.layout = pipelineLayout;
    pipelineInfo.renderPass = renderPass;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // Declared outside the block so that the result is checked after the leak suppression ends,
    // which keeps the suppression to the driver call itself.
    VkResult created;
    {
        // Lavapipe loses a small allocation of its own while it builds and first runs a graphics
        // pipeline; LeakSanitizer would blame the test (see VulkanDevice.cpp for the like).
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler driverSetup;
#endif
        created = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline);
    }
    VkCheck(created, "vkCreateGraphicsPipelines");
    objects.Add([device, pipeline] { vkDestroyPipeline(device, pipeline, nullptr); });

    HostBuffer vertices = CreateHostBuffer(dev, objects, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                                           draw.Vertices.size() * sizeof(float), draw.Vertices.data());
    // Both formats take 4 bytes a pixel.
    size_t imageBytes = size_t{draw.Width} * draw.Height * 4;
    std::vector<HostBuffer> readbacks;
    for (size_t i = 0; i < attachments.size(); i++) {
        // One buffer per attachment at the same index; the copy loop and the readback loop pair
        // them up by that index.
        readbacks.push_back(CreateHostBuffer(dev, objects, VK_BUFFER_USAGE_TRANSFER_DST_BIT, imageBytes, nullptr));
    }

    auto commandPoolInfo = VkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    commandPoolInfo.queueFamilyIndex = dev.queueFamily;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCheck(vkCreateCommandPool(device, &commandPoolInfo, nullptr, &commandPool), "vkCreateCommandPool");
    objects.Add([device, commandPool] { vkDestroyCommandPool(device, commandPool, nullptr); });
    auto commandAlloc = VkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    commandAlloc.commandPool = commandPool;
    commandAlloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandAlloc.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkCheck(vkAllocateCommandBuffers(device, &commandAlloc, &commands), "vkAllocateCommandBuffers");
    auto begin = VkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    VkCheck(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");
    // Value-initialised, so colour images clear to all zeros, alpha included. There is one entry
    // per attachment, in attachment order.
    std::vector<VkClearValue> clears(attachments.size());
    // Depth is the last attachment, so its clear value is the last one. The far value 1.0 lets the
    // first nearer fragment pass the LESS test.
    if (hasDepth) clears.back().depthStencil = {1.0f, 0};
    auto passBegin = VkInfo<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    passBegin.renderPass = renderPass;
    passBegin.framebuffer = framebuffer;
    // The scissor spans the full image, so the clear does too.
    passBegin.renderArea = scissor;
    passBegin.clearValueCount = static_cast<uint32_t>(clears.size());
    passBegin.pClearValues = clears.data();
    vkCmdBeginRenderPass(commands, &passBegin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, 0, 1, &set, 0, nullptr);
    VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(commands, 0, 1, &vertices.Buffer, &offset);
    vkCmdDraw(commands, draw.VertexCount, 1, 0, 0);
    vkCmdEndRenderPass(commands);
    for (size_t i = 0; i < attachments.size(); i++) {
        // A zero row length and image height mean tightly packed rows. In a 4-pixel-wide image,
        // pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {attachments[i].Aspect, 0, 0, 1};
        copy.imageExtent = {draw.Width, draw.Height, 1};
        vkCmdCopyImageToBuffer(commands, attachments[i].Image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               readbacks[i].Buffer, 1, &copy);
    }
    // Makes the copied bytes available to host reads. Waiting on the fence shows the work is done
    // but does not by itself do this; the invalidate in ReadBack completes it for memory that is
    // not coherent.
    VkMemoryBarrier toHost = VkInfo<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0,
                         nullptr, 0, nullptr);
    VkCheck(vkEndCommandBuffer(commands), "vkEndCommandBuffer");

    auto fenceInfo = VkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    VkFence fence = VK_NULL_HANDLE;
    VkCheck(vkCreateFence(device, &fenceInfo, nullptr, &fence), "vkCreateFence");
    objects.Add([device, fence] { vkDestroyFence(device, fence, nullptr); });
    auto submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    VkResult submitted;
    // Starts as success so that, if the submit fails and no wait happens, the timeout branch is
    // skipped and the submit's own error is the one reported.
    VkResult waited = VK_SUCCESS;
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler driverSetup;
#endif
        submitted = vkQueueSubmit(dev.queue, 1, &submit, fence);
        if (submitted == VK_SUCCESS) waited = vkWaitForFences(device, 1, &fence, VK_TRUE, DrawTimeLimitNs);
    }
    // This must come before the checks below, because they throw, and unwinding would run the
    // Objects cleanup while the device is still working.
    if (waited == VK_TIMEOUT) {
        // The device still uses every object: destroying them (as a throw would) is not safe.
        std::fprintf(stderr, "VulkanGraphics: the draw did not finish within %llu s\n",
                     static_cast<unsigned long long>(DrawTimeLimitNs / 1000000000u));
        std::abort();
    }
    VkCheck(submitted, "vkQueueSubmit");
    VkCheck(waited, "vkWaitForFences");

    GraphicsImages images;
    // Sized by slot, so a location the shader does not write keeps an empty vector. With outputs
    // at 0 and 2, Colours has three entries and entry 1 is empty.
    images.Colours.resize(colourSlots);
    for (size_t i = 0; i < attachments.size(); i++) {
        std::vector<uint8_t> bytes = ReadBack(device, readbacks[i], imageBytes);
        if (i < colourCount) {
            // Translates the attachment index to the shader's location: for locations 0 and 2,
            // attachment 1 lands in Colours[2].
            images.Colours[attachmentLocation[i]] = std::move(bytes);
        } else {
            // One float per pixel: a 4 by 4 image is 64 bytes, giving 16 values. The memcpy
            // reinterprets the bytes without aliasing a byte array as floats.
            images.Depth.resize(imageBytes / sizeof(float));
            std::memcpy(images.Depth.data(), bytes.data(), imageBytes);
        }
    }
    return images;
}

} // namespace Ferrow::Tests
