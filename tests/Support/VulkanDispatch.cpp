#include "VulkanDispatch.h"

#include <algorithm>
#include <chrono>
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

VkDescriptorType DescriptorType(DescriptorKind kind) {
    return kind == DescriptorKind::UniformBuffer ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

}  // namespace

VulkanDispatch::~VulkanDispatch() {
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

void VulkanDispatch::BuildPipeline(const std::vector<uint32_t>& spirv, std::span<const BufferBinding> buffers,
                                   std::string_view entryPoint) {
    auto moduleInfo = VkInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    moduleInfo.codeSize = spirv.size() * sizeof(uint32_t);
    moduleInfo.pCode = spirv.data();
    VkCheck(vkCreateShaderModule(device_, &moduleInfo, nullptr, &module_), "vkCreateShaderModule");

    // One layout per set up to the highest one used; sets in between stay empty.
    uint32_t setCount = 0;
    for (const BufferBinding& buffer : buffers) setCount = std::max(setCount, buffer.set + 1);
    for (uint32_t set = 0; set < setCount; ++set) CreateSetLayout(set, buffers);

    auto layoutInfo = VkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = setCount;
    layoutInfo.pSetLayouts = setLayouts_.data();
    VkCheck(vkCreatePipelineLayout(device_, &layoutInfo, nullptr, &pipelineLayout_), "vkCreatePipelineLayout");

    std::string entryName(entryPoint);
    auto pipelineInfo = VkInfo<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    pipelineInfo.stage = VkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = module_;
    pipelineInfo.stage.pName = entryName.c_str();
    pipelineInfo.layout = pipelineLayout_;
    VkResult created;
    {
        Watchdog watchdog("building the compute pipeline", PipelineTimeLimit);
        created = vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline_);
    }
    VkCheck(created, "vkCreateComputePipelines");
    AllocateSets();
}

void VulkanDispatch::Upload(std::span<const BufferBinding> buffers) {
    for (const BufferBinding& buffer : buffers) {
        VkDeviceMemory memory = CreateBuffer(buffer);
        void* mapped = nullptr;
        VkCheck(vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
        std::memcpy(mapped, buffer.bytes.data(), buffer.bytes.size());
        if (!coherent_.back()) {
            VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, memory, 0, VK_WHOLE_SIZE};
            VkCheck(vkFlushMappedMemoryRanges(device_, 1, &range), "vkFlushMappedMemoryRanges");
        }
        vkUnmapMemory(device_, memory);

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

void VulkanDispatch::Execute(WorkgroupCount groups) {
    VkCommandBuffer commands = RecordCommands(groups);
    auto fenceInfo = VkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    VkCheck(vkCreateFence(device_, &fenceInfo, nullptr, &fence_), "vkCreateFence");
    auto submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    VkCheck(vkQueueSubmit(context_.queue, 1, &submit, fence_), "vkQueueSubmit");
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

void VulkanDispatch::Download(std::span<BufferBinding> buffers) {
    for (size_t i = 0; i < buffers.size(); ++i) {
        void* mapped = nullptr;
        VkCheck(vkMapMemory(device_, memories_[i], 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
        if (!coherent_[i]) {
            VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, memories_[i], 0, VK_WHOLE_SIZE};
            VkCheck(vkInvalidateMappedMemoryRanges(device_, 1, &range), "vkInvalidateMappedMemoryRanges");
        }
        std::memcpy(buffers[i].bytes.data(), mapped, buffers[i].bytes.size());
        vkUnmapMemory(device_, memories_[i]);
    }
}

void VulkanDispatch::CreateSetLayout(uint32_t set, std::span<const BufferBinding> buffers) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const BufferBinding& buffer : buffers) {
        if (buffer.set != set) continue;
        bindings.push_back({buffer.binding, DescriptorType(buffer.kind), 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        ++(buffer.kind == DescriptorKind::UniformBuffer ? uniformCount_ : storageCount_);
    }
    auto layoutInfo = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    layoutInfo.bindingCount = static_cast<uint32_t>(bindings.size());
    layoutInfo.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    VkCheck(vkCreateDescriptorSetLayout(device_, &layoutInfo, nullptr, &layout), "vkCreateDescriptorSetLayout");
    setLayouts_.push_back(layout);
}

void VulkanDispatch::AllocateSets() {
    auto setCount = static_cast<uint32_t>(setLayouts_.size());
    if (setCount == 0) return;
    VkDescriptorPoolSize poolSizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, std::max(uniformCount_, 1u)},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, std::max(storageCount_, 1u)}};
    auto poolInfo = VkInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = setCount;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = poolSizes;
    VkCheck(vkCreateDescriptorPool(device_, &poolInfo, nullptr, &descriptorPool_), "vkCreateDescriptorPool");
    auto allocateInfo = VkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    allocateInfo.descriptorPool = descriptorPool_;
    allocateInfo.descriptorSetCount = setCount;
    allocateInfo.pSetLayouts = setLayouts_.data();
    sets_.resize(setCount, VK_NULL_HANDLE);
    VkCheck(vkAllocateDescriptorSets(device_, &allocateInfo, sets_.data()), "vkAllocateDescriptorSets");
}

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
    coherent_.push_back(context_.memory.memoryTypes[memoryInfo.memoryTypeIndex].propertyFlags &
                        VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    return memory;
}

VkCommandBuffer VulkanDispatch::RecordCommands(WorkgroupCount groups) {
    auto poolInfo = VkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = context_.queueFamily;
    VkCheck(vkCreateCommandPool(device_, &poolInfo, nullptr, &commandPool_), "vkCreateCommandPool");
    auto commandInfo = VkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    commandInfo.commandPool = commandPool_;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkCheck(vkAllocateCommandBuffers(device_, &commandInfo, &commands), "vkAllocateCommandBuffers");

    auto beginInfo = VkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkCheck(vkBeginCommandBuffer(commands, &beginInfo), "vkBeginCommandBuffer");
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
    if (!sets_.empty()) {
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout_, 0,
                                static_cast<uint32_t>(sets_.size()), sets_.data(), 0, nullptr);
    }
    vkCmdDispatch(commands, groups.x, groups.y, groups.z);
    // Shader writes must be visible to the host reads after the fence.
    auto toHost = VkInfo<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    toHost.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost,
                         0, nullptr, 0, nullptr);
    VkCheck(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
    return commands;
}

}  // namespace Ferrow::Tests
