/*
 * Runs one compute shader on a Vulkan device and brings its results back to host memory. The
 * pipeline comes first, since its descriptor sets receive the uploads; buffers go up before
 * images, because results are later read from the memory list by buffer position and each image
 * upload appends its own entries. The dispatch follows, then the downloads, which take the same
 * bindings in the same order. Handles are stored in members soon after creation, so the destructor
 * can release them when a later step throws. Memory and coherence lists run in parallel, as do
 * bindings, images and texel memory indices.
 */
#include "VulkanDispatch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Support/Watchdog.h"

namespace Ferrow::Tests {

namespace {

// A large module takes llvmpipe seconds to compile, and minutes on a loaded machine under
// sanitizers. Lavapipe compiles at the first dispatch, not when the pipeline is built, so running
// gets the longer limit. A module that runs forever still ends the test program, with a message.
constexpr std::chrono::seconds PipelineTimeLimit{300};
constexpr std::chrono::seconds ExecutionTimeLimit{600};

// Used for both the set layout and the descriptor write, so the two agree on the type.
// CreateBuffer makes the same split for the usage flags and must stay in step. Every kind other
// than UniformBuffer counts as a storage buffer.
VkDescriptorType DescriptorType(DescriptorKind kind) {
    return kind == DescriptorKind::UniformBuffer ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                                 : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

// Views, barriers and copies all take their aspect from here. D32_SFLOAT is the one format treated
// as depth; any other gets the colour aspect.
VkImageAspectFlags Aspect(VkFormat format) {
    return format == VK_FORMAT_D32_SFLOAT ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Cube and 2D array views fall to the default, since Vulkan builds them on 2D images whose faces
// or slices are array layers.
VkImageType ImageTypeOf(VkImageViewType viewType) {
    switch (viewType) {
    case VK_IMAGE_VIEW_TYPE_1D:
    case VK_IMAGE_VIEW_TYPE_1D_ARRAY: return VK_IMAGE_TYPE_1D;
    case VK_IMAGE_VIEW_TYPE_3D: return VK_IMAGE_TYPE_3D;
    default: return VK_IMAGE_TYPE_2D;
    }
}

// CreateSetLayout and WriteImageDescriptor both ask here, because a descriptor write must match
// the type declared in the layout. A sampled image shares one binding with its sampler; texel
// buffers have no sampler.
VkDescriptorType ImageDescriptorType(const ImageBinding& image) {
    if (image.texelBuffer) {
        return image.storage ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    }
    return image.storage ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
}

// Moves the whole image between layouts, ordering it after and before every earlier and later use.
void Transition(VkCommandBuffer commands, VkImage image, VkFormat format, VkImageLayout from, VkImageLayout to) {
    auto barrier = VkInfo<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    // The masks and the ALL_COMMANDS stages below are broad on purpose of reach: one barrier
    // covers shader writes as well as copies, so callers need not say what came before. It costs
    // speed but leaves no use of the image unordered.
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // Coming from UNDEFINED lets the driver discard the contents, which suits a new image only.
    // When both layouts are equal, nothing is converted and the barrier serves purely to order
    // memory accesses.
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {Aspect(format), 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
}

} // namespace

// Goes from dependent objects to what they were made from: views before images and buffers, images
// and buffers before their memory. The null checks let it clean up after a build that stopped
// halfway. Entries of images_ are null for texel buffers, which vkDestroyImage accepts. Command
// buffers and descriptor sets are not freed one by one, as destroying their pools frees them.
VulkanDispatch::~VulkanDispatch() {
    for (VkSampler sampler : samplers_) vkDestroySampler(device_, sampler, nullptr);
    for (VkImageView view : views_) vkDestroyImageView(device_, view, nullptr);
    for (VkBufferView view : bufferViews_) vkDestroyBufferView(device_, view, nullptr);
    for (VkImage image : images_) vkDestroyImage(device_, image, nullptr);
    for (VkDeviceMemory memory : imageMemories_) vkFreeMemory(device_, memory, nullptr);
    if (fence_ != VK_NULL_HANDLE) vkDestroyFence(device_, fence_, nullptr);
    if (commandPool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device_, commandPool_, nullptr);
    for (VkBuffer buffer : buffers_) vkDestroyBuffer(device_, buffer, nullptr);
    for (VkDeviceMemory memory : memories_) vkFreeMemory(device_, memory, nullptr);
    if (descriptorPool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(device_, descriptorPool_, nullptr);
    if (pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(device_, pipeline_, nullptr);
    if (pipelineLayout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(device_, pipelineLayout_, nullptr);
    for (VkDescriptorSetLayout layout : setLayouts_) vkDestroyDescriptorSetLayout(device_, layout, nullptr);
    if (module_ != VK_NULL_HANDLE) vkDestroyShaderModule(device_, module_, nullptr);
}

// Creates the shader module, the set layouts, the pipeline layout and the pipeline, then allocates
// the descriptor sets. Upload and UploadImages index those sets by set number, so they must run
// afterwards with bindings whose set numbers were covered here.
void VulkanDispatch::BuildPipeline(const std::vector<uint32_t>& spirv, std::span<const BufferBinding> buffers,
                                   std::span<const ImageBinding> images, std::string_view entryPoint) {
    auto moduleInfo = VkInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    moduleInfo.codeSize = spirv.size() * sizeof(uint32_t);
    moduleInfo.pCode = spirv.data();
    VkCheck(vkCreateShaderModule(device_, &moduleInfo, nullptr, &module_), "vkCreateShaderModule");

    // One layout per set up to the highest one used; sets in between stay empty.
    uint32_t setCount = 0;
    // Vulkan finds a set layout by its position in the array, so gaps need a layout too. A buffer
    // in set 0 and an image in set 3 give a setCount of 4, with sets 1 and 2 having no bindings.
    // With no bindings at all the count stays 0.
    for (const BufferBinding& buffer : buffers) setCount = std::max(setCount, buffer.set + 1);
    for (const ImageBinding& image : images) setCount = std::max(setCount, image.set + 1);
    for (uint32_t set = 0; set < setCount; ++set) CreateSetLayout(set, buffers, images);

    auto layoutInfo = VkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = setCount;
    layoutInfo.pSetLayouts = setLayouts_.data();
    VkCheck(vkCreatePipelineLayout(device_, &layoutInfo, nullptr, &pipelineLayout_), "vkCreatePipelineLayout");

    // Vulkan wants a null-terminated name and a string_view need not have one. The copy must live
    // until vkCreateComputePipelines returns, since the stage holds only a pointer into it.
    std::string entryName(entryPoint);
    auto pipelineInfo = VkInfo<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    pipelineInfo.stage = VkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = module_;
    pipelineInfo.stage.pName = entryName.c_str();
    pipelineInfo.layout = pipelineLayout_;
    VkResult created;
    {
        // The block limits the watchdog to this one call, so the result check and set allocation
        // below do not run under its time limit.
        Watchdog watchdog("building the compute pipeline", PipelineTimeLimit);
        created = vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline_);
    }
    VkCheck(created, "vkCreateComputePipelines");
    AllocateSets();
}

// Gives each buffer its own memory, fills it and points its descriptor at the whole of it.
// Download relies on buffer i owning memories_[i], so this has to run before anything else adds to
// that list, UploadImages included.
void VulkanDispatch::Upload(std::span<const BufferBinding> buffers) {
    for (const BufferBinding& buffer : buffers) {
        CreateBuffer(buffer);
        // CreateBuffer has just appended the memory, so the last index belongs to this buffer.
        WriteMemory(memories_.size() - 1, buffer.bytes);

        VkDescriptorBufferInfo descriptor{buffers_.back(), 0, VK_WHOLE_SIZE};
        auto write = VkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = sets_[buffer.set];
        write.dstBinding = buffer.binding;
        write.descriptorCount = 1;
        write.descriptorType = DescriptorType(buffer.kind);
        write.pBufferInfo = &descriptor;
        vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
    }
}

// Submits the recorded dispatch and blocks until the fence signals, so on return the results are
// complete and the downloads may start. There is a single fence_ member, filled here, so an object
// carries one Execute.
void VulkanDispatch::Execute(WorkgroupCount groups) {
    VkCommandBuffer commands = RecordCommands(groups);
    auto fenceInfo = VkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    VkCheck(vkCreateFence(device_, &fenceInfo, nullptr, &fence_), "vkCreateFence");
    auto submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    VkCheck(vkQueueSubmit(context_.queue, 1, &submit, fence_), "vkQueueSubmit");
    // vkWaitForFences counts in nanoseconds: 600 s becomes 600,000,000,000, which needs the 64-bit
    // type.
    auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(ExecutionTimeLimit);
    VkResult waited = vkWaitForFences(device_, 1, &fence_, VK_TRUE, static_cast<uint64_t>(timeout.count()));
    if (waited == VK_TIMEOUT) {
        // The device still uses every object, so neither throwing (which destroys them) nor going
        // on is safe: a module that never ends stops the test program here.
        std::fprintf(stderr, "VulkanCompute: the dispatch did not finish within %lld s\n",
                     static_cast<long long>(ExecutionTimeLimit.count()));
        std::abort();
    }
    VkCheck(waited, "vkWaitForFences");
}

// Reads by position, not by set or binding, so the span must list the buffers in the order given
// to Upload. Uniform buffers are read back too.
void VulkanDispatch::Download(std::span<BufferBinding> buffers) {
    for (size_t i = 0; i < buffers.size(); ++i) ReadMemory(i, buffers[i].bytes);
}

// Copies the bytes to the start of the memory block at this index. The block must be at least as
// large as the vector, which holds for the callers here because they size each buffer from the
// same vector.
void VulkanDispatch::WriteMemory(size_t index, const std::vector<std::byte>& bytes) {
    VkDeviceMemory memory = memories_[index];
    void* mapped = nullptr;
    VkCheck(vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
    std::memcpy(mapped, bytes.data(), bytes.size());
    // Without the flush, writes to non-coherent memory may never reach the device. VK_WHOLE_SIZE
    // avoids having to round the range to the device's non-coherent atom size.
    if (!coherent_[index]) {
        VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, memory, 0, VK_WHOLE_SIZE};
        VkCheck(vkFlushMappedMemoryRanges(device_, 1, &range), "vkFlushMappedMemoryRanges");
    }
    vkUnmapMemory(device_, memory);
}

// The vector's present size decides how much is copied, so it must already have its full length;
// it is neither grown nor shrunk. The allocation itself may be larger than the buffer, as Vulkan
// may round the size up.
void VulkanDispatch::ReadMemory(size_t index, std::vector<std::byte>& bytes) {
    VkDeviceMemory memory = memories_[index];
    void* mapped = nullptr;
    VkCheck(vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
    // The mirror of the flush in WriteMemory: the invalidate must come before the copy, or the
    // host could read stale cached data.
    if (!coherent_[index]) {
        VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, memory, 0, VK_WHOLE_SIZE};
        VkCheck(vkInvalidateMappedMemoryRanges(device_, 1, &range), "vkInvalidateMappedMemoryRanges");
    }
    std::memcpy(bytes.data(), mapped, bytes.size());
    vkUnmapMemory(device_, memory);
}

// Collects the bindings of one set and appends its layout. BuildPipeline calls it in rising set
// order, which makes the index in setLayouts_ equal to the set number. A set with no matching
// binding gets a valid, empty layout.
void VulkanDispatch::CreateSetLayout(uint32_t set, std::span<const BufferBinding> buffers,
                                     std::span<const ImageBinding> images) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const BufferBinding& buffer : buffers) {
        if (buffer.set != set) continue;
        bindings.push_back({buffer.binding, DescriptorType(buffer.kind), 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        // The counters add up over all sets, since AllocateSets later draws every set from a
        // single pool.
        ++(buffer.kind == DescriptorKind::UniformBuffer ? uniformCount_ : storageCount_);
    }
    for (const ImageBinding& image : images) {
        if (image.set != set) continue;
        bindings.push_back({image.binding, ImageDescriptorType(image), 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        if (image.texelBuffer) {
            ++(image.storage ? storageTexelCount_ : uniformTexelCount_);
        } else {
            ++(image.storage ? storageImageCount_ : textureCount_);
        }
    }
    auto layoutInfo = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    layoutInfo.bindingCount = static_cast<uint32_t>(bindings.size());
    layoutInfo.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    VkCheck(vkCreateDescriptorSetLayout(device_, &layoutInfo, nullptr, &layout), "vkCreateDescriptorSetLayout");
    setLayouts_.push_back(layout);
}

// Allocates one descriptor set per layout, keeping the order, so sets_[n] is set n. A shader
// without bindings needs no pool, and sets_ stays empty.
void VulkanDispatch::AllocateSets() {
    auto setCount = static_cast<uint32_t>(setLayouts_.size());
    if (setCount == 0) return;
    // Vulkan requires each pool size to be above zero, so unused types are raised to 1. Two
    // storage buffers and nothing else give 1, 2, 1, 1, 1, 1.
    VkDescriptorPoolSize poolSizes[6] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, std::max(uniformCount_, 1u)},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, std::max(storageCount_, 1u)},
                                         {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, std::max(textureCount_, 1u)},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, std::max(storageImageCount_, 1u)},
                                         {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, std::max(uniformTexelCount_, 1u)},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, std::max(storageTexelCount_, 1u)}};
    auto poolInfo = VkInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = setCount;
    poolInfo.poolSizeCount = 6;
    poolInfo.pPoolSizes = poolSizes;
    VkCheck(vkCreateDescriptorPool(device_, &poolInfo, nullptr, &descriptorPool_), "vkCreateDescriptorPool");
    auto allocateInfo = VkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    allocateInfo.descriptorPool = descriptorPool_;
    allocateInfo.descriptorSetCount = setCount;
    allocateInfo.pSetLayouts = setLayouts_.data();
    sets_.resize(setCount, VK_NULL_HANDLE);
    VkCheck(vkAllocateDescriptorSets(device_, &allocateInfo, sets_.data()), "vkAllocateDescriptorSets");
}

// Appends one entry each to buffers_, memories_ and coherent_, which must keep matching indices.
// Each handle is stored before the next call that can throw, so the destructor finds it.
VkDeviceMemory VulkanDispatch::CreateBuffer(const BufferBinding& buffer) {
    auto bufferInfo = VkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    bufferInfo.size = buffer.bytes.size();
    bufferInfo.usage = buffer.kind == DescriptorKind::UniformBuffer ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT
                                                                    : VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer handle = VK_NULL_HANDLE;
    VkCheck(vkCreateBuffer(device_, &bufferInfo, nullptr, &handle), "vkCreateBuffer");
    buffers_.push_back(handle);

    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device_, handle, &requirements);
    auto memoryInfo = VkInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    memoryInfo.allocationSize = requirements.size;
    memoryInfo.memoryTypeIndex = context_.HostVisibleMemoryType(requirements.memoryTypeBits);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkCheck(vkAllocateMemory(device_, &memoryInfo, nullptr, &memory), "vkAllocateMemory");
    memories_.push_back(memory);
    VkCheck(vkBindBufferMemory(device_, handle, memory, 0), "vkBindBufferMemory");
    // WriteMemory and ReadMemory look this up to decide whether to flush or invalidate.
    // HostVisibleMemoryType may settle for non-coherent memory, so the flag has to be taken from
    // the type it chose.
    coherent_.push_back(context_.memory.memoryTypes[memoryInfo.memoryTypeIndex].propertyFlags &
                        VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    return memory;
}

// Records the dispatch and its closing barrier and ends the command buffer itself, so the result
// goes straight to vkQueueSubmit and not through SubmitAndWait, which would end it a second time.
VkCommandBuffer VulkanDispatch::RecordCommands(WorkgroupCount groups) {
    VkCommandBuffer commands = BeginCommands();
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
    // Binding zero descriptor sets is not valid in Vulkan, so a shader without bindings skips the
    // call.
    if (!sets_.empty()) {
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout_, 0,
                                static_cast<uint32_t>(sets_.size()), sets_.data(), 0, nullptr);
    }
    vkCmdDispatch(commands, groups.x, groups.y, groups.z);
    // Shader writes must be visible to the host reads after the fence.
    auto toHost = VkInfo<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    toHost.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0,
                         nullptr, 0, nullptr);
    VkCheck(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
    return commands;
}

// Returns a command buffer already in the recording state. The pool is made on first use because
// either an image upload or the dispatch may come first; later calls share it, and it must belong
// to the family of the queue submitted to.
VkCommandBuffer VulkanDispatch::BeginCommands() {
    if (commandPool_ == VK_NULL_HANDLE) {
        auto poolInfo = VkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        poolInfo.queueFamilyIndex = context_.queueFamily;
        VkCheck(vkCreateCommandPool(device_, &poolInfo, nullptr, &commandPool_), "vkCreateCommandPool");
    }
    auto commandInfo = VkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    commandInfo.commandPool = commandPool_;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkCheck(vkAllocateCommandBuffers(device_, &commandInfo, &commands), "vkAllocateCommandBuffers");

    auto beginInfo = VkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkCheck(vkBeginCommandBuffer(commands, &beginInfo), "vkBeginCommandBuffer");
    return commands;
}

// Takes a command buffer still being recorded, ends it and returns once the queue is idle. After
// that the host may read a staging buffer the commands wrote to.
void VulkanDispatch::SubmitAndWait(VkCommandBuffer commands) {
    VkCheck(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
    auto submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    VkCheck(vkQueueSubmit(context_.queue, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit");
    // Copies only: they end.
    VkCheck(vkQueueWaitIdle(context_.queue), "vkQueueWaitIdle");
}

// Takes the same steps as CreateBuffer, but the caller picks size and usage. It returns only the
// buffer; its memory is the last entry of memories_, so callers must use that index before
// creating another buffer. Staging buffers made here stay allocated until the destructor runs.
VkBuffer VulkanDispatch::CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage) {
    auto bufferInfo = VkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    bufferInfo.size = size;
    bufferInfo.usage = usage;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer handle = VK_NULL_HANDLE;
    VkCheck(vkCreateBuffer(device_, &bufferInfo, nullptr, &handle), "vkCreateBuffer");
    buffers_.push_back(handle);
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device_, handle, &requirements);
    auto memoryInfo = VkInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    memoryInfo.allocationSize = requirements.size;
    memoryInfo.memoryTypeIndex = context_.HostVisibleMemoryType(requirements.memoryTypeBits);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkCheck(vkAllocateMemory(device_, &memoryInfo, nullptr, &memory), "vkAllocateMemory");
    memories_.push_back(memory);
    coherent_.push_back(context_.memory.memoryTypes[memoryInfo.memoryTypeIndex].propertyFlags &
                        VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkCheck(vkBindBufferMemory(device_, handle, memory, 0), "vkBindBufferMemory");
    return handle;
}

void VulkanDispatch::CopyLevels(VkCommandBuffer commands, const ImageBinding& image, VkImage handle, VkBuffer staging,
                                bool toImage) {
    // Levels lie tightly packed, largest first, each holding all its layers. A 4x4 image with 2
    // layers, 3 levels and 4-byte texels has level 0 at 0 (128 bytes), level 1 at 128 (32 bytes)
    // and level 2 at 160 (8 bytes), 168 in all. The binding's bytes must follow this layout in
    // both directions.
    VkDeviceSize offset = 0;
    for (uint32_t level = 0; level < image.levels; ++level) {
        VkBufferImageCopy region{};
        region.bufferOffset = offset;
        region.imageSubresource = {Aspect(image.format), level, 0, image.layers};
        // Each side halves per level but stops at 1: an 8x2 image has a level 2 of 2x1, where the
        // plain shift would give a height of 0.
        region.imageExtent = {std::max(image.width >> level, 1u), std::max(image.height >> level, 1u),
                              std::max(image.depth >> level, 1u)};
        if (toImage) {
            vkCmdCopyBufferToImage(commands, staging, handle, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
        } else {
            vkCmdCopyImageToBuffer(commands, handle, VK_IMAGE_LAYOUT_GENERAL, staging, 1, &region);
        }
        offset += VkDeviceSize{region.imageExtent.width} * region.imageExtent.height * region.imageExtent.depth *
                  image.layers * ImageBinding::TexelSize(image.format);
    }
}

VkBufferView VulkanDispatch::UploadTexelBuffer(const ImageBinding& image) {
    VkBuffer buffer = CreateHostBuffer(image.bytes.size(), image.storage ? VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT
                                                                         : VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT);
    // Replaces the SIZE_MAX that UploadImages has just pushed for this binding, so DownloadImages
    // can find the memory again.
    texelMemories_.back() = memories_.size() - 1;
    WriteMemory(memories_.size() - 1, image.bytes);
    auto viewInfo = VkInfo<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
    viewInfo.buffer = buffer;
    viewInfo.format = image.format;
    viewInfo.offset = 0;
    viewInfo.range = VK_WHOLE_SIZE;
    VkBufferView view = VK_NULL_HANDLE;
    VkCheck(vkCreateBufferView(device_, &viewInfo, nullptr, &view), "vkCreateBufferView");
    bufferViews_.push_back(view);
    return view;
}

// Every binding adds one entry to both texelMemories_ and images_, whichever kind it is, so both
// can be indexed by binding position in DownloadImages. SIZE_MAX and a null image fill the slot
// that does not apply.
void VulkanDispatch::UploadImages(std::span<const ImageBinding> images) {
    for (const ImageBinding& image : images) {
        texelMemories_.push_back(SIZE_MAX);
        if (image.texelBuffer) {
            images_.push_back(VK_NULL_HANDLE);
            VkBufferView view = UploadTexelBuffer(image);
            WriteImageDescriptor(image, nullptr, &view);
            continue;
        }
        auto imageInfo = VkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
        // Vulkan allows a cube view only on an image created with this flag.
        bool cube = image.viewType == VK_IMAGE_VIEW_TYPE_CUBE || image.viewType == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        imageInfo.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
        imageInfo.imageType = ImageTypeOf(image.viewType);
        imageInfo.format = image.format;
        imageInfo.extent = {image.width, image.height, image.depth};
        imageInfo.mipLevels = image.levels;
        imageInfo.arrayLayers = image.layers;
        imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
        imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
        // Both transfer directions are needed: the upload copies into the image and DownloadImages
        // copies out of it.
        imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                          (image.storage ? VK_IMAGE_USAGE_STORAGE_BIT : VK_IMAGE_USAGE_SAMPLED_BIT);
        imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        VkImage handle = VK_NULL_HANDLE;
        VkCheck(vkCreateImage(device_, &imageInfo, nullptr, &handle), "vkCreateImage");
        images_.push_back(handle);

        VkMemoryRequirements requirements;
        vkGetImageMemoryRequirements(device_, handle, &requirements);
        auto memoryInfo = VkInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        memoryInfo.allocationSize = requirements.size;
        memoryInfo.memoryTypeIndex = context_.HostVisibleMemoryType(requirements.memoryTypeBits);
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkCheck(vkAllocateMemory(device_, &memoryInfo, nullptr, &memory), "vkAllocateMemory");
        imageMemories_.push_back(memory);
        VkCheck(vkBindImageMemory(device_, handle, memory, 0), "vkBindImageMemory");

        auto viewInfo = VkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        viewInfo.image = handle;
        viewInfo.viewType = image.viewType;
        viewInfo.format = image.format;
        viewInfo.subresourceRange = {Aspect(image.format), 0, image.levels, 0, image.layers};
        VkImageView view = VK_NULL_HANDLE;
        VkCheck(vkCreateImageView(device_, &viewInfo, nullptr, &view), "vkCreateImageView");
        views_.push_back(view);

        VkSampler sampler = VK_NULL_HANDLE;
        // A storage image descriptor ignores its sampler, so the handle stays null there.
        if (!image.storage) {
            auto samplerInfo = VkInfo<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
            samplerInfo.magFilter = image.sampler.filter;
            samplerInfo.minFilter = image.sampler.filter;
            samplerInfo.mipmapMode = image.sampler.mipmapMode;
            samplerInfo.addressModeU = image.sampler.addressMode;
            samplerInfo.addressModeV = image.sampler.addressMode;
            samplerInfo.addressModeW = image.sampler.addressMode;
            samplerInfo.compareEnable = image.sampler.compare ? VK_TRUE : VK_FALSE;
            samplerInfo.compareOp = image.sampler.compareOp;
            // The zeroed default would clamp sampling to the base level. With 3 levels the last is
            // 2, so a limit of 3 keeps them all reachable.
            samplerInfo.maxLod = static_cast<float>(image.levels);
            samplerInfo.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
            VkCheck(vkCreateSampler(device_, &samplerInfo, nullptr, &sampler), "vkCreateSampler");
            samplers_.push_back(sampler);
        }

        // Even though the image memory is host-visible, optimal tiling has no texel layout the
        // host can rely on, so the data goes through a buffer and a copy command.
        VkBuffer staging = CreateHostBuffer(image.bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        WriteMemory(memories_.size() - 1, image.bytes);

        VkCommandBuffer commands = BeginCommands();
        // GENERAL permits copies, sampling and storage access alike, so the image keeps this
        // layout for the rest of its life and the descriptor below names it too.
        Transition(commands, handle, image.format, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
        CopyLevels(commands, image, handle, staging, true);
        // The layout stays the same; this makes the copied texels visible to the later dispatch.
        Transition(commands, handle, image.format, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        SubmitAndWait(commands);

        VkDescriptorImageInfo descriptor{sampler, view, VK_IMAGE_LAYOUT_GENERAL};
        WriteImageDescriptor(image, &descriptor, nullptr);
    }
}

// Callers pass one of the two pointers and null for the other. Vulkan reads the view for texel
// buffer types and the image info for the rest, so the choice must match image.texelBuffer.
void VulkanDispatch::WriteImageDescriptor(const ImageBinding& image, const VkDescriptorImageInfo* imageInfo,
                                          const VkBufferView* texelBufferView) {
    auto write = VkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = sets_[image.set];
    write.dstBinding = image.binding;
    write.descriptorCount = 1;
    write.descriptorType = ImageDescriptorType(image);
    write.pImageInfo = imageInfo;
    write.pTexelBufferView = texelBufferView;
    vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
}

// Replaces the bytes of storage images and storage texel buffers with what the shader left there.
// Sampled bindings are skipped, as a shader cannot write to them. The span must have the order
// given to UploadImages, since position i selects the image or memory.
void VulkanDispatch::DownloadImages(std::span<ImageBinding> images) {
    for (size_t i = 0; i < images.size(); ++i) {
        ImageBinding& image = images[i];
        if (!image.storage) continue;
        if (image.texelBuffer) {
            ReadMemory(texelMemories_[i], image.bytes);
            continue;
        }
        VkBuffer staging = CreateHostBuffer(image.bytes.size(), VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        VkCommandBuffer commands = BeginCommands();
        // Orders the copy after the dispatch's shader writes, which the barrier in RecordCommands
        // made visible to the host only.
        Transition(commands, images_[i], image.format, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        CopyLevels(commands, image, images_[i], staging, false);
        // Waiting for the queue does not by itself make the copy visible to the host; this barrier
        // does, before ReadMemory maps the staging buffer.
        auto toHost = VkInfo<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
        toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0,
                             nullptr, 0, nullptr);
        SubmitAndWait(commands);
        ReadMemory(memories_.size() - 1, image.bytes);
    }
}

} // namespace Ferrow::Tests
