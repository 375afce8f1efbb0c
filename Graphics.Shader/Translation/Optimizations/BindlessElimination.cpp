/*
 * Rewrites texture and image operations still flagged bindless so that they use a binding from the
 * resource manager. RunPass walks a block and tries two ways in turn: TryConvertBindless traces
 * the handle to fixed constant-buffer words, packs their place into two integers and passes these
 * to SetHandle, while GenerateBindlessAccess splits the run-time handle into indices into
 * fixed-length arrays. Both return false before they change the operation, so the next step, in
 * the end the replacement by zeros, starts from untouched sources.
 */
#include "Graphics.Shader/Translation/Optimizations/BindlessElimination.h"

#include <utility>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Graphics.Shader/Translation/ResourceManager.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

// The bindless texture and sampler arrays.
constexpr int32_t BindlessArrayLength = 32;
// Sets bit 30, above the form field in bits 28 and 29, so a packed handle whose words fit their
// fields cannot equal it.
constexpr int32_t BindlessArrayHandle = 0x40000000;
// A combined handle keeps the texture index in its low 20 bits and the sampler index in the 12
// bits above; the two masks do not overlap and together cover the word.
constexpr uint32_t TextureIndexMask = 0xFFFFF;
constexpr uint32_t SamplerIndexMask = 0xFFF00000;

// These numbers go into bits 28 and 29 of the packed handle. A lone word offset leaves the bits at
// zero, which is Single. TryConvertTexture writes ConstantSampler as a literal 3, so the two must
// stay equal.
enum class HandleForm : int32_t { Single = 0, Combined = 1, CombinedShifted = 2, ConstantSampler = 3 };

// Each result lands directly before node, so successive calls run in the order they are made, and
// all of them before the access that uses them.
Operand* InsertBefore(BasicBlock* block, Utils::NodeIterator node, Instruction inst, OperandList sources) {
    Operand* dest = OperandHelper::Local();
    block->Operations().insert(node, Common::Arena::Current().New<Operation>(inst, dest, sources));
    return dest;
}

bool IsConstantBuffer(const Operand* operand) {
    return operand != nullptr && operand->Type() == OperandType::ConstantBuffer;
}

bool IsImage(Instruction inst) {
    return inst == Instruction::ImageLoad || inst == Instruction::ImageStore || inst == Instruction::ImageAtomic;
}

// A shift by 20 moves a sampler index into the bits that SamplerIndexMask covers.
bool IsShiftLeftBy20(const Operation* operation) {
    return operation->Inst() == Instruction::ShiftLeft && operation->SourcesCount() == 2 &&
           Utils::IsConstant(operation->GetSource(1), 20);
}

std::string TypeName(const TextureOperation* texture) {
    if (IsImage(texture->Inst())) {
        return SamplerTypeExtensions::GetGlslImageTypeName(
            texture->Type(), TextureFormatExtensions::GetComponentType(texture->Format()));
    }
    return SamplerTypeExtensions::GlslTextureTypeName(texture->Type());
}

// Nothing could be bound: the access reads zeros.
void ReplaceByZeros(BasicBlock* block, IGpuAccessor& gpuAccessor, TextureOperation* texture, Utils::NodeIterator node) {
    gpuAccessor.Log("Failed to find handle source for bindless access of type \"" + TypeName(texture) + "\".");
    // Each destination gets its own zero copy and empty slots are skipped; an operation without
    // destinations just disappears.
    for (Operand* dest : texture->Dests()) {
        if (dest == nullptr) continue;
        block->Operations().insert(node, Common::Arena::Current().New<Operation>(
                                             Instruction::Copy, dest, OperandList{OperandHelper::Constant(0)}));
    }
    // Deleted last, because node marks the place where the copies are inserted.
    Utils::DeleteNode(block, node);
}

// Recognises a handle that is one constant-buffer word, or a texture word and a sampler part
// joined by OR. On success x ends up as the texture word and y as the sampler part; any other
// shape returns false with the operation unchanged.
bool TryConvertTexture(BasicBlock* block, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                       TextureOperation* texture) {
    Operand* handle = texture->GetSource(0);
    Operation* shuffle = Utils::DefiningOperation(handle);
    // A constant-buffer word is the same for all invocations, so shuffling it changes nothing and
    // the trace goes on from the shuffled value. Only the local variable moves: the operation
    // keeps its source if the trace fails.
    if (shuffle != nullptr && shuffle->Inst() == Instruction::Shuffle && shuffle->SourcesCount() > 0) {
        handle = shuffle->GetSource(0);
    }
    handle = Utils::FindLastOperation(handle, block);

    Instruction inst = texture->Inst();
    // For these SetHandle asks the accessor for the sampler type; other accesses keep the type
    // they already have.
    bool rewriteType = texture->Type() == SamplerType::TextureBuffer || inst == Instruction::TextureQuerySamples ||
                       inst == Instruction::TextureQuerySize;

    if (IsConstantBuffer(handle)) {
        BindlessElimination::SetHandle(resourceManager, gpuAccessor, texture, handle->GetCbufOffset(),
                                       handle->GetCbufSlot(), rewriteType, false);
        return true;
    }

    Operation* combined = nullptr;
    // Goes through TryGetOperation rather than DefiningOperation so that a phi of identical
    // combined handles is accepted too.
    if (!BindlessElimination::TryGetOperation(handle->DefiningNode(), combined)) return false;
    if (combined->Inst() != Instruction::BitwiseOr || combined->SourcesCount() != 2) return false;
    Operand* x = Utils::FindLastOperation(combined->GetSource(0), block);
    Operand* y = Utils::FindLastOperation(combined->GetSource(1), block);
    // Puts a lone constant into y, because the constant-sampler test below looks at y only.
    if (x->Type() == OperandType::Constant && y->Type() != OperandType::Constant) std::swap(x, y);

    Operation* xWriter = Utils::DefiningOperation(x);
    Operation* yWriter = Utils::DefiningOperation(y);
    HandleForm form = HandleForm::Combined;
    if (xWriter != nullptr && yWriter != nullptr && xWriter->Inst() == Instruction::BitwiseAnd &&
        yWriter->Inst() == Instruction::BitwiseAnd) {
        // The OR may name its halves in either order. If x is not the texture half and y the
        // sampler half, the roles are exchanged and tried once more; when neither fits, the handle
        // is not understood.
        x = BindlessElimination::GetSourceForMaskedHandle(xWriter, TextureIndexMask);
        y = BindlessElimination::GetSourceForMaskedHandle(yWriter, SamplerIndexMask);
        if (x == nullptr || y == nullptr) {
            x = BindlessElimination::GetSourceForMaskedHandle(yWriter, TextureIndexMask);
            y = BindlessElimination::GetSourceForMaskedHandle(xWriter, SamplerIndexMask);
        }
        if (x == nullptr || y == nullptr) return false;
    } else if (xWriter != nullptr) {
        // The shifted side is the sampler, so the other side becomes the texture word and the
        // unshifted value the sampler word. With any other writer x stays a computed value and
        // fails the constant-buffer test below.
        if (IsShiftLeftBy20(xWriter)) {
            x = y;
            y = xWriter->GetSource(0);
            form = HandleForm::CombinedShifted;
        }
    } else if (yWriter != nullptr && yWriter->Inst() == Instruction::ShiftLeft) {
        // Here the sampler is already in y, so only the shift has to be removed.
        if (IsShiftLeftBy20(yWriter)) {
            y = yWriter->GetSource(0);
            form = HandleForm::CombinedShifted;
        }
    } else if (y->Type() == OperandType::Constant && (static_cast<uint32_t>(y->Value()) & TextureIndexMask) == 0) {
        // With its low 20 bits clear the constant adds nothing to the texture index, so it can
        // only supply the sampler index.
        form = HandleForm::ConstantSampler;
    }

    // Shapes not matched above arrive here unchanged and are turned away by this test or by the
    // one on y.
    if (!IsConstantBuffer(x)) return false;
    uint32_t textureWord = static_cast<uint32_t>(x->GetCbufOffset());
    uint32_t handleValue;
    int32_t slotValue;
    if (form == HandleForm::ConstantSampler) {
        // The sampler index itself takes the place of a sampler word. Texture word 8 with constant
        // 0x00500000 gives sampler 5 and the handle 8 | 5 << 14 | 3 << 28 = 0x30014008.
        uint32_t sampler = (static_cast<uint32_t>(y->Value()) >> 20) & 0xFFF;
        handleValue = textureWord | sampler << 14 | 3u << 28;
        slotValue = x->GetCbufSlot() | 0x10000;
    } else {
        if (!IsConstantBuffer(y)) return false;
        // Texture word 8 and sampler word 9 in the Combined form give 8 | 9 << 14 | 1 << 28 =
        // 0x10024008. With both words in slot 2 the slot value is 2 | 3 << 16 = 0x30002.
        handleValue = textureWord | static_cast<uint32_t>(y->GetCbufOffset()) << 14 | static_cast<uint32_t>(form) << 28;
        slotValue = x->GetCbufSlot() | (y->GetCbufSlot() + 1) << 16;
    }
    BindlessElimination::SetHandle(resourceManager, gpuAccessor, texture, static_cast<int32_t>(handleValue), slotValue,
                                   rewriteType, false);
    return true;
}

bool TryConvertImage(BasicBlock* block, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                     TextureOperation* texture) {
    Operand* handle = Utils::FindLastOperation(texture->GetSource(0), block);
    // An image has no sampler half, so its handle must be a single constant-buffer word.
    if (!IsConstantBuffer(handle)) return false;
    int32_t word = handle->GetCbufOffset();
    int32_t slot = handle->GetCbufSlot();
    // The format is settled before SetHandle, which passes it on when it asks for the binding.
    if (texture->Format() == TextureFormat::Unknown) {
        texture->SetFormat(texture->Inst() == Instruction::ImageAtomic
                               ? StructuredIr::ShaderProperties::GetTextureFormatAtomic(gpuAccessor, word, slot)
                               : StructuredIr::ShaderProperties::GetTextureFormat(gpuAccessor, word, slot));
    }
    BindlessElimination::SetHandle(resourceManager, gpuAccessor, texture, word, slot,
                                   texture->Type() == SamplerType::TextureBuffer, true);
    return true;
}

} // namespace

void BindlessElimination::RunPass(BasicBlock* block, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor) {
    auto& operations = block->Operations();
    for (auto node = operations.begin(); node != operations.end();) {
        // Fetched first, since ReplaceByZeros may delete node. Operations inserted before node are
        // not visited again.
        auto next = std::next(node);
        TextureOperation* texture = AsTextureOperation(*node);
        // The order of the tests matters: fixed words give an exact binding, the arrays serve
        // handles known only at run time, and zeros are the last resort.
        if (texture != nullptr && Common::HasFlag(texture->Flags(), TextureFlags::Bindless) &&
            !TryConvertBindless(block, resourceManager, gpuAccessor, texture) &&
            !GenerateBindlessAccess(block, resourceManager, gpuAccessor, texture, node)) {
            ReplaceByZeros(block, gpuAccessor, texture, node);
        }
        node = next;
    }
}

bool BindlessElimination::TryConvertBindless(BasicBlock* block, ResourceManager& resourceManager,
                                             IGpuAccessor& gpuAccessor, TextureOperation* texture) {
    // Source 0 holds the handle, so without sources there is nothing to trace.
    if (texture->SourcesCount() == 0) return false;
    switch (texture->Inst()) {
    case Instruction::TextureSample:
    case Instruction::Lod:
    case Instruction::TextureQuerySamples:
    case Instruction::TextureQuerySize: return TryConvertTexture(block, resourceManager, gpuAccessor, texture);
    case Instruction::ImageLoad:
    case Instruction::ImageStore:
    case Instruction::ImageAtomic: return TryConvertImage(block, resourceManager, gpuAccessor, texture);
    default: return false;
    }
}

bool BindlessElimination::GenerateBindlessAccess(BasicBlock* block, ResourceManager& resourceManager, IGpuAccessor&,
                                                 TextureOperation* texture, Utils::NodeIterator node) {
    if (texture->SourcesCount() == 0) return false;
    Operand* handle = texture->GetSource(0);
    if (PhiNode* phi = AsPhi(handle->DefiningNode())) {
        // A phi passes when each source is either another phi or a handle that is allowed by
        // itself.
        for (int i = 0; i < phi->SourcesCount(); i++) {
            Operand* source = phi->GetSource(i);
            if (AsPhi(source->DefiningNode()) == nullptr && !IsBindlessAccessAllowed(source)) return false;
        }
    } else if (!IsBindlessAccessAllowed(handle)) {
        return false;
    }

    bool image = IsImage(texture->Inst());
    // Splits the handle as the masks do: 0x00300005 gives texture index 5 and sampler index 3. An
    // index of 40 would then be lowered to 31, the last entry.
    Operand* textureIndex = InsertBefore(block, node, Instruction::BitwiseAnd,
                                         {handle, OperandHelper::Constant(static_cast<int32_t>(TextureIndexMask))});
    Operand* samplerIndex =
        image ? nullptr : InsertBefore(block, node, Instruction::ShiftRightU32, {handle, OperandHelper::Constant(20)});
    // The handle is a run-time value: both indices are kept inside their arrays.
    Operand* clampedTexture = InsertBefore(block, node, Instruction::MinimumU32,
                                           {textureIndex, OperandHelper::Constant(BindlessArrayLength - 1)});
    texture->SetSource(0, clampedTexture);
    // The array's images are picked at run time, so no accessor answer names their format; an
    // atomic needs one it can run on.
    if (texture->Inst() == Instruction::ImageAtomic && texture->Format() == TextureFormat::Unknown) {
        texture->SetFormat(StructuredIr::ShaderProperties::DefaultAtomicFormat);
    }

    // The operation is about to get a real binding, so the binding is requested without the
    // bindless flag.
    TextureFlags flags = texture->Flags() & ~TextureFlags::Bindless;
    SetBindingPair binding =
        resourceManager.GetTextureOrImageBinding(texture->Inst(), texture->Type(), texture->Format(), flags, 0,
                                                 BindlessArrayHandle, BindlessArrayLength, !image);
    if (image) {
        // Images use the texture array alone and need no sampler index.
        texture->TurnIntoArray(binding);
        return true;
    }

    Operand* clampedSampler = InsertBefore(block, node, Instruction::MinimumU32,
                                           {samplerIndex, OperandHelper::Constant(BindlessArrayLength - 1)});
    // The sampler index goes right behind the texture index, which moves the remaining sources up
    // by one.
    texture->InsertSource(1, clampedSampler);
    SetBindingPair sampler =
        resourceManager.GetTextureOrImageBinding(texture->Inst(), SamplerType::None, texture->Format(),
                                                 TextureFlags::None, 0, BindlessArrayHandle, BindlessArrayLength);
    texture->TurnIntoArray(binding, sampler);
    return true;
}

// Accepts a constant-buffer word or a value loaded directly from a shader input or a storage
// buffer. A handle computed in some other way, such as by an OR, is refused, and RunPass then
// replaces the access by zeros.
bool BindlessElimination::IsBindlessAccessAllowed(const Operand* handle) {
    if (IsConstantBuffer(handle)) return true;
    const Operation* load = Utils::DefiningOperation(handle);
    return load != nullptr && load->Inst() == Instruction::Load &&
           (load->StorageKind() == StorageKind::Input || load->StorageKind() == StorageKind::StorageBuffer);
}

// Clears the output first, so it is null on failure. A phi without sources fails; one with a
// single source needs no comparison and yields that source's writer, whose instruction the caller
// still has to check.
bool BindlessElimination::TryGetOperation(INode* node, Operation*& operation) {
    operation = nullptr;
    if (PhiNode* phi = AsPhi(node)) {
        if (phi->SourcesCount() == 0) return false;
        Operand* first = phi->GetSource(0);
        for (int i = 1; i < phi->SourcesCount(); i++) {
            if (!IsSameOperand(first, phi->GetSource(i))) return false;
        }
        operation = Utils::DefiningOperation(first);
    } else {
        operation = AsOperation(node);
    }
    return operation != nullptr;
}

// Compares two OR results operand by operand in the same position, so a | b and b | a do not count
// as the same. Operands that are not constant-buffer words do not match either.
bool BindlessElimination::IsSameOperand(const Operand* x, const Operand* y) {
    if (x->Type() != OperandType::LocalVariable || y->Type() != OperandType::LocalVariable) return false;
    const Operation* a = Utils::DefiningOperation(x);
    const Operation* b = Utils::DefiningOperation(y);
    if (a == nullptr || b == nullptr || a->Inst() != Instruction::BitwiseOr || b->Inst() != Instruction::BitwiseOr) {
        return false;
    }
    if (a->SourcesCount() != 2 || b->SourcesCount() != 2) return false;
    return AreBothEqualConstantBuffers(a->GetSource(0), b->GetSource(0)) &&
           AreBothEqualConstantBuffers(a->GetSource(1), b->GetSource(1));
}

bool BindlessElimination::AreBothEqualConstantBuffers(const Operand* x, const Operand* y) {
    return IsConstantBuffer(x) && IsConstantBuffer(y) && x->Value() == y->Value();
}

// Returns the word only if the AND uses exactly this mask. For word & 0xFFFFF the texture mask
// gives the word and the sampler mask gives null, which lets the caller tell the two halves apart.
Operand* BindlessElimination::GetSourceForMaskedHandle(const Operation* operation, uint32_t mask) {
    if (operation->SourcesCount() != 2) return nullptr;
    Operand* a = operation->GetSource(0);
    Operand* b = operation->GetSource(1);
    if (IsConstantBuffer(a)) {
        // With two constant-buffer words there is no constant to compare with the mask, so the
        // slot decides: if a is in slot 1 the result is b, otherwise it is a.
        if (IsConstantBuffer(b)) return a->GetCbufSlot() == 1 ? b : a;
        if (b->Type() == OperandType::Constant) return static_cast<uint32_t>(b->Value()) == mask ? a : nullptr;
        return nullptr;
    }
    if (a->Type() == OperandType::Constant && static_cast<uint32_t>(a->Value()) == mask && IsConstantBuffer(b)) {
        return b;
    }
    return nullptr;
}

// Last step of both conversions: adjusts type and sources if asked to, then swaps the bindless
// flag for a binding.
void BindlessElimination::SetHandle(ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                                    TextureOperation* texture, int32_t handle, int32_t slotValue, bool rewriteType,
                                    bool image) {
    if (rewriteType) {
        SamplerType type = gpuAccessor.QuerySamplerType(handle, slotValue);
        Instruction inst = texture->Inst();
        // A query takes whatever type the accessor reports; its sources stay as they are.
        if (inst == Instruction::TextureQuerySamples || inst == Instruction::TextureQuerySize) {
            texture->SetType(type);
        } else if (texture->Type() == SamplerType::TextureBuffer && type == SamplerType::Texture1D &&
                   texture->SourcesCount() >= 2) {
            // The host keeps 1D textures as 2D ones: the access reads row 0 (of level 0 for a fetch).
            texture->InsertSource(2, OperandHelper::Constant(0));
            // A fetch by integer coordinates also needs a level. The sources {handle, x} become
            // {handle, x, 0} and then {handle, x, 0, 0}; an operation already flagged LodLevel
            // gets no second level.
            if (!image && Common::HasFlag(texture->Flags(), TextureFlags::IntCoords) &&
                !Common::HasFlag(texture->Flags(), TextureFlags::LodLevel)) {
                texture->SetFlags(texture->Flags() | TextureFlags::LodLevel);
                texture->InsertSource(3, OperandHelper::Constant(0));
            }
            texture->SetType(SamplerType::Texture2D);
        }
    }
    // Read after the rewrite above, so that an added LodLevel flag and a changed type reach the
    // binding request.
    TextureFlags flags = texture->Flags() & ~TextureFlags::Bindless;
    // The slot value comes before the handle here but after it in QuerySamplerType. Both are
    // int32_t, so the compiler would not notice an exchange.
    texture->SetBinding(resourceManager.GetTextureOrImageBinding(texture->Inst(), texture->Type(), texture->Format(),
                                                                 flags, slotValue, handle));
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
