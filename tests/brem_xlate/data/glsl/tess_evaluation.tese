#version 460 core
#extension GL_ARB_gpu_shader_int64 : enable
#extension GL_ARB_shader_ballot : enable
#extension GL_KHR_shader_subgroup_shuffle : enable
#extension GL_KHR_shader_subgroup_shuffle_relative : enable
#extension GL_ARB_shader_group_vote : enable
#extension GL_EXT_shader_image_load_formatted : enable
#extension GL_EXT_texture_shadow_lod : enable
#extension GL_ARB_shader_viewport_layer_array : enable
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

layout (triangles, fractional_odd_spacing, cw) in;

layout (location = 0) in vec4 in_attr0[];

layout (location = 0) out vec4 out_attr0;

layout (location = 31) patch in vec4 patch_attr_0;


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
    out_attr0.x = 0.0;
    out_attr0.y = 0.0;
    out_attr0.z = 0.0;
    out_attr0.w = 1.0;
    // 0x000008: 0xEFD8FF802F07FF00 Ald
    temp_0 = gl_TessCoord.x;
    temp_1 = gl_TessCoord.y;
    // 0x000010: 0xEFD87F808187FF02 Ald
    temp_2 = patch_attr_0.x;
    // 0x000018: 0xEFD801000807FF03 Ald
    temp_3 = in_attr0[floatBitsToInt(temp_2)].x;
    // 0x000028: 0xEFD981000707FF04 Ald
    temp_4 = gl_in[floatBitsToInt(temp_2)].gl_Position.x;
    temp_5 = gl_in[floatBitsToInt(temp_2)].gl_Position.y;
    temp_6 = gl_in[floatBitsToInt(temp_2)].gl_Position.z;
    temp_7 = gl_in[floatBitsToInt(temp_2)].gl_Position.w;
    // 0x000030: 0xEFF180000707FF04 Ast
    gl_Position.x = temp_4;
    gl_Position.y = temp_5;
    gl_Position.z = temp_6;
    gl_Position.w = temp_7;
    // 0x000038: 0xEFF180000807FF00 Ast
    out_attr0.x = temp_0;
    out_attr0.y = temp_1;
    out_attr0.z = temp_2;
    out_attr0.w = temp_3;
    // 0x000048: 0xE30000000007000F Exit
    return;
}
