/*
 * Generates instruction words for sweeps by writing values into bit fields that the InstViewFields
 * table describes. Words starts from one base word and multiplies the list by the values of each
 * field SweptFields selects, with Set doing every bit insertion. WithRegisters prepares such a
 * base by fixing registers and handle, which works with Words because the handle and the shared
 * fields are not varied there.
 */
#include "Support/TextureFormSweep.h"

#include <string_view>

namespace Ferrow::Tests {

using Graphics::Shader::Decoders::InstFieldInfo;
using Graphics::Shader::Decoders::InstForm;
using Graphics::Shader::Decoders::InstViewFields;

// The array is static, so the returned span stays valid after the call.
std::span<const InstForm> TextureFormSweep::Forms() {
    static constexpr InstForm forms[] = {
        InstForm::Tex,        InstForm::TexB,     InstForm::Texs,    InstForm::TexsF16,  InstForm::Tld,
        InstForm::TldB,       InstForm::Tlds,     InstForm::TldsF16, InstForm::Tld4,     InstForm::Tld4B,
        InstForm::Tld4s,      InstForm::Tld4sF16, InstForm::Tmml,    InstForm::TmmlB,    InstForm::Txd,
        InstForm::TxdB,       InstForm::Txq,      InstForm::TxqB,    InstForm::SuldD,    InstForm::SuldDB,
        InstForm::Suld,       InstForm::SuldB,    InstForm::SustD,   InstForm::SustDB,   InstForm::Sust,
        InstForm::SustB,      InstForm::Suatom,   InstForm::SuatomB, InstForm::SuatomB2, InstForm::SuatomCas,
        InstForm::SuatomCasB, InstForm::Sured,    InstForm::SuredB,
    };
    return forms;
}

// Returns pointers to the table's entries, not copies, so it relies on InstViewFields giving
// access to a table that outlives the result.
std::vector<const InstFieldInfo*> TextureFormSweep::SweptFields(InstForm form) {
    std::vector<const InstFieldInfo*> swept;
    for (const InstFieldInfo& field : InstViewFields()) {
        if (field.Form == form && !field.Shared && field.Name != "Handle") swept.push_back(&field);
    }
    return swept;
}

// Clears the field's bits, then inserts the value cut to the field's width. With Lsb 20 and Width
// 8, the value 0x105 becomes 0x05 and lands in bits 20 to 27. Width must be below 64 for the shift
// to be defined.
uint64_t TextureFormSweep::Set(uint64_t word, const InstFieldInfo& field, uint64_t value) {
    const auto& range = field.Ranges[0];
    uint64_t mask = (uint64_t{1} << range.Width) - 1;
    return (word & ~(mask << range.Lsb)) | (value & mask) << range.Lsb;
}

uint64_t TextureFormSweep::WithRegisters(InstForm form, uint64_t base, uint64_t ra, uint64_t rb, uint64_t rc,
                                         uint64_t rd, uint64_t handle) {
    const std::string_view names[] = {"Ra", "Rb", "Rc", "Rd", "Handle"};
    const uint64_t values[] = {ra, rb, rc, rd, handle};
    // Shared fields are set here too. A name the form does not have is passed over, and its
    // argument has no effect.
    for (const InstFieldInfo& field : InstViewFields()) {
        if (field.Form != form) continue;
        for (int i = 0; i < 5; i++) {
            if (field.Name == names[i]) base = Set(base, field, values[i]);
        }
    }
    return base;
}

std::vector<uint64_t> TextureFormSweep::AllValues(const InstFieldInfo& field) {
    // Allocates 2 to the power of Width entries, so Width 3 gives 0 to 7. Meant for narrow fields.
    std::vector<uint64_t> values(uint64_t{1} << field.Ranges[0].Width);
    for (uint64_t v = 0; v < values.size(); v++) values[v] = v;
    return values;
}

std::vector<uint64_t> TextureFormSweep::Words(InstForm form, uint64_t base, const FieldValues& values) {
    std::vector<uint64_t> words{base};
    // The list grows by a factor per field: 4 values and then 2 give 8 words, with the first field
    // changing fastest. A field given no values empties the result, and a form without swept
    // fields yields just the base.
    for (const InstFieldInfo* field : SweptFields(form)) {
        std::vector<uint64_t> next;
        for (uint64_t value : values(*field)) {
            for (uint64_t word : words) next.push_back(Set(word, *field, value));
        }
        words = std::move(next);
    }
    return words;
}

} // namespace Ferrow::Tests
