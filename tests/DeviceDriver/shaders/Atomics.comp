#version 450
// Atomics on storage buffers across workgroups and on shared memory within one.
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer In { uint v[]; };
layout(std430, binding = 1) buffer Counters { uint add; uint mn; uint mx; uint andv; uint orv; uint xorv; uint cas; uint slots[]; };
layout(std430, binding = 2) buffer Out { uint o[]; };
shared uint sharedSum;
void main() {
    uint tid = gl_LocalInvocationID.x;
    uint global = gl_WorkGroupID.x * 64u + tid;
    uint value = v[global];
    if (tid == 0u) sharedSum = 0u;
    barrier();
    atomicAdd(sharedSum, value);
    atomicAdd(add, value);
    atomicMin(mn, value);
    atomicMax(mx, value);
    atomicAnd(andv, ~(1u << (global & 31u)) | value);
    atomicOr(orv, value << (global & 7u));
    atomicXor(xorv, value);
    uint old;
    do {
        old = cas;
    } while (atomicCompSwap(cas, old, old + global + 1u) != old);
    // Every thread takes a distinct ticket; the ticket's slot records who took it.
    uint ticket = atomicAdd(slots[0], 1u);
    atomicExchange(slots[1u + ticket], global + 1u);
    barrier();
    o[global] = sharedSum;
}
