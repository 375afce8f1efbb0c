#version 450
// Shared memory across the workgroup with barriers inside a loop: a tree sum, then every thread
// reads a neighbour's slot written before the barrier.
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer In { uint v[]; };
layout(std430, binding = 1) buffer Out { uint o[]; };
shared uint s[64];
shared uint t[64];
void main() {
    uint tid = gl_LocalInvocationID.x;
    uint group = gl_WorkGroupID.x;
    uint value = v[group * 64u + tid];
    s[tid] = value;
    t[tid] = value * 3u + 1u;
    barrier();
    for (uint stride = 32u; stride > 0u; stride >>= 1u) {
        if (tid < stride) s[tid] += s[tid + stride];
        barrier();
    }
    uint neighbour = t[(tid + 17u) & 63u];
    barrier();
    t[tid] = neighbour ^ s[0];
    barrier();
    o[group * 128u + tid] = s[0];
    o[group * 128u + 64u + tid] = t[63u - tid];
}
