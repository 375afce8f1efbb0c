#pragma once
// Writes Maxwell machine code for tests:
//
//   MaxwellAssembler a;
//   a.Bind("loop");
//   a.Emit(InstForm::IaddI, {{"Rd", 1}, {"Ra", 1}, {"Imm20", 1}});
//   a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", a.Label("loop")}});
//   a.Emit(InstForm::Exit);
//   std::vector<uint64_t> code = a.Finish();
//
// Fields are named as in the view of the form (its own fields and the shared ones it uses: Rd,
// Ra, Rb, Rc, Pred, PredInv, Imm20, Imm24, Ccc, ...); any other name is refused. An enumeration
// value stands for its number. The guard predicate defaults to PT (always) and the condition
// test of branch forms to Ccc::T. A scheduling word is inserted at every 32-byte boundary from
// the start; a label bound before one names the instruction after it. A label used as a value
// is the displacement from the instruction's address plus 8.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Graphics.Shader/Decoders/InstForm.h"
#include "Graphics.Shader/Decoders/InstName.h"

namespace Maxwell::Assembler {

class MaxwellAssembler {
public:
    static constexpr uint64_t DefaultSchedulingWord = 0x001F8000FC0007E0ull;

    struct LabelRef {
        std::string Name;
    };

    struct Value {
        Value(int64_t number) : Number(number) {}
        Value(int number) : Number(number) {}
        Value(uint32_t number) : Number(number) {}
        Value(uint64_t number) : Number(static_cast<int64_t>(number)) {}
        Value(bool flag) : Number(flag ? 1 : 0) {}
        template <class E>
        requires std::is_enum_v<E> Value(E value)
            : Number(static_cast<int64_t>(static_cast<std::underlying_type_t<E>>(value))) {}
        Value(LabelRef label) : Label(std::move(label.Name)) {}
        int64_t Number = 0;
        std::optional<std::string> Label;
    };

    using Fields = std::initializer_list<std::pair<std::string_view, Value>>;
    using FieldList = std::span<const std::pair<std::string_view, Value>>;

    explicit MaxwellAssembler(uint64_t schedulingWord = DefaultSchedulingWord) : schedulingWord_(schedulingWord) {}

    // Appends one instruction and returns its address.
    uint64_t Emit(Ferrow::Graphics::Shader::Decoders::InstForm form, Fields fields = {}) {
        return Emit(form, FieldList(fields.begin(), fields.size()));
    }
    // For field lists built at run time.
    uint64_t Emit(Ferrow::Graphics::Shader::Decoders::InstForm form, FieldList fields);
    // For a name that has exactly one encoding form.
    uint64_t Emit(Ferrow::Graphics::Shader::Decoders::InstName name, Fields fields = {});
    // Appends a word as it is (an instruction that no form matches, say).
    uint64_t Raw(uint64_t word);

    // The word with the named field of the form's view replaced by the value.
    static uint64_t WithField(Ferrow::Graphics::Shader::Decoders::InstForm form, uint64_t word, std::string_view name,
                              int64_t value);
    // Whether the form's view names the field.
    static bool HasField(Ferrow::Graphics::Shader::Decoders::InstForm form, std::string_view name);
    // The bits of the form's word that neither its opcode nor a field of its view covers; a test
    // sets them to show that the form ignores them.
    static uint64_t UnnamedBits(Ferrow::Graphics::Shader::Decoders::InstForm form);

    void Bind(const std::string& name);
    static LabelRef Label(std::string name) { return LabelRef{std::move(name)}; }

    // The address the next instruction gets (placing the scheduling word before it when due).
    uint64_t Address();

    // The address of a bound label.
    uint64_t LabelAddress(const std::string& name) const;

    // The code with every label resolved.
    std::vector<uint64_t> Finish() const;
    std::vector<uint8_t> FinishBytes() const;

private:
    struct Fixup {
        size_t wordIndex;
        uint64_t address;
        std::string label;
        std::vector<std::pair<int, int>> ranges;
    };

    void SkipSchedulingSlot();

    uint64_t schedulingWord_;
    std::vector<uint64_t> words_;
    std::map<std::string, uint64_t> labels_;
    std::vector<Fixup> fixups_;
};

} // namespace Maxwell::Assembler
