// Every texture and surface form over every value of its own fields (the handle and the
// registers aside): the emitters never throw, and every texture operation they make has the
// operand count that its type and flags give in the layout the back end reads.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "EmitterFixture.h"
#include "Graphics.Shader/Decoders/InstFieldInfo.h"
#include "Graphics.Shader/Decoders/TexDim.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Support/TextureFormSweep.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using Decoders::InstForm;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::TextureFlags;

class TextureEmitterSweepTests : public EmitterFixture {};

bool Has(TextureFlags flags, TextureFlags flag) { return Common::HasFlag(flags, flag); }

// The source count of a texture read or image access from its type and flags alone.
int ExpectedSources(const IntermediateRepresentation::TextureOperation& op) {
    SamplerType type = op.Type();
    TextureFlags flags = op.Flags();
    int dims = SamplerTypeExtensions::Dimensions(type);
    int count =
        (Has(flags, TextureFlags::Bindless) ? 1 : 0) + dims + (Common::HasFlag(type, SamplerType::Array) ? 1 : 0);
    if (op.Inst() == Instruction::ImageLoad) return count;
    if (op.Inst() == Instruction::ImageAtomic)
        return count + ((flags & TextureFlags::AtomicMask) == TextureFlags::CAS ? 2 : 1);
    bool shadow = Common::HasFlag(type, SamplerType::Shadow);
    count += shadow ? 1 : 0;
    count += Has(flags, TextureFlags::Derivatives) ? 2 * dims : 0;
    count += Common::HasFlag(type, SamplerType::Multisample) || Has(flags, TextureFlags::LodLevel) ? 1 : 0;
    count += Has(flags, TextureFlags::Offset) ? dims : 0;
    count += Has(flags, TextureFlags::Offsets) ? 4 * dims : 0;
    count += Has(flags, TextureFlags::LodBias) ? 1 : 0;
    count += Has(flags, TextureFlags::Gather) && !shadow ? 1 : 0;
    return count;
}

TEST_F(TextureEmitterSweepTests, EveryFieldCombinationEmits) {
    int operations = 0;
    for (InstForm form : TextureFormSweep::Forms()) {
        std::vector<const Decoders::InstFieldInfo*> swept = TextureFormSweep::SweptFields(form);
        ASSERT_FALSE(swept.empty()) << Common::ToString(form);
        // Registers and handle where the form has them: A = R4, B = R8, C = R12, destination R0.
        uint64_t base = TextureFormSweep::WithRegisters(form, Word(form, {}), 4, 8, 12, 0, 9);
        int bits = 0;
        for (const auto* field : swept) bits += field->Ranges[0].Width;
        ASSERT_LE(bits, 14) << Common::ToString(form);
        // The level-of-detail query needs the implicit level of a fragment shader.
        bool fragmentOnly = form == InstForm::Tmml || form == InstForm::TmmlB;
        const Decoders::InstFieldInfo* dim = nullptr;
        for (const auto* field : swept) {
            if (field->Name == "Dim" && field->Type == "TexDim") dim = field;
        }
        for (uint64_t word : TextureFormSweep::Words(form, base, TextureFormSweep::AllValues)) {
            SCOPED_TRACE(Common::ToString(form) + " word " + std::to_string(word));
            Make(fragmentOnly ? ShaderStage::Fragment : ShaderStage::Compute);
            // No host has a 3D array texture: the forms that would sample one are refused.
            if (dim != nullptr && dim->Read(word) == static_cast<int64_t>(Decoders::TexDim::Array3d)) {
                try {
                    Emit(word);
                } catch (const Common::NotSupportedException& e) {
                    EXPECT_NE(std::string(e.what()).find("it needs a 3D array texture"), std::string::npos) << e.what();
                }
                continue;
            }
            ASSERT_NO_THROW(Emit(word));
            for (IntermediateRepresentation::Operation* operation : context->Operations()) {
                auto* texture = IntermediateRepresentation::AsTextureOperation(operation);
                if (texture == nullptr) continue;
                operations++;
                Instruction inst = texture->Inst();
                if (inst == Instruction::TextureSample || inst == Instruction::ImageLoad) {
                    EXPECT_LE(texture->DestsCount(), std::popcount(static_cast<uint32_t>(texture->Index())));
                }
                if (inst == Instruction::TextureSample || inst == Instruction::ImageLoad ||
                    inst == Instruction::ImageAtomic) {
                    EXPECT_EQ(texture->SourcesCount(), ExpectedSources(*texture));
                }
            }
        }
    }
    EXPECT_GT(operations, 0);
}

} // namespace
} // namespace Ferrow::Tests
