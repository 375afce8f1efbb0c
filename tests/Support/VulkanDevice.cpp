#include "VulkanDevice.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "Common/Exceptions.h"
#include "Support/VulkanCompute.h"

namespace Ferrow::Tests {

using Common::InvalidOperationException;

namespace {

// The software device first, so results never depend on the machine's GPU; ties go by name so
// the choice is the same whatever order the loader lists the drivers in.
int TypeRank(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 3;
    default: return 4;
    }
}

// Lavapipe keeps a buffer of its one-time setup, run while the loader first lists devices, in a
// global of the driver; the loader unloads the driver when the instance goes, and LeakSanitizer
// then counts the buffer as lost. Frame-pointer stacks through the unloaded driver are too short
// for a suppression file to match, so what the driver allocates while listing is not tracked.
VkResult EnumeratePhysicalDevices(VkInstance instance, uint32_t* count, VkPhysicalDevice* devices) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler driverSetup;
#endif
    return vkEnumeratePhysicalDevices(instance, count, devices);
}

#if defined(__SANITIZE_ADDRESS__)
std::atomic<bool> g_driverStarted{false};
#endif

std::optional<uint32_t> ComputeQueueFamily(VkPhysicalDevice device) {
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    for (uint32_t i = 0; i < count; ++i) {
        if (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) return i;
    }
    return std::nullopt;
}

} // namespace

void VkCheck(VkResult result, const char* call) {
    if (result != VK_SUCCESS) {
        throw InvalidOperationException(std::string(call) + " failed: " + VulkanCompute::ResultText(result));
    }
}

// LeakSanitizer's tracer stops every thread of the process to scan its stacks, and with the
// driver's fifteen or so worker threads alive or leaving it dies at random under load, before
// or after the teardown alike. A process that started the driver therefore skips the check; the
// translator's leaks are still checked in its own processes (the tests run brem_xlate as a child)
// and in every test program that makes no device.
void SkipLeakCheckOnceTheDriverRuns() {
#if defined(__SANITIZE_ADDRESS__)
    g_driverStarted = true;
#endif
}

VulkanDevice::~VulkanDevice() {
    if (device != VK_NULL_HANDLE) vkDestroyDevice(device, nullptr);
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

std::string VulkanDevice::Create() {
    std::string failure = CreateInstance();
    if (!failure.empty()) return failure;
    if (!PickPhysicalDevice()) return "no Vulkan device: no Vulkan 1.1 device with a compute queue";
    ReadProperties();
    return CreateLogicalDevice();
}

std::string VulkanDevice::CreateInstance() {
    uint32_t loaderVersion = VK_API_VERSION_1_0;
    if (vkEnumerateInstanceVersion(&loaderVersion) != VK_SUCCESS || loaderVersion < VK_API_VERSION_1_1) {
        return "no Vulkan device: the Vulkan loader is older than 1.1";
    }
    apiVersion = loaderVersion >= VK_API_VERSION_1_2 ? VK_API_VERSION_1_2 : VK_API_VERSION_1_1;
    auto app = VkInfo<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "ferrow-tests";
    app.apiVersion = apiVersion;
    auto instanceInfo = VkInfo<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    instanceInfo.pApplicationInfo = &app;
    VkResult result = vkCreateInstance(&instanceInfo, nullptr, &instance);
    if (result != VK_SUCCESS) {
        instance = VK_NULL_HANDLE;
        return "no Vulkan device: vkCreateInstance failed: " + VulkanCompute::ResultText(result);
    }
    return {};
}

void VulkanDevice::ReadProperties() {
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memory);
    vkGetPhysicalDeviceProperties(physicalDevice, &properties);
    subgroup = VkInfo<decltype(subgroup)>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES);
    driver = VkInfo<decltype(driver)>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES);
    auto properties2 = VkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    properties2.pNext = &subgroup;
    if (apiVersion >= VK_API_VERSION_1_2 && properties.apiVersion >= VK_API_VERSION_1_2) subgroup.pNext = &driver;
    vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
    properties = properties2.properties;

    // Everything the device offers is enabled, so translated modules may use any capability it has.
    features = VkInfo<decltype(features)>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features11 = VkInfo<decltype(features11)>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
    features12 = VkInfo<decltype(features12)>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    if (apiVersion >= VK_API_VERSION_1_2 && properties.apiVersion >= VK_API_VERSION_1_2) {
        features.pNext = &features11;
        features11.pNext = &features12;
    }
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);
}

std::string VulkanDevice::CreateLogicalDevice() {
    float priority = 1.0f;
    auto queueInfo = VkInfo<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queueInfo.queueFamilyIndex = queueFamily;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    auto deviceInfo = VkInfo<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    deviceInfo.pNext = &features;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    VkResult result = vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device);
    if (result != VK_SUCCESS) {
        device = VK_NULL_HANDLE;
        return "no Vulkan device: vkCreateDevice failed: " + VulkanCompute::ResultText(result);
    }
    vkGetDeviceQueue(device, queueFamily, 0, &queue);
    return {};
}

bool VulkanDevice::PickPhysicalDevice() {
    uint32_t count = 0;
    if (EnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS || count == 0) return false;
    std::vector<VkPhysicalDevice> devices(count);
    if (EnumeratePhysicalDevices(instance, &count, devices.data()) < 0) return false;
    devices.resize(count);

    struct Candidate {
        int rank;
        std::string name;
        VkPhysicalDevice device;
        uint32_t family;
    };
    std::vector<Candidate> candidates;
    for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(candidate, &props);
        std::optional<uint32_t> family = ComputeQueueFamily(candidate);
        if (props.apiVersion < VK_API_VERSION_1_1 || !family) continue;
        candidates.push_back({TypeRank(props.deviceType), props.deviceName, candidate, *family});
    }
    if (candidates.empty()) return false;
    const Candidate& best = *std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return std::tie(a.rank, a.name) < std::tie(b.rank, b.name);
    });
    physicalDevice = best.device;
    queueFamily = best.family;
    return true;
}

uint32_t VulkanDevice::HostVisibleMemoryType(uint32_t allowedTypes) const {
    // Coherent memory first; other host-visible memory is flushed and invalidated by hand.
    const VkMemoryPropertyFlags choices[] = {
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
    };
    for (VkMemoryPropertyFlags wanted : choices) {
        for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
            if ((allowedTypes & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
        }
    }
    throw InvalidOperationException("The Vulkan device has no host-visible memory for a buffer.");
}

} // namespace Ferrow::Tests

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer asks this before each check.
extern "C" int __lsan_is_turned_off() { return Ferrow::Tests::g_driverStarted ? 1 : 0; }
#endif
