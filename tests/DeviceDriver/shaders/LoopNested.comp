#version 450
// Nested loops with uniform trip counts and reads, break and continue, and a value carried
// around both back edges.
layout(local_size_x = 64) in;
layout(std140, binding = 0) uniform Constants { uvec4 c[256]; };
layout(std430, binding = 1) buffer Out { uint o[]; };
void main() {
    uint tid = gl_LocalInvocationID.x;
    uint acc = tid;
    uint carried = 7u;
    for (uint i = 0u; i < c[0].x; ++i) {
        if (((i + tid) & 7u) == 3u) continue;
        uint j = 0u;
        while (true) {
            acc = acc * 33u + (c[1u + ((i + j) & 127u)].y ^ carried);
            carried = i + tid;
            if (++j > (tid & 3u)) break;
        }
        if (acc % 97u == tid) break;
    }
    o[tid] = acc;
    o[64u + tid] = carried;
}
