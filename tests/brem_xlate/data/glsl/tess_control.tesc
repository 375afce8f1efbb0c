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

layout (vertices = 1) out;

layout (location = 0) out vec4 out_attr0[];

layout (location = 31) patch out vec4 patch_attr_0;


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
    temp_0 = intBitsToFloat(gl_InvocationID);
    out_attr0[gl_InvocationID].x = 0.0;
    temp_1 = intBitsToFloat(gl_InvocationID);
    out_attr0[gl_InvocationID].y = 0.0;
    temp_2 = intBitsToFloat(gl_InvocationID);
    out_attr0[gl_InvocationID].z = 0.0;
    temp_3 = intBitsToFloat(gl_InvocationID);
    out_attr0[gl_InvocationID].w = 1.0;
    // 0x000008: 0x0104000000070008 Mov32i
    // 0x000010: 0xEFF180008007FF08 Ast
    gl_TessLevelOuter[0] = 2.0;
    gl_TessLevelOuter[1] = intBitsToFloat(undef);
    gl_TessLevelOuter[2] = intBitsToFloat(undef);
    gl_TessLevelOuter[3] = intBitsToFloat(undef);
    // 0x000018: 0xEFF080008107FF08 Ast
    gl_TessLevelInner[0] = 2.0;
    gl_TessLevelInner[1] = intBitsToFloat(undef);
    // 0x000028: 0xEFF000008187FF08 Ast
    patch_attr_0.x = 2.0;
    // 0x000030: 0xEFD984800707FF00 Ald
    temp_4 = gl_in[undef].gl_Position.x;
    temp_5 = gl_in[undef].gl_Position.y;
    temp_6 = gl_in[undef].gl_Position.z;
    temp_7 = gl_in[undef].gl_Position.w;
    // 0x000038: 0xEFF180000707FF00 Ast
    temp_8 = intBitsToFloat(gl_InvocationID);
    gl_out[gl_InvocationID].gl_Position.x = temp_4;
    temp_9 = intBitsToFloat(gl_InvocationID);
    gl_out[gl_InvocationID].gl_Position.y = temp_5;
    temp_10 = intBitsToFloat(gl_InvocationID);
    gl_out[gl_InvocationID].gl_Position.z = temp_6;
    temp_11 = intBitsToFloat(gl_InvocationID);
    gl_out[gl_InvocationID].gl_Position.w = temp_7;
    // 0x000048: 0xEFF080000847FF00 Ast
    temp_12 = intBitsToFloat(gl_InvocationID);
    out_attr0[gl_InvocationID].y = temp_4;
    temp_13 = intBitsToFloat(gl_InvocationID);
    out_attr0[gl_InvocationID].z = temp_5;
    // 0x000050: 0xEFD87F810707FF04 Ald
    // 0x000058: 0xE30000000007000F Exit
    return;
}
