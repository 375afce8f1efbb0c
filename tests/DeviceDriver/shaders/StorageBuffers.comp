#version 450
// Several storage buffers with runtime arrays, gathered and scattered through indices read from
// memory, their lengths queried, and a uniform array indexed by a computed value.
layout(local_size_x = 64) in;
layout(std140, binding = 0) uniform Table { uvec4 table[64]; };
layout(std430, binding = 1) buffer Indices { uint index[]; };
layout(std430, binding = 2) readonly buffer Source { uint src[]; };
layout(std430, set = 1, binding = 0) buffer Dest { uint lengths[2]; uint dst[]; };
void main() {
    uint tid = gl_GlobalInvocationID.x;
    uint i = index[tid];
    uint gathered = src[i % uint(src.length())];
    dst[(tid * 7u) % uint(dst.length())] = gathered + table[(gathered ^ tid) & 63u].z;
    if (tid == 0u) {
        lengths[0] = uint(src.length());
        lengths[1] = uint(dst.length());
    }
}
