#pragma once
// The instance, device and queue the compute harness runs on, and the helpers every call into
// Vulkan goes through.
#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

namespace Ferrow::Tests {

// A zeroed Vulkan structure of the given type.
template <class T>
T VkInfo(VkStructureType type) {
    T info{};
    info.sType = type;
    return info;
}

// Throws InvalidOperationException naming the call and its result.
void VkCheck(VkResult result, const char* call);

// Under the sanitizers, turns off the leak check of this process: called once a device is made.
void SkipLeakCheckOnceTheDriverRuns();

struct VulkanDevice {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceSubgroupProperties subgroup{};
    VkPhysicalDeviceDriverProperties driver{}; // filled on Vulkan 1.2 devices only
    VkPhysicalDeviceMemoryProperties memory{};
    VkPhysicalDeviceFeatures2 features{};
    VkPhysicalDeviceVulkan11Features features11{};
    VkPhysicalDeviceVulkan12Features features12{};

    VulkanDevice() = default;
    VulkanDevice(const VulkanDevice&) = delete;
    VulkanDevice& operator=(const VulkanDevice&) = delete;
    ~VulkanDevice();

    // Returns why no device is usable ("no Vulkan device: ..."), or an empty string once the
    // device is ready.
    std::string Create();
    uint32_t HostVisibleMemoryType(uint32_t allowedTypes) const;

private:
    std::string CreateInstance();
    bool PickPhysicalDevice();
    void ReadProperties();
    std::string CreateLogicalDevice();

    uint32_t apiVersion = 0; // of the instance
};

} // namespace Ferrow::Tests
