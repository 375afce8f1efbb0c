/*
 * Checks the built-in instruction table and the emitter table that hangs off it. The top 14 bits
 * of an instruction word pick one of 16384 slots, and a slot gives the name, props and form, which
 * in turn selects an emitter. The tests pin slot ownership, decoding, the rules between props, the
 * precedence of overlapping patterns and the branch target arithmetic. The last ones compare the
 * bound emitters with the marks in the InstTable.def source, so the table, the bindings and the
 * list of untranslated forms have to change together.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/InstRegistrations.h"
#include "Graphics.Shader/Decoders/InstTable.h"
#include "Graphics.Shader/Instructions/InstEmitterTable.h"
#include "Support/UntranslatedForms.h"

namespace {

using namespace Ferrow::Graphics::Shader::Decoders;
using Ferrow::Common::HasFlag;
using Ferrow::Common::ToString;

// Builds an instruction word that falls into the given slot. Slot 0x38C0 becomes
// 0xE300000000000000. The mask keeps low within bits 0..49, so even all ones cannot change the
// slot.
uint64_t WordOfSlot(uint32_t slot, uint64_t low = 0) {
    return (uint64_t{slot} << 50) | (low & ((uint64_t{1} << 50) - 1));
}

// The counts are exact on purpose: 12262 filled and 4122 empty slots add up to 16384, or 2^14. A
// pattern that is added, widened or narrowed will usually shift them, and the new numbers should
// be explained by that change.
TEST(InstTable, FillsExactlyTheSlotsTheRegistrationsCover) {
    int filled = 0;
    std::map<InstForm, int> owned;
    for (uint32_t i = 0; i < InstTable::SlotCount; i++) {
        const auto& slot = InstTable::Slot(i);
        if (slot.Emitter != InstForm::None) {
            filled++;
            // Counts by form, so rows with the same emitter are added together. Indexing creates a
            // zero for a form not seen before, which lets the later checks report a missing owner
            // by name.
            owned[slot.Emitter]++;
        } else {
            EXPECT_EQ(slot.Name, InstName::Invalid);
            EXPECT_EQ(slot.Props, InstProps::None);
        }
    }
    EXPECT_EQ(filled, 12262);
    EXPECT_EQ(InstTable::SlotCount - filled, 4122);
    // The two overlapping patterns lose the slots that a more specific pattern claims.
    EXPECT_EQ(owned[InstForm::SuatomCas], 22);
    EXPECT_EQ(owned[InstForm::Txd], 16);
    EXPECT_EQ(owned[InstForm::TxdB], 16);
    // Every registration owns at least one slot.
    EXPECT_EQ(InstRegistrations.size(), 294u);
    for (const auto& row : InstRegistrations) {
        EXPECT_GT(owned[row.Emitter], 0) << ToString(row.Emitter);
    }
}

// The first two cases are the lowest and highest slots, both empty. The group from 0x3AA0 to
// 0x3AFC covers neighbouring and overlapping patterns: 0x3AF0 still belongs to SuatomCas, while
// 0x3AF8 and 0x3AFC go to other forms.
TEST(InstTable, DecodesTheListedSlots) {
    struct Case {
        uint32_t slot;
        InstName name;
        InstForm form;
    } cases[] = {
        {0x0000, InstName::Invalid, InstForm::None},
        {0x3FFF, InstName::Invalid, InstForm::None},
        {0x1716, InstName::Fadd, InstForm::FaddR},
        {0x0E00, InstName::Bfe, InstForm::BfeI},
        {0x38C0, InstName::Exit, InstForm::Exit},
        {0x3890, InstName::Bra, InstForm::Bra},
        {0x3AA0, InstName::Suatom, InstForm::Suatom},
        {0x3AB0, InstName::SuatomCas, InstForm::SuatomCas},
        {0x3AB4, InstName::SuatomCasB, InstForm::SuatomCasB},
        {0x3AF0, InstName::SuatomCas, InstForm::SuatomCas},
        {0x3AF8, InstName::Out, InstForm::OutC},
        {0x3AFC, InstName::Cctlt, InstForm::Cctlt},
        {0x3790, InstName::TxdB, InstForm::TxdB},
        {0x3780, InstName::Txd, InstForm::Txd},
    };
    for (const Case& c : cases) {
        // The low 50 bits never take part in the lookup.
        for (uint64_t low : {uint64_t{0}, ~uint64_t{0}, uint64_t{0x123456789ABCD}}) {
            InstOp op = InstTable::GetOp(0x20, WordOfSlot(c.slot, low));
            EXPECT_EQ(op.Name, c.name) << std::hex << c.slot;
            EXPECT_EQ(op.Emitter, c.form) << std::hex << c.slot;
            EXPECT_EQ(op.Address, 0x20u);
            // The whole word is kept, low bits included, because operands are read from it after
            // the lookup.
            EXPECT_EQ(op.OpCode, WordOfSlot(c.slot, low));
        }
    }
    EXPECT_EQ(InstTable::GetOp(0, WordOfSlot(0x1716)).Props, InstProps::Rd | InstProps::Ra | InstProps::Rb);
    EXPECT_EQ(InstTable::GetOp(0, WordOfSlot(0x38C0)).Props, InstProps::Bra);
    EXPECT_EQ(InstTable::GetOp(0, 0).Props, InstProps::None);
    // All ones selects slot 0x3FFF, which is empty, so a word that decodes to nothing has no props
    // either.
    EXPECT_EQ(InstTable::GetOp(0, ~uint64_t{0}).Props, InstProps::None);
}

// These rules are spread over many table rows, so one wrong prop would otherwise pass unnoticed.
// The name sets are written out by hand and need an entry when a new branch or predicate-writing
// instruction is added.
TEST(InstTable, PropsKeepTheirInvariants) {
    const std::set<InstName> branches = {InstName::Bra,  InstName::Brk,  InstName::Brx,     InstName::Cal,
                                         InstName::Cont, InstName::Exit, InstName::Jcal,    InstName::Jmp,
                                         InstName::Jmx,  InstName::Kil,  InstName::Longjmp, InstName::Plongjmp,
                                         InstName::Ret,  InstName::Sync};
    const std::map<InstProps, std::set<InstName>> predicateKinds = {
        {InstProps::Pd,
         {InstName::Csetp, InstName::Dsetp, InstName::Fchk, InstName::Fsetp, InstName::Hsetp2, InstName::Isetp,
          InstName::Psetp, InstName::Vsetp}},
        {InstProps::LPd, {InstName::Lea, InstName::LeaHi, InstName::Lop, InstName::Lop3, InstName::Shfl}},
        {InstProps::SPd,
         {InstName::SuatomCas, InstName::SuatomCasB, InstName::SuldDB, InstName::SuldD, InstName::SuldB,
          InstName::Suld}},
        {InstProps::TPd,
         {InstName::Tex, InstName::TexB, InstName::Tld, InstName::TldB, InstName::Tld4, InstName::Tld4B, InstName::Txd,
          InstName::TxdB}},
        {InstProps::VPd, {InstName::B2r, InstName::Pixld, InstName::Vote}},
    };
    for (const auto& row : InstRegistrations) {
        SCOPED_TRACE(ToString(row.Emitter));
        InstProps p = row.Props;
        if (HasFlag(p, InstProps::Rd2)) {
            EXPECT_TRUE(HasFlag(p, InstProps::Rd));
        }
        if (HasFlag(p, InstProps::Rb2)) {
            EXPECT_TRUE(row.Name == InstName::Ast || row.Name == InstName::Red);
        }
        EXPECT_FALSE(HasFlag(p, InstProps::Tex) && HasFlag(p, InstProps::TexB));
        // An equality checks both directions: a listed branch without the flag fails, and so does
        // a flagged instruction that is not listed.
        EXPECT_EQ(HasFlag(p, InstProps::Bra), branches.count(row.Name) == 1);
        // The kinds are values of one multi-bit field, so they are masked out and compared whole;
        // HasFlag could match a kind whose bits are contained in another.
        InstProps kind = p & InstProps::PdMask;
        if (kind == InstProps::None) {
            for (const auto& [k, names] : predicateKinds) {
                // Only the immediate and constant forms of Lop3 have no predicate destination.
                if (names.count(row.Name) && row.Emitter != InstForm::Lop3I && row.Emitter != InstForm::Lop3C) {
                    ADD_FAILURE() << "missing predicate destination kind";
                }
            }
        } else {
            // Has to be an ASSERT, as at() below would throw for a kind missing from the map.
            ASSERT_TRUE(predicateKinds.count(kind)) << "not a predicate destination kind";
            EXPECT_EQ(predicateKinds.at(kind).count(row.Name), 1u);
        }
        // Pdn is allowed only beside the Pd kind, not beside the other predicate destinations.
        if (HasFlag(p, InstProps::Pdn)) {
            EXPECT_EQ(kind, InstProps::Pd);
        }
    }
}

TEST(InstTable, OverlapsGoToTheMoreSpecificPatternAndTiesToTheEarlier) {
    InstTable::Slots slots{};
    // Spelled out to 64 characters to show that a full-width pattern is accepted and that only its
    // first 14 characters count towards XBits, giving 3 and not 53. It covers slots 0x2000..0x2003
    // and 0x3000..0x3003.
    const std::string general = std::string("1x0000000000x") + "x" + std::string(50, 'x');
    InstTable::Add(slots, general, InstName::Fadd, InstForm::FaddR, InstProps::Rd);
    InstTable::Add(slots, "1100000000000x", InstName::Fmul, InstForm::FmulR, InstProps::Ra);
    // Covers 0x2000, 0x2001, 0x2004 and 0x2005. It leaves out 0x2002, so that slot stays with the
    // general pattern.
    InstTable::Add(slots, "10000000000x0x", InstName::Iadd, InstForm::IaddR, InstProps::Rb);
    // 0x3000 is covered by both; the second pattern has fewer don't-care bits.
    EXPECT_EQ(slots[0x3000].Emitter, InstForm::FmulR);
    EXPECT_EQ(slots[0x3000].XBits, 1);
    // 0x2000 is covered by the first (3 x) and the third (2 x): the third wins.
    EXPECT_EQ(slots[0x2000].Emitter, InstForm::IaddR);
    // 0x2002 only by the first.
    EXPECT_EQ(slots[0x2002].Emitter, InstForm::FaddR);
    EXPECT_EQ(slots[0x2002].XBits, 3);
    // Both new patterns have one x. MovR takes 0x2000 and 0x2001 from IaddR, which has two. SelR
    // then ties with MovR on 0x2000 and loses, but wins 0x2002 from FaddR, which has three.
    InstTable::Add(slots, "1000000000000x", InstName::Mov, InstForm::MovR, InstProps::None);
    InstTable::Add(slots, "100000000000x0", InstName::Sel, InstForm::SelR, InstProps::None);
    // Equal counts keep the earlier registration.
    EXPECT_EQ(slots[0x2000].Emitter, InstForm::MovR);
    EXPECT_EQ(slots[0x2002].Emitter, InstForm::SelR);
    EXPECT_EQ(slots[0x2001].Emitter, InstForm::MovR);
}

// The first pattern has 13 characters, one too few to fill the slot index; the second has the
// minimum of 14.
TEST(InstTable, RejectsShortPatterns) {
    InstTable::Slots slots{};
    EXPECT_THROW(InstTable::Add(slots, "1110111110100", InstName::Al2p, InstForm::Al2p, InstProps::Rd),
                 Ferrow::Common::ArgumentOutOfRangeException);
    EXPECT_NO_THROW(InstTable::Add(slots, "1110111110100x", InstName::Al2p, InstForm::Al2p, InstProps::Rd));
}

// The target is address + 8 + displacement, where 8 is the size of an instruction and the
// displacement is the sign-extended 24-bit field at bit 20. With address 0x10, -8 is stored as
// 0xFFFFF8 and leads back to 0x10, while 16 leads to 0x28. The values 0x7FFFFF and -0x800000 are
// the two ends of the field's range.
TEST(InstOp, AbsoluteAddressIsASignedDisplacementFromTheNextInstruction) {
    auto withDisplacement = [](uint64_t address, int32_t displacement) {
        InstOp op;
        op.Address = address;
        // Every bit outside 20..43 is set, and must not take part.
        op.OpCode = 0xFFFFF000000FFFFFull | (uint64_t{static_cast<uint32_t>(displacement) & 0xFFFFFFu} << 20);
        return op.GetAbsoluteAddress();
    };
    EXPECT_EQ(withDisplacement(0x10, -8), 0x10u);
    EXPECT_EQ(withDisplacement(0x10, 16), 0x28u);
    EXPECT_EQ(withDisplacement(0x10, 0x7FFFFF), 0x10u + 8 + 0x7FFFFF);
    // A displacement before the start wraps around in 64 bits.
    EXPECT_EQ(withDisplacement(0, -0x800000), uint64_t{0} - 0x800000 + 8);
    // The address is 0xFFFFFFFFFFFFFFFC, so adding 8 passes the top and comes out as 4.
    EXPECT_EQ(withDisplacement(~uint64_t{0} - 3, 0), uint64_t{4});
}

TEST(InstEmitterTable, UnbuiltEmittersFailNamingTheForm) {
    using Ferrow::Graphics::Shader::Instructions::InstEmitterTable;
    // None is a valid argument with no emitter: it gives null, where an unbuilt form throws.
    EXPECT_EQ(InstEmitterTable::Get(InstForm::None), nullptr);
    for (const auto& row : InstRegistrations) {
        if (InstEmitterTable::IsBound(row.Emitter)) {
            EXPECT_NE(InstEmitterTable::Get(row.Emitter), nullptr);
            continue;
        }
        try {
            InstEmitterTable::Get(row.Emitter);
            ADD_FAILURE() << "no failure for " << ToString(row.Emitter);
        } catch (const Ferrow::Common::NotImplementedException& e) {
            // The spaces around the name stop a form such as Suatom from being accepted in a
            // message about SuatomCas.
            EXPECT_NE(std::string(e.what()).find(" " + ToString(row.Emitter) + " "), std::string::npos) << e.what();
        }
    }
    // InstFormCount is one past the last form, the first value that is out of range.
    EXPECT_THROW(InstEmitterTable::Get(static_cast<InstForm>(Ferrow::Graphics::Shader::Decoders::InstFormCount)),
                 Ferrow::Common::ArgumentOutOfRangeException);
}

// The traits after a form's props, read from the table's source.
std::map<std::string, std::set<std::string>> FormTraits() {
    std::map<std::string, std::set<std::string>> traits;
    std::ifstream in(FERROW_SOURCE_DIR "/Graphics.Shader/Decoders/InstTable.def");
    // An EXPECT, because ASSERT macros return without a value and do not compile in a function
    // that returns one.
    EXPECT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
        // Drops a comment from the line. Without a # the search gives npos and substr keeps the
        // whole line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string head, pattern, name, emitter, props, trait;
        // Indented lines belong to the form above them and are skipped. Reading a word comes
        // first, so an empty line is dropped before line[0] is looked at.
        if (!(words >> head) || head != "form" || line[0] == ' ') continue;
        words >> pattern >> name >> emitter >> props;
        // Creates an entry even when no traits follow, so a plain form can be told from one the
        // table lacks. Lines that share an emitter are merged into one set.
        std::set<std::string>& set = traits[emitter];
        while (words >> trait) set.insert(trait);
    }
    return traits;
}

TEST(InstEmitterTable, BindsWhatTheTableMarks) {
    std::map<std::string, std::set<std::string>> traits = FormTraits();
    std::set<std::string> untranslated;
    for (InstForm form : Ferrow::Tests::UntranslatedForms) untranslated.insert(ToString(form));
    size_t marked = 0;
    // Starts at 1 because form 0 is None, which has no line in the table.
    for (int i = 1; i < InstFormCount; i++) {
        InstForm form = static_cast<InstForm>(i);
        SCOPED_TRACE(ToString(form));
        ASSERT_TRUE(traits.contains(ToString(form)));
        const std::set<std::string>& own = traits[ToString(form)];
        EXPECT_EQ(Ferrow::Graphics::Shader::Instructions::InstEmitterTable::IsBound(form), !own.contains("unbuilt"));
        EXPECT_EQ(own.contains("untranslated"), untranslated.contains(ToString(form)));
        if (own.contains("untranslated")) marked++;
    }
    // The loop compares only the forms it visits. Equal totals also rule out a listed entry it
    // never reaches, such as None.
    EXPECT_EQ(marked, untranslated.size());
}

} // namespace
