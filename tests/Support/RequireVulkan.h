#pragma once
// For tests that run modules: skips the test, saying why, when the machine has no Vulkan device.
#include <gtest/gtest.h>

#include "Support/VulkanCompute.h"

#define FERROW_REQUIRE_VULKAN(compute)                                                    \
    ::Ferrow::Tests::VulkanCompute* compute = ::Ferrow::Tests::VulkanCompute::Instance(); \
    if (compute == nullptr) GTEST_SKIP() << ::Ferrow::Tests::VulkanCompute::UnavailableReason()
