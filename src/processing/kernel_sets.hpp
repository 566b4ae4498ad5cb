#pragma once
// The instruction sets every vector kernel is built for, best first, and the one the kernels use
// now: chosen once for the running processor in resample_hwy.cpp, where tests can switch it.

#include <cstddef>

namespace pixmoor::detail {

enum KernelSet : std::size_t { kAvx3, kAvx2, kSse4, kSsse3, kBaseline, kKernelSets };

std::size_t chosen_kernel_set();

}  // namespace pixmoor::detail

// Each kernel NAME per set, null for a set it was not compiled for: NAME_kernels[set].
#define PIXMOOR_KERNELS(NAME)                                                                        \
    const decltype(&HWY_STATIC_DISPATCH(NAME)) NAME##_kernels[pixmoor::detail::kKernelSets] = {      \
        HWY_CHOOSE_AVX3(NAME), HWY_CHOOSE_AVX2(NAME), HWY_CHOOSE_SSE4(NAME), HWY_CHOOSE_SSSE3(NAME), \
        HWY_CHOOSE_FALLBACK(NAME)}
