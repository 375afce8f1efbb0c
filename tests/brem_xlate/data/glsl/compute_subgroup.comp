#version 460 core
#extension GL_ARB_gpu_shader_int64 : enable
#extension GL_ARB_shader_ballot : enable
#extension GL_KHR_shader_subgroup_shuffle : enable
#extension GL_KHR_shader_subgroup_shuffle_relative : enable
#extension GL_ARB_shader_group_vote : enable
#extension GL_EXT_shader_image_load_formatted : enable
#extension GL_EXT_texture_shadow_lod : enable
#extension GL_ARB_compute_shader : enable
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

layout (set = 0, binding = 1, std430) buffer _cp_s0
{
    uint data[];
} cp_s0;

layout (set = 0, binding = 2, std430) buffer _cp_s1
{
    uint data[];
} cp_s1;

layout (set = 0, binding = 3, std430) buffer _cp_s2
{
    uint data[];
} cp_s2;

layout (set = 0, binding = 4, std430) buffer _cp_s3
{
    uint data[];
} cp_s3;

layout (set = 0, binding = 5, std430) buffer _cp_s4
{
    uint data[];
} cp_s4;

layout (local_size_x = 16, local_size_y = 1, local_size_z = 1) in;

float Helper_SwizzleAdd(float x, float y, int mask)
{
    vec4 xLut = vec4(1.0, -1.0, 1.0, 0.0);
    vec4 yLut = vec4(1.0, 1.0, -1.0, 1.0);
    int lutIdx = (mask >> (int(gl_SubGroupInvocationARB & 3u) * 2)) & 3;
    return x * xLut[lutIdx] + y * yLut[lutIdx];
}

int Shuffle(int a0, int a1, int a2, out int a3);
int ShuffleUp(int a0, int a1, int a2, out int a3);
int ShuffleDown(int a0, int a1, int a2, out int a3);
int ShuffleXor(int a0, int a1, int a2, out int a3);

int Shuffle(int a0, int a1, int a2, out int a3)
{
    int temp_0;
    uint temp_1;
    int temp_2;
    precise float temp_3;
    int temp_4;
    int temp_5;
    int temp_6;
    int temp_7;
    int temp_8;
    int temp_9;
    bool temp_10;
    precise float temp_11;
    uint temp_12;
    temp_0 = a2 & 31;
    temp_1 = uint(a2) >> 8;
    temp_2 = int(temp_1) & 31;
    temp_3 = uintBitsToFloat(gl_SubGroupInvocationARB);
    temp_4 = floatBitsToInt(temp_3) & temp_2;
    temp_5 = ~temp_2;
    temp_6 = temp_0 & temp_5;
    temp_7 = temp_6 | temp_4;
    temp_8 = a1 & temp_5;
    temp_9 = temp_8 | temp_4;
    temp_10 = uint(temp_9) <= uint(temp_7);
    a3 = (temp_10 ? -1 : 0);
    temp_11 = subgroupShuffle(intBitsToFloat(a0), uint(temp_9));
    temp_12 = uint(temp_10 ? floatBitsToInt(temp_11) : a0);
    return int(temp_12);
}

int ShuffleUp(int a0, int a1, int a2, out int a3)
{
    int temp_13;
    uint temp_14;
    int temp_15;
    precise float temp_16;
    int temp_17;
    int temp_18;
    int temp_19;
    int temp_20;
    int temp_21;
    bool temp_22;
    precise float temp_23;
    uint temp_24;
    temp_13 = a2 & 31;
    temp_14 = uint(a2) >> 8;
    temp_15 = int(temp_14) & 31;
    temp_16 = uintBitsToFloat(gl_SubGroupInvocationARB);
    temp_17 = floatBitsToInt(temp_16) & temp_15;
    temp_18 = ~temp_15;
    temp_19 = temp_13 & temp_18;
    temp_20 = temp_19 | temp_17;
    temp_21 = floatBitsToInt(temp_16) - a1;
    temp_22 = temp_21 >= temp_17;
    a3 = (temp_22 ? -1 : 0);
    temp_23 = subgroupShuffle(intBitsToFloat(a0), uint(temp_21));
    temp_24 = uint(temp_22 ? floatBitsToInt(temp_23) : a0);
    return int(temp_24);
}

int ShuffleDown(int a0, int a1, int a2, out int a3)
{
    int temp_25;
    uint temp_26;
    int temp_27;
    precise float temp_28;
    int temp_29;
    int temp_30;
    int temp_31;
    int temp_32;
    int temp_33;
    bool temp_34;
    precise float temp_35;
    uint temp_36;
    temp_25 = a2 & 31;
    temp_26 = uint(a2) >> 8;
    temp_27 = int(temp_26) & 31;
    temp_28 = uintBitsToFloat(gl_SubGroupInvocationARB);
    temp_29 = floatBitsToInt(temp_28) & temp_27;
    temp_30 = ~temp_27;
    temp_31 = temp_25 & temp_30;
    temp_32 = temp_31 | temp_29;
    temp_33 = floatBitsToInt(temp_28) + a1;
    temp_34 = uint(temp_33) <= uint(temp_32);
    a3 = (temp_34 ? -1 : 0);
    temp_35 = subgroupShuffle(intBitsToFloat(a0), uint(temp_33));
    temp_36 = uint(temp_34 ? floatBitsToInt(temp_35) : a0);
    return int(temp_36);
}

int ShuffleXor(int a0, int a1, int a2, out int a3)
{
    int temp_37;
    uint temp_38;
    int temp_39;
    precise float temp_40;
    int temp_41;
    int temp_42;
    int temp_43;
    int temp_44;
    int temp_45;
    bool temp_46;
    precise float temp_47;
    uint temp_48;
    temp_37 = a2 & 31;
    temp_38 = uint(a2) >> 8;
    temp_39 = int(temp_38) & 31;
    temp_40 = uintBitsToFloat(gl_SubGroupInvocationARB);
    temp_41 = floatBitsToInt(temp_40) & temp_39;
    temp_42 = ~temp_39;
    temp_43 = temp_37 & temp_42;
    temp_44 = temp_43 | temp_41;
    temp_45 = floatBitsToInt(temp_40) ^ a1;
    temp_46 = uint(temp_45) <= uint(temp_44);
    a3 = (temp_46 ? -1 : 0);
    temp_47 = subgroupShuffle(intBitsToFloat(a0), uint(temp_45));
    temp_48 = uint(temp_46 ? floatBitsToInt(temp_47) : a0);
    return int(temp_48);
}

void main()
{
    precise float temp_49;
    precise float temp_50;
    int temp_51;
    int temp_52;
    int temp_53;
    uint temp_54;
    precise float temp_55;
    uint temp_56;
    precise float temp_57;
    uint temp_58;
    precise float temp_59;
    uint temp_60;
    precise float temp_61;
    int temp_62;
    int temp_63;
    int temp_64;
    int temp_65;
    int temp_66;
    uint temp_67;
    int temp_68;
    int temp_69;
    int temp_70;
    int temp_71;
    int temp_72;
    int temp_73;
    int temp_74;
    int temp_75;
    int temp_76;
    int temp_77;
    int temp_78;
    int temp_79;
    int temp_80;
    int temp_81;
    int temp_82;
    int temp_83;
    int temp_84;
    int temp_85;
    int temp_86;
    int temp_87;
    bool temp_88;
    bool temp_89;
    uint temp_90;
    bool temp_91;
    bool temp_92;
    uint temp_93;
    bool temp_94;
    int temp_95;
    int temp_96;
    int temp_97;
    int temp_98;
    int temp_99;
    int temp_100;
    int temp_101;
    int temp_102;
    int temp_103;
    int temp_104;
    int temp_105;
    int temp_106;
    int temp_107;
    int temp_108;
    precise float temp_109;
    precise float temp_110;
    int temp_111;
    uint temp_112;
    int temp_113;
    uint temp_114;
    int temp_115;
    uint temp_116;
    int temp_117;
    uint temp_118;
    int temp_119;
    uint temp_120;
    int temp_121;
    uint temp_122;
    int temp_123;
    uint temp_124;
    int temp_125;
    uint temp_126;
    int temp_127;
    uint temp_128;
    int temp_129;
    uint temp_130;
    // 0x000008: 0xF0C8000002170000 S2r
    temp_49 = uintBitsToFloat(gl_LocalInvocationID.x);
    // 0x000010: 0xF0C8000002570001 S2r
    temp_50 = uintBitsToFloat(gl_WorkGroupID.x);
    // 0x000018: 0x5C18020000070102 Iscadd
    temp_51 = floatBitsToInt(temp_50) << 4;
    temp_52 = temp_51 + floatBitsToInt(temp_49);
    // 0x000028: 0x3848000000270203 Shl
    temp_53 = temp_52 << 2;
    // 0x000030: 0x4C10800004470304 Iadd
    // 0x000038: 0x4C1008000457FF05 Iadd
    // 0x000048: 0xEED4200000070406 Ldg
    temp_54 = uint(temp_53) >> 2;
    temp_55 = uintBitsToFloat(cp_s0.data[int(temp_54)]);
    // 0x000050: 0x4C10800004870304 Iadd
    // 0x000058: 0x4C1008000497FF05 Iadd
    // 0x000068: 0xEED4200000070407 Ldg
    temp_56 = uint(temp_53) >> 2;
    temp_57 = uintBitsToFloat(cp_s1.data[int(temp_56)]);
    // 0x000070: 0x4C10800005C70304 Iadd
    // 0x000078: 0x4C10080005D7FF05 Iadd
    // 0x000088: 0xEED4200000070408 Ldg
    temp_58 = uint(temp_53) >> 2;
    temp_59 = uintBitsToFloat(cp_s2.data[int(temp_58)]);
    // 0x000090: 0x4C10800006070304 Iadd
    // 0x000098: 0x4C1008000617FF05 Iadd
    // 0x0000A8: 0xEED4200000070409 Ldg
    temp_60 = uint(temp_53) >> 2;
    temp_61 = uintBitsToFloat(cp_s3.data[int(temp_60)]);
    // 0x0000B0: 0x0400000001F7070B Lop32i
    temp_62 = floatBitsToInt(temp_57) & 31;
    // 0x0000B8: 0xEF10001C20B70614 Shfl
    temp_64 = Shuffle(floatBitsToInt(temp_55), temp_62, 7, temp_63);
    // 0x0000C8: 0xEF11700C70170615 Shfl
    temp_66 = ShuffleUp(floatBitsToInt(temp_55), 1, 0x1C03, temp_65);
    // 0x0000D0: 0x382800000057070C Shr
    temp_67 = floatBitsToUint(temp_57) >> 5;
    // 0x0000D8: 0x0400000000770C0C Lop32i
    temp_68 = int(temp_67) & 7;
    // 0x0000E8: 0x010000000077000D Mov32i
    // 0x0000F0: 0xEF12068080C70616 Shfl
    temp_70 = ShuffleDown(floatBitsToInt(temp_55), temp_68, 7, temp_69);
    // 0x0000F8: 0xEF13007CF0570617 Shfl
    temp_72 = ShuffleXor(floatBitsToInt(temp_55), 5, 31, temp_71);
    // 0x000108: 0x38E8000000F7FF18 P2r
    temp_73 = (temp_63 != 0) ? 1 : 0;
    temp_74 = (temp_65 != 0) ? 2 : 0;
    temp_75 = temp_73 | temp_74;
    temp_76 = (temp_69 != 0) ? 4 : 0;
    temp_77 = temp_75 | temp_76;
    temp_78 = (temp_71 != 0) ? 8 : 0;
    temp_79 = temp_77 | temp_78;
    temp_80 = (undef != 0) ? 16 : 0;
    temp_81 = temp_79 | temp_80;
    temp_82 = (undef != 0) ? 32 : 0;
    temp_83 = temp_81 | temp_82;
    temp_84 = (undef != 0) ? 64 : 0;
    temp_85 = temp_83 | temp_84;
    temp_86 = temp_85 & 15;
    // 0x000110: 0x040000000017060E Lop32i
    temp_87 = floatBitsToInt(temp_55) & 1;
    // 0x000118: 0x366A038000070E2F Isetp
    temp_88 = temp_87 != 0;
    // 0x000128: 0x50D8028000070019 Vote
    temp_89 = allInvocationsARB(temp_88);
    temp_90 = unpackUint2x32(ballotARB(temp_88)).x;
    // 0x000130: 0x50D926800007001A Vote
    temp_91 = !temp_88;
    temp_92 = anyInvocationARB(temp_91);
    temp_93 = unpackUint2x32(ballotARB(temp_91)).x;
    // 0x000138: 0x50DA4280000700FF Vote
    temp_94 = allInvocationsEqualARB(temp_88);
    // 0x000148: 0x38E800000077FF1B P2r
    temp_95 = temp_89 ? 1 : 0;
    temp_96 = temp_92 ? 2 : 0;
    temp_97 = temp_95 | temp_96;
    temp_98 = temp_94 ? 4 : 0;
    temp_99 = temp_97 | temp_98;
    temp_100 = (temp_71 != 0) ? 8 : 0;
    temp_101 = temp_99 | temp_100;
    temp_102 = (undef != 0) ? 16 : 0;
    temp_103 = temp_101 | temp_102;
    temp_104 = temp_88 ? 32 : 0;
    temp_105 = temp_103 | temp_104;
    temp_106 = (undef != 0) ? 64 : 0;
    temp_107 = temp_105 | temp_106;
    temp_108 = temp_107 & 7;
    // 0x000150: 0x50F8000E4097081C Fswzadd
    temp_109 = Helper_SwizzleAdd(temp_59, temp_61, 228);
    // 0x000158: 0x50F80001B087091D Fswzadd
    temp_110 = Helper_SwizzleAdd(temp_61, temp_59, 27);
    // 0x000168: 0x384800000067021E Shl
    temp_111 = temp_52 << 6;
    // 0x000170: 0x4C10800004C71E04 Iadd
    // 0x000178: 0x4C10080004D7FF05 Iadd
    // 0x000188: 0xEEDC200000070414 Stg
    temp_112 = uint(temp_111) >> 2;
    cp_s4.data[int(temp_112)] = uint(temp_64);
    // 0x000190: 0xEEDC200000470415 Stg
    temp_113 = temp_111 + 4;
    temp_114 = uint(temp_113) >> 2;
    cp_s4.data[int(temp_114)] = uint(temp_66);
    // 0x000198: 0xEEDC200000870416 Stg
    temp_115 = temp_111 + 8;
    temp_116 = uint(temp_115) >> 2;
    cp_s4.data[int(temp_116)] = uint(temp_70);
    // 0x0001A8: 0xEEDC200000C70417 Stg
    temp_117 = temp_111 + 12;
    temp_118 = uint(temp_117) >> 2;
    cp_s4.data[int(temp_118)] = uint(temp_72);
    // 0x0001B0: 0xEEDC200001070418 Stg
    temp_119 = temp_111 + 16;
    temp_120 = uint(temp_119) >> 2;
    cp_s4.data[int(temp_120)] = uint(temp_86);
    // 0x0001B8: 0xEEDC200001470419 Stg
    temp_121 = temp_111 + 20;
    temp_122 = uint(temp_121) >> 2;
    cp_s4.data[int(temp_122)] = temp_90;
    // 0x0001C8: 0xEEDC20000187041A Stg
    temp_123 = temp_111 + 24;
    temp_124 = uint(temp_123) >> 2;
    cp_s4.data[int(temp_124)] = temp_93;
    // 0x0001D0: 0xEEDC200001C7041B Stg
    temp_125 = temp_111 + 28;
    temp_126 = uint(temp_125) >> 2;
    cp_s4.data[int(temp_126)] = uint(temp_108);
    // 0x0001D8: 0xEEDC20000207041C Stg
    temp_127 = temp_111 + 32;
    temp_128 = uint(temp_127) >> 2;
    cp_s4.data[int(temp_128)] = floatBitsToUint(temp_109);
    // 0x0001E8: 0xEEDC20000247041D Stg
    temp_129 = temp_111 + 36;
    temp_130 = uint(temp_129) >> 2;
    cp_s4.data[int(temp_130)] = floatBitsToUint(temp_110);
    // 0x0001F0: 0xE30000000007000F Exit
    return;
}
