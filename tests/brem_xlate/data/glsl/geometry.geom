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

layout (invocations = 1, triangles) in;
layout (triangle_strip, max_vertices = 3) out;

layout (location = 0) in vec4 in_attr0[];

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
    precise float temp_7;
    precise float temp_8;
    precise float temp_9;
    precise float temp_10;
    precise float temp_11;
    precise float temp_12;
    precise float temp_13;
    precise float temp_14;
    precise float temp_15;
    precise float temp_16;
    precise float temp_17;
    precise float temp_18;
    precise float temp_19;
    precise float temp_20;
    precise float temp_21;
    precise float temp_22;
    precise float temp_23;
    out_attr0.x = 0.0;
    out_attr0.y = 0.0;
    out_attr0.z = 0.0;
    out_attr0.w = 1.0;
    // 0x000008: 0x0100000000070008 Mov32i
    // 0x000010: 0xEFD0000000070809 Isberd
    // 0x000018: 0xEFD984800707FF00 Ald
    temp_0 = gl_in[0].gl_Position.x;
    temp_1 = gl_in[0].gl_Position.y;
    temp_2 = gl_in[0].gl_Position.z;
    temp_3 = gl_in[0].gl_Position.w;
    // 0x000028: 0xEFD984800807FF04 Ald
    temp_4 = in_attr0[0].x;
    temp_5 = in_attr0[0].y;
    temp_6 = in_attr0[0].z;
    temp_7 = in_attr0[0].w;
    // 0x000030: 0xEFF180000707FF00 Ast
    gl_Position.x = temp_0;
    gl_Position.y = temp_1;
    gl_Position.z = temp_2;
    gl_Position.w = temp_3;
    // 0x000038: 0xEFF180000807FF04 Ast
    out_attr0.x = temp_4;
    out_attr0.y = temp_5;
    out_attr0.z = temp_6;
    out_attr0.w = temp_7;
    // 0x000048: 0xFBE000800FF70A0A Out
    EmitVertex();
    // 0x000050: 0x0100000000170008 Mov32i
    // 0x000058: 0xEFD0000000070809 Isberd
    // 0x000068: 0xEFD984800707FF00 Ald
    temp_8 = gl_in[1].gl_Position.x;
    temp_9 = gl_in[1].gl_Position.y;
    temp_10 = gl_in[1].gl_Position.z;
    temp_11 = gl_in[1].gl_Position.w;
    // 0x000070: 0xEFD984800807FF04 Ald
    temp_12 = in_attr0[1].x;
    temp_13 = in_attr0[1].y;
    temp_14 = in_attr0[1].z;
    temp_15 = in_attr0[1].w;
    // 0x000078: 0xEFF180000707FF00 Ast
    gl_Position.x = temp_8;
    gl_Position.y = temp_9;
    gl_Position.z = temp_10;
    gl_Position.w = temp_11;
    // 0x000088: 0xEFF180000807FF04 Ast
    out_attr0.x = temp_12;
    out_attr0.y = temp_13;
    out_attr0.z = temp_14;
    out_attr0.w = temp_15;
    // 0x000090: 0xFBE000800FF70A0A Out
    EmitVertex();
    // 0x000098: 0x0100000000270008 Mov32i
    // 0x0000A8: 0xEFD0000000070809 Isberd
    // 0x0000B0: 0xEFD984800707FF00 Ald
    temp_16 = gl_in[2].gl_Position.x;
    temp_17 = gl_in[2].gl_Position.y;
    temp_18 = gl_in[2].gl_Position.z;
    temp_19 = gl_in[2].gl_Position.w;
    // 0x0000B8: 0xEFD984800807FF04 Ald
    temp_20 = in_attr0[2].x;
    temp_21 = in_attr0[2].y;
    temp_22 = in_attr0[2].z;
    temp_23 = in_attr0[2].w;
    // 0x0000C8: 0xEFF180000707FF00 Ast
    gl_Position.x = temp_16;
    gl_Position.y = temp_17;
    gl_Position.z = temp_18;
    gl_Position.w = temp_19;
    // 0x0000D0: 0xEFF180000807FF04 Ast
    out_attr0.x = temp_20;
    out_attr0.y = temp_21;
    out_attr0.z = temp_22;
    out_attr0.w = temp_23;
    // 0x0000D8: 0xFBE001800FF70A0A Out
    EmitVertex();
    EndPrimitive();
    // 0x0000E8: 0xE30000000007000F Exit
    return;
}
