// Barriers (BAR, MEMBAR), and DEPBAR and NOP, which only order the console's own pipeline.
#include <string>

#include "Common/Arena.h"
#include "Common/EnumNames.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Graphics.Shader/Translation/StageRestrictions.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::OperandListView;
using IntermediateRepresentation::Operation;
using Translation::EmitterContext;

namespace {

// Barriers have no builder: they produce nothing and take no sources.
void AppendBarrier(EmitterContext& context, Instruction inst) {
    context.Append(Common::Arena::Current().New<Operation>(inst, nullptr, OperandListView{}));
}

} // namespace

// Only the synchronising form has a host equivalent; the barrier number and thread count are
// not read, since the host barrier always covers the whole workgroup.
void Bar(EmitterContext& context) {
    InstBar op = context.GetOp<InstBar>();
    if (op.BarOp() != BarOp::Sync) {
        OperandForms::Log(context, "Invalid barrier mode: " + Common::ToString(op.BarOp()) + ".");
        return;
    }
    AppendBarrier(context, Instruction::Barrier);
}

// A stage without workgroups gets the device-wide barrier for MEMBAR.CTA: it orders at least what
// the workgroup's would.
void Membar(EmitterContext& context) {
    InstMembar op = context.GetOp<InstMembar>();
    Instruction inst = op.Level() == 0 ? Instruction::GroupMemoryBarrier : Instruction::MemoryBarrier;
    if (context.TranslatorContext != nullptr && !context.AsCompute &&
        !Translation::StageRestrictions::Holds(context.TranslatorContext->Definitions.Stage, inst)) {
        inst = Instruction::MemoryBarrier;
    }
    AppendBarrier(context, inst);
}

void Depbar(EmitterContext&) {}

void Nop(EmitterContext&) {}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
