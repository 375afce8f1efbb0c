#version 460 core
#extension GL_ARB_gpu_shader_int64 : enable
#extension GL_ARB_shader_ballot : enable
#extension GL_KHR_shader_subgroup_shuffle : enable
#extension GL_KHR_shader_subgroup_shuffle_relative : enable
#extension GL_ARB_shader_group_vote : enable
#extension GL_EXT_shader_image_load_formatted : enable
#extension GL_EXT_texture_shadow_lod : enable
#extension GL_ARB_fragment_shader_interlock : enable
#extension GL_NV_viewport_array2 : enable
#pragma optionNV(fastmath off)

const int undef = 0;

layout (set = 0, binding = 0, std140) uniform _support_buffer
{
    uint alpha_test;
    uint is_bgra[8];
    precise vec4 viewport_inverse;
    precise vec4 viewport_size;
    int frag_scale_count;
    precise float render_scale[73];
    ivec4 tfe_offset;
    int tfe_vertex_count;
    precise float point_size;
    precise vec4 pcss;
    precise vec4 shadow_spread;
} support_buffer;

layout (location = 0) in vec4 in_attr0;
layout (location = 5) flat in vec4 in_attr5;

layout (location = 0) out vec4 out_attr0;
layout (location = 1) out vec4 out_attr1;

layout (early_fragment_tests) in;

layout (origin_upper_left) in vec4 gl_FragCoord;


void main()
{
    precise float temp_0;
    precise float temp_1;
    precise float temp_2;
    precise float temp_3;
    precise float temp_4;
    precise float temp_5;
    precise float temp_6;
    precise float temp_7;
    precise float temp_8;
    precise float temp_9;
    precise float temp_10;
    precise float temp_11;
    precise float temp_12;
    precise float temp_13;
    precise float temp_14;
    // 0x000008: 0xE000000800070000 Ipa
    temp_0 = in_attr0.x;
    temp_1 = gl_FragCoord.w;
    temp_2 = temp_0 * temp_1;
    // 0x000010: 0xE040000840070001 Ipa
    temp_3 = in_attr0.y;
    temp_4 = gl_FragCoord.w;
    temp_5 = temp_3 * temp_4;
    temp_6 = temp_5 * temp_2;
    // 0x000018: 0xE088000D00070002 Ipa
    temp_7 = in_attr5.x;
    temp_8 = clamp(temp_7, 0.0, 1.0);
    // 0x000028: 0xE000000740070003 Ipa
    temp_9 = gl_FragCoord.y;
    temp_10 = support_buffer.render_scale[0];
    temp_11 = temp_9 / temp_10;
    // 0x000030: 0xE000000700070004 Ipa
    temp_12 = gl_FragCoord.x;
    temp_13 = support_buffer.render_scale[0];
    temp_14 = temp_12 / temp_13;
    // 0x000038: 0x0103F00000070005 Mov32i
    // 0x000048: 0x0100000000070006 Mov32i
    // 0x000050: 0x0103F80000070007 Mov32i
    // 0x000058: 0xE30000000007000F Exit
    out_attr0.x = temp_2;
    out_attr0.y = temp_6;
    out_attr0.z = temp_8;
    out_attr0.w = temp_11;
    out_attr1.x = temp_14;
    out_attr1.y = 0.5;
    out_attr1.z = 0.0;
    out_attr1.w = 1.0;
    return;
}
