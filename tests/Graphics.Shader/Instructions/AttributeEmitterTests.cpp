#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "EmitterFixture.h"
#include "Graphics.Shader/Instructions/AttributeMap.h"
#include "Graphics.Shader/Instructions/InstEmitAttribute.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using Decoders::InstForm;
using Graphics::Shader::Translation::PixelImap;

class AttributeEmitterTests : public EmitterFixture {
protected:
    struct Case {
        const char* Name;
        ShaderStage Stage;
        InstForm Form;
        MaxwellAssembler::Fields Fields;
        std::string Expected;
        std::vector<std::string> Diagnostics;
    };

    // Each case from fresh definitions of its stage; prepare changes them first.
    template <class Prepare>
    void Check(const std::vector<Case>& cases, Prepare prepare) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            definitions.Stage = c.Stage;
            prepare(c);
            Make(c.Stage);
            accessor.Messages.clear();
            EXPECT_EQ(Emit(Word(c.Form, c.Fields)), c.Expected);
            EXPECT_EQ(accessor.Messages, c.Diagnostics);
        }
    }

    void Check(const std::vector<Case>& cases) {
        Check(cases, [](const Case&) {});
    }
};

TEST_F(AttributeEmitterTests, VertexStage) {
    Check({
        {"user attribute, two words", ShaderStage::Vertex, InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 255}, {"Imm11", 0x84}, {"Size", 1}}, "", {}},
    });
}

} // namespace
} // namespace Ferrow::Tests
