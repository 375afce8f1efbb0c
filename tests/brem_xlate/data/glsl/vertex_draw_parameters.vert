#version 460 core
#extension GL_ARB_gpu_shader_int64 : enable
#extension GL_ARB_shader_ballot : enable
#extension GL_KHR_shader_subgroup_shuffle : enable
#extension GL_KHR_shader_subgroup_shuffle_relative : enable
#extension GL_ARB_shader_group_vote : enable
#extension GL_EXT_shader_image_load_formatted : enable
#extension GL_EXT_texture_shadow_lod : enable
#extension GL_ARB_shader_draw_parameters : enable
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

layout (location = 0) in vec4 in_attr0;

layout (location = 0) out vec4 out_attr0;


void main()
{
    precise float temp_0;
    precise float temp_1;
    precise float temp_2;
    precise float temp_3;
    precise float temp_4;
    precise float temp_5;
    precise float temp_6;
    int temp_7;
    precise float temp_8;
    temp_0 = support_buffer.point_size;
    gl_PointSize = temp_0;
    gl_Position.x = 0.0;
    gl_Position.y = 0.0;
    gl_Position.z = 0.0;
    gl_Position.w = 1.0;
    out_attr0.x = 0.0;
    out_attr0.y = 0.0;
    out_attr0.z = 0.0;
    out_attr0.w = 1.0;
    // 0x000008: 0xEFD9FF800807FF00 Ald
    temp_1 = in_attr0.x;
    temp_2 = in_attr0.y;
    temp_3 = in_attr0.z;
    temp_4 = in_attr0.w;
    // 0x000010: 0xEFD87F802F87FF04 Ald
    temp_5 = intBitsToFloat(gl_InstanceIndex);
    temp_6 = intBitsToFloat(gl_BaseInstanceARB);
    temp_7 = floatBitsToInt(temp_5) - floatBitsToInt(temp_6);
    // 0x000018: 0xEFD87F802FC7FF05 Ald
    temp_8 = intBitsToFloat(gl_VertexIndex);
    // 0x000028: 0xEFF180000707FF00 Ast
    gl_Position.x = temp_1;
    gl_Position.y = temp_2;
    gl_Position.z = temp_3;
    gl_Position.w = temp_4;
    // 0x000030: 0xEFF080000807FF04 Ast
    out_attr0.x = intBitsToFloat(temp_7);
    out_attr0.y = temp_8;
    // 0x000038: 0xEFF0000006C7FF00 Ast
    gl_PointSize = temp_1;
    // 0x000048: 0xE30000000007000F Exit
    return;
}
