#pragma once
// One dispatch of a compute module: every object it creates, destroyed in reverse order however
// the dispatch ends.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Support/VulkanCompute.h"
#include "Support/VulkanDevice.h"

namespace Ferrow::Tests {

class VulkanDispatch {
public:
    explicit VulkanDispatch(const VulkanDevice& device) : context_(device), device_(device.device) {}
    VulkanDispatch(const VulkanDispatch&) = delete;
    VulkanDispatch& operator=(const VulkanDispatch&) = delete;
    ~VulkanDispatch();

    void BuildPipeline(const std::vector<uint32_t>& spirv, std::span<const BufferBinding> buffers,
                       std::string_view entryPoint);
    // Creates a host-visible buffer per binding, fills it and points its descriptor at it.
    void Upload(std::span<const BufferBinding> buffers);
    // Runs the module and waits for it.
    void Execute(WorkgroupCount groups);
    // Reads every buffer back, in the order Upload was given them.
    void Download(std::span<BufferBinding> buffers);

private:
    void CreateSetLayout(uint32_t set, std::span<const BufferBinding> buffers);
    void AllocateSets();
    VkDeviceMemory CreateBuffer(const BufferBinding& buffer);
    VkCommandBuffer RecordCommands(WorkgroupCount groups);

    const VulkanDevice& context_;
    VkDevice device_;
    VkShaderModule module_ = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayout> setLayouts_;
    uint32_t uniformCount_ = 0;
    uint32_t storageCount_ = 0;
    VkPipelineLayout pipelineLayout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool_ = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> sets_;
    std::vector<VkBuffer> buffers_;
    std::vector<VkDeviceMemory> memories_;
    std::vector<bool> coherent_;
    VkCommandPool commandPool_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
};

}  // namespace Ferrow::Tests
