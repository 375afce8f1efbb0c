#pragma once
#include <cstdint>
#include <vector>

#include "Common/OrderedMap.h"
#include "Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/EmitterContext.h"
#include "Graphics.Shader/Translation/HelperFunctionName.h"
#include "Graphics.Shader/Translation/IDoubleConversionFunctions.h"

namespace Ferrow::Graphics::Shader::Translation {

// The functions one translation generates for operations the back ends cannot take as they are.
// Each is built once, on first request, and appended to the program's function list; its id is
// its index there. Function bodies are made in the current arena.
class HelperFunctionManager final : public IDoubleConversionFunctions {
public:
    // functions starts with one slot per console function and must outlive the manager.
    HelperFunctionManager(std::vector<IntermediateRepresentation::Function*>& functions, ShaderStage stage);

    std::vector<IntermediateRepresentation::Function*>& Functions() { return *functions_; }
    const Common::OrderedMap<int32_t, int32_t>& FunctionIds() const { return functionIds_; }
    ShaderStage Stage() const { return stage_; }

    // ConvertDoubleToFloat, ConvertFloatToDouble, TexelFetchScale, TextureSizeUnscale.
    int32_t GetOrCreateFunctionId(HelperFunctionName name);
    // The shared-memory helpers of one shared memory.
    int32_t GetOrCreateFunctionId(HelperFunctionName name, int32_t id);
    // The subgroup size is fixed for a translation, so only the first request's size is used.
    int32_t GetOrCreateShuffleFunctionId(HelperFunctionName name, int32_t subgroupSize);

    int32_t GetConvertDoubleToFloatId() override;
    int32_t GetConvertFloatToDoubleId() override;

    // (byteOffset & 3) << 3: the bit position of a byte address inside its word.
    static IntermediateRepresentation::Operand* GetBitOffset(EmitterContext& context,
                                                             IntermediateRepresentation::Operand* byteOffset);

private:
    // Looks the key up; on a miss, generates the function, appends it and records its id.
    template <class Generate>
    int32_t GetOrCreate(int32_t key, Generate generate);

    IntermediateRepresentation::Function* GenerateFunction(HelperFunctionName name);
    IntermediateRepresentation::Function* GenerateFunction(HelperFunctionName name, int32_t id);
    static IntermediateRepresentation::Function* GenerateShuffleFunction(HelperFunctionName name, int32_t subgroupSize);

    static IntermediateRepresentation::Function* GenerateConvertDoubleToFloatFunction();
    static IntermediateRepresentation::Function* GenerateConvertFloatToDoubleFunction();
    static IntermediateRepresentation::Function* GenerateSharedAtomicSigned(int32_t id, bool isMin);
    static IntermediateRepresentation::Function* GenerateSharedStore(int32_t id, int32_t bitSize);
    static IntermediateRepresentation::Function* GenerateShuffle(int32_t subgroupSize);
    static IntermediateRepresentation::Function* GenerateShuffleDown(int32_t subgroupSize);
    static IntermediateRepresentation::Function* GenerateShuffleUp(int32_t subgroupSize);
    static IntermediateRepresentation::Function* GenerateShuffleXor(int32_t subgroupSize);
    IntermediateRepresentation::Function* GenerateTexelFetchScaleFunction();
    IntermediateRepresentation::Function* GenerateTextureSizeUnscaleFunction();

    IntermediateRepresentation::Operand* GetScaleIndex(EmitterContext& context,
                                                       IntermediateRepresentation::Operand* textureIndex);

    std::vector<IntermediateRepresentation::Function*>* functions_;
    Common::OrderedMap<int32_t, int32_t> functionIds_;
    ShaderStage stage_;
};

} // namespace Ferrow::Graphics::Shader::Translation
