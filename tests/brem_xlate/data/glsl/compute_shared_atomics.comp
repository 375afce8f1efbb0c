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

shared uint shared_memory[64];
layout (local_size_x = 16, local_size_y = 1, local_size_z = 1) in;

int AtomicMaxS32_c0o80(int a0, int a1);
int AtomicMinS32_c0o80(int a0, int a1);
void SharedStore8_0(int a0, int a1);
int SharedAtomicMax_0(int a0, int a1);

int AtomicMaxS32_c0o80(int a0, int a1)
{
    uint temp_0;
    bool temp_1;
    precise float temp_2;
    int temp_3;
    uint temp_4;
    temp_0 = uint(a0) >> 2;
    do
    {
        temp_2 = uintBitsToFloat(cp_s3.data[int(temp_0)]);
        temp_3 = max(floatBitsToInt(temp_2), a1);
        temp_4 = atomicCompSwap(cp_s3.data[int(temp_0)], floatBitsToUint(temp_2), uint(temp_3));
        temp_1 = int(temp_4) != floatBitsToInt(temp_2);
    }
    while (temp_1);
    return floatBitsToInt(temp_2);
}

int AtomicMinS32_c0o80(int a0, int a1)
{
    uint temp_5;
    bool temp_6;
    precise float temp_7;
    int temp_8;
    uint temp_9;
    temp_5 = uint(a0) >> 2;
    do
    {
        temp_7 = uintBitsToFloat(cp_s3.data[int(temp_5)]);
        temp_8 = min(floatBitsToInt(temp_7), a1);
        temp_9 = atomicCompSwap(cp_s3.data[int(temp_5)], floatBitsToUint(temp_7), uint(temp_8));
        temp_6 = int(temp_9) != floatBitsToInt(temp_7);
    }
    while (temp_6);
    return floatBitsToInt(temp_7);
}

void SharedStore8_0(int a0, int a1)
{
    uint temp_10;
    int temp_11;
    int temp_12;
    bool temp_13;
    precise float temp_14;
    int temp_15;
    uint temp_16;
    temp_10 = uint(a0) >> 2;
    temp_11 = a0 & 3;
    temp_12 = temp_11 << 3;
    do
    {
        temp_14 = uintBitsToFloat(shared_memory[min(temp_10, 63u)]);
        temp_15 = bitfieldInsert(floatBitsToInt(temp_14), a1, temp_12, 8);
        temp_16 = atomicCompSwap(shared_memory[min(temp_10, 63u)], floatBitsToUint(temp_14), uint(temp_15));
        temp_13 = int(temp_16) != floatBitsToInt(temp_14);
    }
    while (temp_13);
    return;
}

int SharedAtomicMax_0(int a0, int a1)
{
    bool temp_17;
    precise float temp_18;
    int temp_19;
    uint temp_20;
    do
    {
        temp_18 = uintBitsToFloat(shared_memory[min(uint(a0), 63u)]);
        temp_19 = max(floatBitsToInt(temp_18), a1);
        temp_20 = atomicCompSwap(shared_memory[min(uint(a0), 63u)], floatBitsToUint(temp_18), uint(temp_19));
        temp_17 = int(temp_20) != floatBitsToInt(temp_18);
    }
    while (temp_17);
    return floatBitsToInt(temp_18);
}

void main()
{
    precise float temp_21;
    precise float temp_22;
    int temp_23;
    int temp_24;
    int temp_25;
    uint temp_26;
    precise float temp_27;
    uint temp_28;
    precise float temp_29;
    int temp_30;
    uint temp_31;
    int temp_32;
    uint temp_33;
    int temp_34;
    uint temp_35;
    int temp_36;
    uint temp_37;
    int temp_38;
    uint temp_39;
    uint temp_40;
    int temp_41;
    uint temp_42;
    int temp_43;
    int temp_44;
    uint temp_45;
    uint temp_46;
    uint temp_47;
    precise float temp_48;
    int temp_49;
    uint temp_50;
    precise float temp_51;
    int temp_52;
    uint temp_53;
    precise float temp_54;
    int temp_55;
    uint temp_56;
    precise float temp_57;
    int temp_58;
    uint temp_59;
    int temp_60;
    int temp_61;
    precise float temp_62;
    uint temp_63;
    int temp_64;
    int temp_65;
    uint temp_66;
    int temp_67;
    uint temp_68;
    int temp_69;
    uint temp_70;
    int temp_71;
    uint temp_72;
    int temp_73;
    uint temp_74;
    int temp_75;
    uint temp_76;
    int temp_77;
    uint temp_78;
    int temp_79;
    uint temp_80;
    uint temp_81;
    uint temp_82;
    int temp_83;
    int temp_84;
    uint temp_85;
    int temp_86;
    int temp_87;
    int temp_88;
    bool temp_89;
    int temp_90;
    uint temp_91;
    uint temp_92;
    uint temp_93;
    // 0x000008: 0xF0C8000002170000 S2r
    temp_21 = uintBitsToFloat(gl_LocalInvocationID.x);
    // 0x000010: 0xF0C8000002570001 S2r
    temp_22 = uintBitsToFloat(gl_WorkGroupID.x);
    // 0x000018: 0x5C18020000070102 Iscadd
    temp_23 = floatBitsToInt(temp_22) << 4;
    temp_24 = temp_23 + floatBitsToInt(temp_21);
    // 0x000028: 0x3848000000270203 Shl
    temp_25 = temp_24 << 2;
    // 0x000030: 0x4C10800004470304 Iadd
    // 0x000038: 0x4C1008000457FF05 Iadd
    // 0x000048: 0xEED4200000070406 Ldg
    temp_26 = uint(temp_25) >> 2;
    temp_27 = uintBitsToFloat(cp_s0.data[int(temp_26)]);
    // 0x000050: 0x4C10800004870304 Iadd
    // 0x000058: 0x4C1008000497FF05 Iadd
    // 0x000068: 0xEED4200000070407 Ldg
    temp_28 = uint(temp_25) >> 2;
    temp_29 = uintBitsToFloat(cp_s1.data[int(temp_28)]);
    // 0x000070: 0x3848000000470008 Shl
    temp_30 = floatBitsToInt(temp_21) << 4;
    // 0x000078: 0xEF5C000000070806 Sts
    temp_31 = uint(temp_30) >> 2;
    shared_memory[min(temp_31, 63u)] = floatBitsToUint(temp_27);
    // 0x000088: 0xEF5C000000470807 Sts
    temp_32 = temp_30 + 4;
    temp_33 = uint(temp_32) >> 2;
    shared_memory[min(temp_33, 63u)] = floatBitsToUint(temp_29);
    // 0x000090: 0xEF5C000000870802 Sts
    temp_34 = temp_30 + 8;
    temp_35 = uint(temp_34) >> 2;
    shared_memory[min(temp_35, 63u)] = uint(temp_24);
    // 0x000098: 0x010AAAAAAAA70009 Mov32i
    // 0x0000A8: 0xEF5C000000C70809 Sts
    temp_36 = temp_30 + 12;
    temp_37 = uint(temp_36) >> 2;
    shared_memory[min(temp_37, 63u)] = 0xAAAAAAAAu;
    // 0x0000B0: 0xEF58000000D70806 Sts
    temp_38 = temp_30 + 13;
    SharedStore8_0(temp_38, floatBitsToInt(temp_27));
    // 0x0000B8: 0xEC0000000077080A Atoms
    temp_39 = uint(temp_30) >> 2;
    temp_40 = atomicAdd(shared_memory[min(temp_39, 63u)], floatBitsToUint(temp_29));
    // 0x0000C8: 0x1C0000000047080C Iadd32i
    temp_41 = temp_30 + 4;
    // 0x0000D0: 0xEC20000010670C0B Atoms
    temp_42 = uint(temp_41) >> 2;
    temp_43 = SharedAtomicMax_0(int(temp_42), floatBitsToInt(temp_27));
    // 0x0000D8: 0x1C0000000087080C Iadd32i
    temp_44 = temp_30 + 8;
    // 0x0000E8: 0xEC80000000670C0D Atoms
    temp_45 = uint(temp_44) >> 2;
    temp_46 = atomicExchange(shared_memory[min(temp_45, 63u)], floatBitsToUint(temp_27));
    // 0x0000F0: 0xEF4C00000007080F Lds
    temp_47 = uint(temp_30) >> 2;
    temp_48 = uintBitsToFloat(shared_memory[min(temp_47, 63u)]);
    // 0x0000F8: 0xEF4C000000470810 Lds
    temp_49 = temp_30 + 4;
    temp_50 = uint(temp_49) >> 2;
    temp_51 = uintBitsToFloat(shared_memory[min(temp_50, 63u)]);
    // 0x000108: 0xEF4C000000870811 Lds
    temp_52 = temp_30 + 8;
    temp_53 = uint(temp_52) >> 2;
    temp_54 = uintBitsToFloat(shared_memory[min(temp_53, 63u)]);
    // 0x000110: 0xEF4C000000C70812 Lds
    temp_55 = temp_30 + 12;
    temp_56 = uint(temp_55) >> 2;
    temp_57 = uintBitsToFloat(shared_memory[min(temp_56, 63u)]);
    // 0x000118: 0xEF49000000170813 Lds
    temp_58 = temp_30 + 1;
    temp_59 = uint(temp_58) >> 2;
    temp_60 = temp_58 & 3;
    temp_61 = temp_60 << 3;
    temp_62 = uintBitsToFloat(shared_memory[min(temp_59, 63u)]);
    temp_63 = floatBitsToUint(temp_62) >> temp_61;
    temp_64 = bitfieldExtract(int(temp_63), 0, 8);
    // 0x000128: 0x3848000000570214 Shl
    temp_65 = temp_24 << 5;
    // 0x000130: 0x4C10800004C71404 Iadd
    // 0x000138: 0x4C10080004D7FF05 Iadd
    // 0x000148: 0xEEDC20000007040A Stg
    temp_66 = uint(temp_65) >> 2;
    cp_s2.data[int(temp_66)] = temp_40;
    // 0x000150: 0xEEDC20000047040B Stg
    temp_67 = temp_65 + 4;
    temp_68 = uint(temp_67) >> 2;
    cp_s2.data[int(temp_68)] = uint(temp_43);
    // 0x000158: 0xEEDC20000087040D Stg
    temp_69 = temp_65 + 8;
    temp_70 = uint(temp_69) >> 2;
    cp_s2.data[int(temp_70)] = temp_46;
    // 0x000168: 0xEEDC200000C7040F Stg
    temp_71 = temp_65 + 12;
    temp_72 = uint(temp_71) >> 2;
    cp_s2.data[int(temp_72)] = floatBitsToUint(temp_48);
    // 0x000170: 0xEEDC200001070410 Stg
    temp_73 = temp_65 + 16;
    temp_74 = uint(temp_73) >> 2;
    cp_s2.data[int(temp_74)] = floatBitsToUint(temp_51);
    // 0x000178: 0xEEDC200001470411 Stg
    temp_75 = temp_65 + 20;
    temp_76 = uint(temp_75) >> 2;
    cp_s2.data[int(temp_76)] = floatBitsToUint(temp_54);
    // 0x000188: 0xEEDC200001870412 Stg
    temp_77 = temp_65 + 24;
    temp_78 = uint(temp_77) >> 2;
    cp_s2.data[int(temp_78)] = floatBitsToUint(temp_57);
    // 0x000190: 0xEEDC200001C70413 Stg
    temp_79 = temp_65 + 28;
    temp_80 = uint(temp_79) >> 2;
    cp_s2.data[int(temp_80)] = uint(temp_64);
    // 0x000198: 0x4C1080000507FF18 Iadd
    // 0x0001A8: 0x4C1008000517FF19 Iadd
    // 0x0001B0: 0x010000000017001A Mov32i
    // 0x0001B8: 0xED01000001A7181B Atom
    temp_81 = atomicAdd(cp_s3.data[0], 1u);
    // 0x0001C8: 0xEBF9000040071806 Red
    temp_82 = atomicAdd(cp_s3.data[1], floatBitsToUint(temp_27));
    // 0x0001D0: 0xED2300008067181C Atom
    temp_83 = AtomicMaxS32_c0o80(8, floatBitsToInt(temp_27));
    // 0x0001D8: 0xED130000C077181D Atom
    temp_84 = AtomicMinS32_c0o80(12, floatBitsToInt(temp_29));
    // 0x0001E8: 0xEBF9000103871807 Red
    temp_85 = atomicXor(cp_s3.data[4], floatBitsToUint(temp_29));
    // 0x0001F0: 0x0400000001F7021E Lop32i
    temp_86 = temp_24 & 31;
    // 0x0001F8: 0x010000000017001F Mov32i
    // 0x000208: 0x5C48000001E71F1F Shl
    temp_87 = temp_86 & 31;
    temp_88 = 1 << temp_87;
    temp_89 = uint(temp_86) < 32u;
    temp_90 = temp_89 ? temp_88 : 0;
    // 0x000210: 0xEBF900014307181F Red
    temp_91 = atomicOr(cp_s3.data[5], uint(temp_90));
    // 0x000218: 0xED210001C0771820 Atom
    temp_92 = atomicMax(cp_s3.data[7], floatBitsToUint(temp_29));
    // 0x000228: 0x4C10800005470322 Iadd
    // 0x000230: 0x4C1008000557FF23 Iadd
    // 0x000238: 0xEEDC20000007221B Stg
    temp_93 = uint(temp_25) >> 2;
    cp_s4.data[int(temp_93)] = temp_81;
    // 0x000248: 0xE30000000007000F Exit
    return;
}
