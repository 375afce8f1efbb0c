#version 450
// The subgroup operations the translated modules use, in uniform and divergent control flow.
#extension GL_KHR_shader_subgroup_basic : require
#extension GL_KHR_shader_subgroup_vote : require
#extension GL_KHR_shader_subgroup_ballot : require
#extension GL_KHR_shader_subgroup_shuffle : require
#extension GL_KHR_shader_subgroup_shuffle_relative : require
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer In { uint v[]; };
layout(std430, binding = 1) buffer Out { uint o[]; };
void main() {
    uint tid = gl_LocalInvocationID.x;
    uint lane = gl_SubgroupInvocationID;
    uint size = gl_SubgroupSize;
    uint value = v[tid];
    uint base = tid * 16u;
    o[base + 0u] = lane;
    o[base + 1u] = gl_SubgroupID;
    o[base + 2u] = size;
    o[base + 3u] = subgroupBallot(value % 3u == 0u).x;
    o[base + 4u] = subgroupShuffle(value, (lane * 5u + 3u) & (size - 1u));
    o[base + 5u] = subgroupShuffleXor(value, 1u);
    o[base + 6u] = subgroupShuffleDown(value, 1u);
    o[base + 7u] = subgroupShuffleUp(value, 2u);
    o[base + 8u] = subgroupBroadcastFirst(value);
    o[base + 9u] = subgroupAny(value == 5u) ? 1u : 0u;
    o[base + 10u] = subgroupAll(value < 1000u) ? 1u : 0u;
    o[base + 11u] = subgroupBallotBitCount(subgroupBallot((value & 1u) != 0u));
    if ((tid & 1u) == 0u) {
        o[base + 12u] = subgroupBallot(true).x;
        o[base + 13u] = subgroupBroadcastFirst(value);
        o[base + 14u] = subgroupShuffle(value, lane ^ 2u);
    } else {
        o[base + 12u] = subgroupBallot(value > 50u).x;
        o[base + 13u] = subgroupElect() ? 1u : 0u;
    }
}
