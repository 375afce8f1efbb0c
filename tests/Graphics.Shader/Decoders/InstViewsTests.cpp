#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Graphics.Shader/Decoders/InstFieldInfo.h"
#include "Graphics.Shader/Decoders/InstRegistrations.h"
#include "Graphics.Shader/Decoders/InstViews.h"
// Enumerations no view field uses.
#include "Graphics.Shader/Decoders/AvgMode.h"
#include "Graphics.Shader/Decoders/Ccc.h"
#include "Graphics.Shader/Decoders/LogicOp.h"
#include "Graphics.Shader/Decoders/Lrs.h"
#include "Graphics.Shader/Decoders/MaxShift.h"
#include "Graphics.Shader/Decoders/PredicateOp.h"

namespace {

using namespace Ferrow::Graphics::Shader::Decoders;
using Ferrow::Common::ToString;

// A second reading of the instruction table source, written apart from its generator, so a
// generator fault shows up as a difference.
struct SourceField {
    std::string type;
    std::vector<std::pair<int, int>> ranges;  // (lsb, width)
};

struct SourceForm {
    std::string pattern, name, emitter, props;
    bool view = false;
    std::map<std::string, SourceField> fields;
};

struct Source {
    std::map<std::string, std::vector<std::pair<std::string, int64_t>>> enums;
    std::vector<SourceForm> forms;
    std::map<std::string, SourceField> layout;
};

std::pair<int, int> ReadRange(const std::string& text) {
    size_t dots = text.find("..");
    int lo = std::stoi(text.substr(0, dots));
    int hi = dots == std::string::npos ? lo : std::stoi(text.substr(dots + 2));
    return {lo, hi - lo + 1};
}

const Source& ReadSource() {
    static const Source source = [] {
        Source s;
        std::ifstream in(FERROW_SOURCE_DIR "/Graphics.Shader/Decoders/InstTable.def");
        EXPECT_TRUE(in.good());
        std::string line, enumName;
        SourceForm* form = nullptr;
        while (std::getline(in, line)) {
            line = line.substr(0, line.find('#'));
            std::istringstream words(line);
            std::string head;
            if (!(words >> head)) continue;
            if (line[0] != ' ') {
                enumName.clear();
                form = nullptr;
                if (head == "enum") {
                    words >> enumName;
                    s.enums[enumName];
                } else if (head == "form") {
                    s.forms.emplace_back();
                    form = &s.forms.back();
                    words >> form->pattern >> form->name >> form->emitter >> form->props;
                } else if (head == "layout") {
                    std::string name, range;
                    words >> name;
                    while (words >> range) s.layout[name].ranges.push_back(ReadRange(range));
                    s.layout[name].type = "int";
                }
            } else if (!enumName.empty()) {
                std::string member = head;
                do {
                    size_t eq = member.find('=');
                    s.enums[enumName].emplace_back(member.substr(0, eq), std::stoll(member.substr(eq + 1)));
                } while (words >> member);
            } else if (form != nullptr) {
                form->view = true;
                std::string name, range;
                if (head == "flag") {
                    words >> name >> range;
                    form->fields[name] = {"bool", {ReadRange(range)}};
                } else if (head == "field") {
                    SourceField field;
                    words >> name >> field.type;
                    while (words >> range) field.ranges.push_back(ReadRange(range));
                    form->fields[name] = field;
                }
            }
        }
        return s;
    }();
    return source;
}

std::string PropsText(const std::string& props) {
    std::string text = props;
    for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|')) text.replace(at, 1, ", ");
    return text;
}

TEST(InstViews, RegistrationsMatchTheSource) {
    const Source& source = ReadSource();
    ASSERT_EQ(source.forms.size(), InstRegistrations.size());
    for (size_t i = 0; i < source.forms.size(); i++) {
        const SourceForm& form = source.forms[i];
        const InstRegistration& row = InstRegistrations[i];
        SCOPED_TRACE(form.emitter);
        std::string pattern = form.pattern + std::string(64 - form.pattern.size(), 'x');
        EXPECT_EQ(row.Pattern, pattern);
        EXPECT_EQ(ToString(row.Name), form.name);
        EXPECT_EQ(ToString(row.Emitter), form.emitter);
        EXPECT_EQ(ToString(row.Props), PropsText(form.props));
    }
}

template <class E>
void ExpectEnumMatches(const Source& source, const char* name) {
    SCOPED_TRACE(name);
    auto it = source.enums.find(name);
    ASSERT_NE(it, source.enums.end());
    ASSERT_EQ(EnumTable(E{}).size(), it->second.size());
    for (const auto& [member, value] : it->second) {
        EXPECT_EQ(Ferrow::Common::TryParseEnum<E>(member), static_cast<E>(value)) << member;
    }
}

TEST(InstViews, EnumerationsMatchTheSource) {
    const Source& s = ReadSource();
    ExpectEnumMatches<InstName>(s, "InstName");
    ExpectEnumMatches<InstProps>(s, "InstProps");
    ExpectEnumMatches<AtomSize>(s, "AtomSize");
    ExpectEnumMatches<AtomOp>(s, "AtomOp");
    ExpectEnumMatches<BarOp>(s, "BarOp");
    ExpectEnumMatches<FComp>(s, "FComp");
    ExpectEnumMatches<IDstFmt>(s, "IDstFmt");
    ExpectEnumMatches<ISrcDstFmt>(s, "ISrcDstFmt");
    ExpectEnumMatches<MultiplyScale>(s, "MultiplyScale");
    ExpectEnumMatches<OFmt>(s, "OFmt");
    ExpectEnumMatches<HalfSwizzle>(s, "HalfSwizzle");
    ExpectEnumMatches<DstFmt>(s, "DstFmt");
    ExpectEnumMatches<HalfSelect>(s, "HalfSelect");
    ExpectEnumMatches<IComp>(s, "IComp");
    ExpectEnumMatches<LsSize2>(s, "LsSize2");
    ExpectEnumMatches<MufuOp>(s, "MufuOp");
    ExpectEnumMatches<OutType>(s, "OutType");
    ExpectEnumMatches<TexDim>(s, "TexDim");
    ExpectEnumMatches<TexQuery>(s, "TexQuery");
    ExpectEnumMatches<VoteMode>(s, "VoteMode");
    ExpectEnumMatches<XmadCop>(s, "XmadCop");
    ExpectEnumMatches<XmadCop2>(s, "XmadCop2");
    ExpectEnumMatches<ISrcFmt>(s, "ISrcFmt");
    ExpectEnumMatches<IntegerRound>(s, "IntegerRound");
    ExpectEnumMatches<RoundMode2>(s, "RoundMode2");
    ExpectEnumMatches<VectorSelect>(s, "VectorSelect");
    ExpectEnumMatches<BoolOp>(s, "BoolOp");
    ExpectEnumMatches<AvgMode>(s, "AvgMode");
    ExpectEnumMatches<Lrs>(s, "Lrs");
    ExpectEnumMatches<LogicOp>(s, "LogicOp");
    ExpectEnumMatches<PredicateOp>(s, "PredicateOp");
    ExpectEnumMatches<MaxShift>(s, "MaxShift");
    ExpectEnumMatches<Ccc>(s, "Ccc");
    EXPECT_EQ(s.enums.size(), 33u) << "an enumeration of the source is not checked here";
    EXPECT_EQ(EnumTable(InstName{}).size(), 181u);
}

uint64_t Place(const SourceField& field, uint64_t value) {
    uint64_t word = 0;
    for (const auto& [lsb, width] : field.ranges) {
        word |= (value & ((uint64_t{1} << width) - 1)) << lsb;
        value >>= width;
    }
    return word;
}

uint64_t MaskOf(const SourceField& field) { return Place(field, ~uint64_t{0}); }

int TotalWidth(const SourceField& field) {
    int width = 0;
    for (const auto& range : field.ranges) width += range.second;
    return width;
}

// Every field of every view: same ranges and type as the source, and its accessor returns exactly
// the value placed into its bits whatever the other bits hold.
TEST(InstViews, EveryFieldReadsItsOwnBits) {
    const Source& source = ReadSource();
    std::map<std::pair<std::string, std::string>, const InstFieldInfo*> generated;
    for (const InstFieldInfo& info : InstViewFields()) {
        generated[{ToString(info.Form), std::string(info.Name)}] = &info;
    }
    std::mt19937_64 random(42);
    size_t fieldCount = 0;
    std::set<std::string> views;
    for (const SourceForm& form : source.forms) {
        if (form.view) views.insert(form.emitter);
        for (const auto& [name, field] : form.fields) {
            SCOPED_TRACE(form.emitter + "." + name);
            fieldCount++;
            auto it = generated.find({form.emitter, name});
            ASSERT_NE(it, generated.end());
            const InstFieldInfo& info = *it->second;
            EXPECT_EQ(info.Type, field.type);
            ASSERT_EQ(info.RangeCount, field.ranges.size());
            for (size_t r = 0; r < field.ranges.size(); r++) {
                EXPECT_EQ(info.Ranges[r].Lsb, field.ranges[r].first);
                EXPECT_EQ(info.Ranges[r].Width, field.ranges[r].second);
            }
            int width = TotalWidth(field);
            uint64_t max = (uint64_t{1} << width) - 1;
            uint64_t mask = MaskOf(field);
            std::vector<uint64_t> values = {0, 1, max, max >> 1, uint64_t{1} << (width - 1)};
            for (int k = 0; k < 8; k++) values.push_back(random() & max);
            for (uint64_t value : values) {
                for (uint64_t noise : {uint64_t{0}, ~uint64_t{0}, random()}) {
                    uint64_t word = (noise & ~mask) | Place(field, value);
                    EXPECT_EQ(info.Read(word), static_cast<int64_t>(value)) << std::hex << word;
                }
            }
        }
    }
    EXPECT_EQ(fieldCount, InstViewFields().size());
    EXPECT_EQ(views.size(), InstViewForms().size());
    for (InstForm form : InstViewForms()) EXPECT_EQ(views.count(ToString(form)), 1u) << ToString(form);
    EXPECT_GT(fieldCount, 550u);
}

TEST(InstViews, LayoutFieldsMatchTheSource) {
    const Source& source = ReadSource();
    ASSERT_EQ(source.layout.size(), InstLayoutFields().size());
    for (const InstFieldInfo& info : InstLayoutFields()) {
        auto it = source.layout.find(std::string(info.Name));
        ASSERT_NE(it, source.layout.end()) << info.Name;
        ASSERT_EQ(info.RangeCount, it->second.ranges.size());
        for (size_t r = 0; r < it->second.ranges.size(); r++) {
            EXPECT_EQ(info.Ranges[r].Lsb, it->second.ranges[r].first) << info.Name;
            EXPECT_EQ(info.Ranges[r].Width, it->second.ranges[r].second) << info.Name;
        }
    }
}

TEST(InstViews, SplitFieldsAreUnextendedAndEnumerationsKeepUnnamedValues) {
    constexpr uint64_t bits20to38 = ((uint64_t{1} << 19) - 1) << 20;
    constexpr uint64_t bit56 = uint64_t{1} << 56;
    EXPECT_EQ(InstBfeI(bits20to38 | bit56).Imm20(), 1048575);
    EXPECT_EQ(InstBfeI(bit56).Imm20(), 524288);
    EXPECT_EQ(InstHadd2I((uint64_t{0x1FF} << 30) | bit56).BimmH1(), 1023);
    EXPECT_EQ(InstF2iR((uint64_t{2} << 8) | (uint64_t{1} << 12)).IDstFmt(), IDstFmt::S32);
    EXPECT_EQ(static_cast<int>(InstF2iR(0).IDstFmt()), 0);
    EXPECT_EQ(ToString(InstF2iR(0).IDstFmt()), "0");
    EXPECT_EQ(InstVsetp((uint64_t{3} << 43) | (uint64_t{1} << 47)).VComp(), IComp::T);
    EXPECT_EQ(InstVmad((uint64_t{7} << 36) | (uint64_t{1} << 48)).ASelect(), static_cast<VectorSelect>(15));
    // A view reads whatever word it is given.
    uint64_t notFadd = (uint64_t{0x38C0} << 50) | (uint64_t{1} << 47);
    EXPECT_TRUE(InstFaddR(notFadd).WriteCC());
    EXPECT_FALSE(InstFaddR(notFadd & ~(uint64_t{1} << 47)).WriteCC());
    static_assert(sizeof(InstBra) == sizeof(uint64_t));
}

} // namespace
