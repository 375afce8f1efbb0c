#version 450
// 64-bit integer arithmetic on values built from and split into 32-bit words.
#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer In { uvec2 v[]; };
layout(std430, binding = 1) buffer Out { uvec2 o[]; };
void main() {
    uint tid = gl_LocalInvocationID.x;
    uint64_t a = pack64(v[tid * 2u]);
    uint64_t b = pack64(v[tid * 2u + 1u]);
    int64_t sa = int64_t(a);
    int64_t sb = int64_t(b);
    uint shift = uint(b) & 63u;
    uint base = tid * 10u;
    o[base + 0u] = unpack32(a + b);
    o[base + 1u] = unpack32(a - b);
    o[base + 2u] = unpack32(a * b);
    o[base + 3u] = unpack32(a << shift);
    o[base + 4u] = unpack32(a >> shift);
    o[base + 5u] = unpack32(uint64_t(sa >> shift));
    o[base + 6u] = uvec2(a < b ? 1u : 0u, sa < sb ? 1u : 0u);
    o[base + 7u] = unpack32(b == 0ul ? 0ul : a / b);
    o[base + 8u] = unpack32(uint64_t(int64_t(int(a))) + uint64_t(uint(b)));
    o[base + 9u] = unpack32(a ^ (b | (a & 0xF0F0F0F0F0F0F0F0ul)));
}
