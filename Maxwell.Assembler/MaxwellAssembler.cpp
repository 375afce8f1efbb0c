/*
 * Turns instruction forms and named fields into 64-bit code words, taking opcode patterns and bit
 * ranges from the decoder's tables. Emit, Raw and Bind go through Address, which first adds a
 * scheduling word when one is due, so a word's index times 8 is its address. A label value leaves
 * its field zero and records a fixup. Finish fills the fixups in on a copy of the words, so a
 * label may be bound after its use and emission may go on after a Finish.
 */
#include "Maxwell.Assembler/MaxwellAssembler.h"

#include <set>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/Ccc.h"
#include "Graphics.Shader/Decoders/InstFieldInfo.h"
#include "Graphics.Shader/Decoders/InstRegistrations.h"
#include "Graphics.Shader/Decoders/Register.h"

namespace Maxwell::Assembler {

namespace Common = Ferrow::Common;
using Ferrow::Graphics::Shader::Decoders::Ccc;
using Ferrow::Graphics::Shader::Decoders::InstFieldInfo;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::InstName;
using Ferrow::Graphics::Shader::Decoders::InstRegistration;
using Ferrow::Graphics::Shader::Decoders::InstRegistrations;
using Ferrow::Graphics::Shader::Decoders::PT;

namespace {

using Ranges = std::vector<std::pair<int, int>>; // (lsb, width), low bits first

const InstRegistration& FirstRegistration(InstForm form) {
    for (const InstRegistration& row : InstRegistrations) {
        if (row.Emitter == form) return row;
    }
    throw Common::ArgumentException("No registration for the form " + Common::ToString(form) + ".", "form");
}

// Keeps the table's order, which has to be low bits first because Place deals out a value's bits
// in that order.
Ranges RangesOf(const InstFieldInfo& info) {
    Ranges ranges;
    for (int i = 0; i < info.RangeCount; i++) ranges.emplace_back(info.Ranges[i].Lsb, info.Ranges[i].Width);
    return ranges;
}

// Only the form's view names its fields, so a field the form does not have is refused.
Ranges FindField(InstForm form, std::string_view name) {
    for (const InstFieldInfo& info : Ferrow::Graphics::Shader::Decoders::InstViewFields()) {
        if (info.Form == form && info.Name == name) return RangesOf(info);
    }
    throw Common::ArgumentException("The form " + Common::ToString(form) + " has no field " + std::string(name) + ".",
                                    "fields");
}

int Width(const Ranges& ranges) {
    int width = 0;
    for (const auto& range : ranges) width += range.second;
    return width;
}

// Places a value, which must fit the field as an unsigned or a two's complement number.
uint64_t Place(const Ranges& ranges, int64_t value, std::string_view name) {
    int width = Width(ranges);
    // Both readings of a field are accepted: one of 8 bits takes -128 to 255. A width of 64 takes
    // any value, and shifting by it to get the limit would be undefined.
    if (width < 64) {
        int64_t limit = int64_t{1} << width;
        if (value >= limit || value < -(limit / 2)) {
            throw Common::ArgumentOutOfRangeException(
                "The value " + std::to_string(value) + " does not fit the field " + std::string(name) + ".", "fields");
        }
    }
    uint64_t bits = static_cast<uint64_t>(value);
    uint64_t word = 0;
    // Each range takes the next low bits of the value: with ranges (0, 4) and (20, 4), 0xA5 puts 5
    // at bit 0 and 0xA at bit 20, giving 0xA00005.
    for (const auto& [lsb, w] : ranges) {
        if (w == 64) return bits;
        word |= (bits & ((uint64_t{1} << w) - 1)) << lsb;
        bits >>= w;
    }
    return word;
}

// Each form of a name listed here needs a Ccc field: Emit looks it up when the caller gives none,
// and FindField throws if it is absent.
bool HasConditionTest(InstName name) {
    switch (name) {
    case InstName::Bra:
    case InstName::Brk:
    case InstName::Brx:
    case InstName::Cont:
    case InstName::Exit:
    case InstName::Jmp:
    case InstName::Jmx:
    case InstName::Kil:
    case InstName::Longjmp:
    case InstName::Ret:
    case InstName::Sync: return true;
    default: return false;
    }
}

} // namespace

void MaxwellAssembler::SkipSchedulingSlot() {
    // Word indices 0, 4, 8 and so on hold scheduling words, each followed by three instructions. A
    // repeated call adds nothing, since the count is then no longer a multiple of 4.
    if (words_.size() % 4 == 0) words_.push_back(schedulingWord_);
}

uint64_t MaxwellAssembler::Address() {
    SkipSchedulingSlot();
    return words_.size() * 8;
}

void MaxwellAssembler::Bind(const std::string& name) {
    if (labels_.count(name) != 0) throw Common::ArgumentException("Label " + name + " is bound twice.", "name");
    // Address may append the scheduling word, so with four words present the label gets 40, not
    // 32.
    labels_[name] = Address();
}

uint64_t MaxwellAssembler::LabelAddress(const std::string& name) const {
    auto it = labels_.find(name);
    if (it == labels_.end()) throw Common::KeyNotFoundException("Label " + name + " is not bound.");
    return it->second;
}

uint64_t MaxwellAssembler::Raw(uint64_t word) {
    // Taken before the push, as it may insert a scheduling word that moves the new word along.
    uint64_t address = Address();
    words_.push_back(word);
    return address;
}

uint64_t MaxwellAssembler::Emit(InstName name, Fields fields) {
    std::optional<InstForm> form;
    for (const InstRegistration& row : InstRegistrations) {
        // An empty optional equals no form, so the first matching row gets through. Later rows of
        // that same form are skipped, and only a second, different form is refused.
        if (row.Name != name || row.Emitter == form) continue;
        if (form) {
            throw Common::ArgumentException(
                "The name " + Common::ToString(name) + " has several forms; emit one of them.", "name");
        }
        form = row.Emitter;
    }
    if (!form) throw Common::ArgumentException("No form has the name " + Common::ToString(name) + ".", "name");
    return Emit(*form, fields);
}

uint64_t MaxwellAssembler::Emit(InstForm form, FieldList fields) {
    const InstRegistration& row = FirstRegistration(form);
    // The fields of a view never overlap each other or the opcode bits (the table's generator
    // checks), so only a field given twice can clash.
    uint64_t word = 0;
    // The pattern is written from the top bit down: character 0 is bit 63. Only '1' sets a bit;
    // the rest stay zero for the fields to be ORed in.
    for (int i = 0; i < 64; i++) {
        if (row.Pattern[i] == '1') word |= uint64_t{1} << (63 - i);
    }
    // Must come before the loop, because a fixup takes words_.size() as the index of this
    // instruction, which is right only once a due scheduling word is in place.
    uint64_t address = Address();
    std::set<std::string_view> given;
    // Collected apart from fixups_ so that a field refused later in the loop leaves no fixup
    // behind for an instruction that was not added.
    std::vector<Fixup> fixups;
    for (const auto& [name, value] : fields) {
        Ranges ranges = FindField(form, name);
        if (!given.insert(name).second) {
            throw Common::ArgumentException("The field " + std::string(name) + " is given twice.", "fields");
        }
        if (value.Label) {
            fixups.push_back(Fixup{words_.size(), address, *value.Label, ranges});
        } else {
            word |= Place(ranges, value.Number, name);
        }
    }
    // The lookup throws for a form without a Pred field, so a form can be emitted without naming
    // Pred only if its view has one.
    if (given.count("Pred") == 0) word |= Place(FindField(form, "Pred"), PT, "Pred");
    if (given.count("Ccc") == 0 && HasConditionTest(row.Name)) {
        word |= Place(FindField(form, "Ccc"), Common::ToUnderlying(Ccc::T), "Ccc");
    }
    words_.push_back(word);
    fixups_.insert(fixups_.end(), fixups.begin(), fixups.end());
    return address;
}

uint64_t MaxwellAssembler::WithField(InstForm form, uint64_t word, std::string_view name, int64_t value) {
    Ranges ranges = FindField(form, name);
    // Placing -1 sets each bit of the field, which gives the mask that clears the old value first.
    return (word & ~Place(ranges, -1, name)) | Place(ranges, value, name);
}

bool MaxwellAssembler::HasField(InstForm form, std::string_view name) {
    for (const InstFieldInfo& info : Ferrow::Graphics::Shader::Decoders::InstViewFields()) {
        if (info.Form == form && info.Name == name) return true;
    }
    return false;
}

uint64_t MaxwellAssembler::UnnamedBits(InstForm form) {
    const InstRegistration& row = FirstRegistration(form);
    uint64_t bits = 0;
    // Starts from the pattern's 'x' bits, then takes away those that a field of the view covers.
    for (int i = 0; i < 64; i++) {
        if (row.Pattern[i] == 'x') bits |= uint64_t{1} << (63 - i);
    }
    for (const InstFieldInfo& info : Ferrow::Graphics::Shader::Decoders::InstViewFields()) {
        if (info.Form == form) bits &= ~Place(RangesOf(info), -1, info.Name);
    }
    return bits;
}

std::vector<uint64_t> MaxwellAssembler::Finish() const {
    std::vector<uint64_t> words = words_;
    for (const Fixup& fixup : fixups_) {
        // A branch at 16 to a label at 8 gets 8 - 24 = -16. An unbound label throws here, not when
        // it is used, and so does a displacement too large for its field.
        int64_t displacement =
            static_cast<int64_t>(LabelAddress(fixup.label)) - static_cast<int64_t>(fixup.address + 8);
        // ORing is enough because Emit left the field zero.
        words[fixup.wordIndex] |= Place(fixup.ranges, displacement, fixup.label);
    }
    return words;
}

std::vector<uint8_t> MaxwellAssembler::FinishBytes() const {
    std::vector<uint8_t> bytes;
    for (uint64_t word : Finish()) {
        // Lowest byte first, whatever the host's byte order.
        for (int i = 0; i < 8; i++) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    return bytes;
}

} // namespace Maxwell::Assembler
