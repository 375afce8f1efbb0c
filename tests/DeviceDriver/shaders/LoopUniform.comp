#version 450
// A register that keeps a loop-invariant back-edge value while the body reads a uniform: threads
// that run one iteration must see the value from before the loop.
layout(local_size_x = 64) in;
layout(std140, binding = 2) uniform C1 { uvec4 c[4096]; };
layout(std430, binding = 1) buffer O { uint o[]; };
void main() {
    uint tid = gl_LocalInvocationID.x;
    uint cnt = (tid & 3u) + 1u;
    uint x = 1000u;
    uint y;
    do { y = x + c[0].x; x = tid + 5000u; cnt--; } while (cnt != 0u);
    o[tid * 12u] = y;
}
