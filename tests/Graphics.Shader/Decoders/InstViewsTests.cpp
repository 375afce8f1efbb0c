/*
 * Parses InstTable.def with a small line reader of its own and holds the generated registrations,
 * enumerations, traits and field accessors against the result. ReadSource supplies the parsed
 * forms, enumerations and layout; ViewFieldsOf then works out which fields a form's view should
 * have, and ExpectFieldReads sends bit patterns through both ways of reading each of them. The
 * last two tests use instruction words worked out by hand instead of the source. Random words come
 * from fixed seeds, so a failure repeats with the same values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "Graphics.Shader/Decoders/InstFieldInfo.h"
#include "Graphics.Shader/Decoders/InstRegistrations.h"
#include "Graphics.Shader/Decoders/InstViewReads.h"
#include "Graphics.Shader/Decoders/InstViews.h"
// Enumerations no view field uses.
#include "Graphics.Shader/Decoders/AvgMode.h"
#include "Graphics.Shader/Decoders/Ccc.h"
#include "Graphics.Shader/Decoders/LogicOp.h"
#include "Graphics.Shader/Decoders/Lrs.h"
#include "Graphics.Shader/Decoders/MaxShift.h"
#include "Graphics.Shader/Decoders/OperandSource.h"
#include "Graphics.Shader/Decoders/PredicateOp.h"
#include "Graphics.Shader/Decoders/TexsType.h"

namespace {

using namespace Ferrow::Graphics::Shader::Decoders;
using Ferrow::Common::ToString;

// A second reading of the instruction table source, written apart from its generator, so a
// generator fault shows up as a difference.
struct SourceField {
    // Kept as the source spells it and compared as text. A flag line gives "bool", a layout line
    // without a type word gives "int", and "sint" is what makes Expected sign-extend.
    std::string type;
    // The order carries meaning: the first range holds the lowest bits of the value, and each
    // later range continues where the one before it stopped.
    std::vector<std::pair<int, int>> ranges; // (lsb, width)
    std::vector<std::string> on = {};        // layout only: the selectors
};

struct SourceForm {
    // The pattern may be shorter than 64 characters and is padded where it is compared. The props
    // stay one string joined by '|' until PropNames splits them.
    std::string pattern, name, emitter, props;
    std::map<std::string, SourceField> fields;
    std::set<std::string> omitted;
    std::map<std::string, std::string> traits; // NAME or NAME=VALUE after the props; a bool is "true"
};

struct Source {
    // A vector rather than a map, so that two members may share a value and the member count can
    // be compared with the generated table.
    std::map<std::string, std::vector<std::pair<std::string, int64_t>>> enums;
    std::vector<SourceForm> forms;
    std::vector<std::pair<std::string, SourceField>> layout; // in source order
};

// Both ends are inclusive: "20..38" gives lsb 20 and width 19, and a lone "56" gives {56, 1}. Text
// that does not start with a number makes std::stoi throw.
std::pair<int, int> ReadRange(const std::string& text) {
    size_t dots = text.find("..");
    int lo = std::stoi(text.substr(0, dots));
    int hi = dots == std::string::npos ? lo : std::stoi(text.substr(dots + 2));
    return {lo, hi - lo + 1};
}

const Source& ReadSource() {
    // A function-local static is filled on the first call, so the tests can run alone or in any
    // order and still share one parse.
    static const Source source = [] {
        Source s;
        std::ifstream in(FERROW_SOURCE_DIR "/Graphics.Shader/Decoders/InstTable.def");
        // ASSERT_TRUE cannot be used here because it returns void from a lambda that returns a
        // Source. If the file does not open, the loop reads nothing and the size checks in the
        // tests fail.
        EXPECT_TRUE(in.good());
        std::string line, enumName;
        // Points into s.forms, which may move its elements when it grows. That is why the pointer
        // is cleared at each unindented line and taken again right after emplace_back.
        SourceForm* form = nullptr;
        while (std::getline(in, line)) {
            // A '#' starts a comment anywhere in a line. Without one, find returns npos and substr
            // keeps the whole line.
            line = line.substr(0, line.find('#'));
            std::istringstream words(line);
            std::string head;
            // Blank and comment-only lines are skipped before line[0] is looked at, and they do
            // not end the current enum or form block.
            if (!(words >> head)) continue;
            // A word in the first column opens a new block, and lines starting with a space belong
            // to the block opened last. Only a space counts as indentation, not a tab.
            if (line[0] != ' ') {
                enumName.clear();
                form = nullptr;
                if (head == "enum") {
                    words >> enumName;
                    // The lookup creates the entry even before a member is read, so an enumeration
                    // without members still counts in the total.
                    s.enums[enumName];
                } else if (head == "form") {
                    s.forms.emplace_back();
                    form = &s.forms.back();
                    words >> form->pattern >> form->name >> form->emitter >> form->props;
                    for (std::string trait; words >> trait;) {
                        size_t eq = trait.find('=');
                        form->traits[trait.substr(0, eq)] = eq == std::string::npos ? "true" : trait.substr(eq + 1);
                    }
                } else if (head == "layout") {
                    std::string name, word;
                    SourceField field;
                    field.type = "int";
                    words >> name;
                    bool selectors = false;
                    // Words are told apart by their shape: a leading digit means a range, anything
                    // else the type, until "on" turns the rest into selectors. A line ending in
                    // "sint 20..43 on all" gives type sint, range {20, 24} and the selector "all".
                    while (words >> word) {
                        if (word == "on") {
                            selectors = true;
                        } else if (selectors) {
                            field.on.push_back(word);
                        } else if (std::isdigit(static_cast<unsigned char>(word[0]))) {
                            field.ranges.push_back(ReadRange(word));
                        } else {
                            field.type = word;
                        }
                    }
                    s.layout.emplace_back(name, field);
                }
            } else if (!enumName.empty()) {
                // The first word of the line has already been taken as head and is itself a
                // member, hence the do-while.
                std::string member = head;
                do {
                    size_t eq = member.find('=');
                    // Values have to be decimal, since std::stoll stops at the x of a hexadecimal
                    // number and returns 0. A member without '=' makes it parse the name and
                    // throw.
                    s.enums[enumName].emplace_back(member.substr(0, eq), std::stoll(member.substr(eq + 1)));
                } while (words >> member);
            } else if (form != nullptr) {
                std::string name, range;
                if (head == "omit") {
                    while (words >> name) form->omitted.insert(name);
                } else if (head == "flag") {
                    words >> name >> range;
                    form->fields[name] = {"bool", {ReadRange(range)}};
                } else if (head == "field") {
                    SourceField field;
                    words >> name >> field.type;
                    while (words >> range && range != "or") field.ranges.push_back(ReadRange(range));
                    form->fields[name] = field;
                }
            }
        }
        return s;
    }();
    return source;
}

// Splitting gives whole names, so looking for "Pd" does not hit the end of "LPd". An empty string
// gives an empty set.
std::set<std::string> PropNames(const std::string& props) {
    std::set<std::string> names;
    std::istringstream in(props);
    for (std::string name; std::getline(in, name, '|');) names.insert(name);
    return names;
}

bool GlobMatches(const std::string& glob, const std::string& name) {
    if (glob.empty()) return name.empty();
    if (glob[0] == '*') {
        // The star is tried against every length, from nothing up to the whole rest. For "L*" and
        // "Ldc", the L is matched first, then a skip of 2 leaves both sides empty and succeeds,
        // which is why the bound is <= and not <.
        for (size_t skip = 0; skip <= name.size(); skip++) {
            if (GlobMatches(glob.substr(1), name.substr(skip))) return true;
        }
        return false;
    }
    return !name.empty() && glob[0] == name[0] && GlobMatches(glob.substr(1), name.substr(1));
}

// The predicate-destination props are one 3-bit group: a form has exactly one of them or none.
bool Selects(const std::string& selector, const SourceForm& form) {
    static const std::set<std::string> pdGroup = {"Pd", "LPd", "SPd", "TPd", "VPd"};
    if (selector == "all") return true;
    // A selector is "all", '=' with an exact emitter name, a glob over emitter names, or the name
    // of a prop. The order of these tests matters, because the prop lookup at the end takes any
    // text that is left.
    if (selector[0] == '=') return form.emitter == selector.substr(1);
    if (selector.find('*') != std::string::npos) return GlobMatches(selector, form.emitter);
    std::set<std::string> props = PropNames(form.props);
    if (pdGroup.count(selector) != 0) {
        // The first group name found in the props decides. As a form has at most one, the
        // alphabetical order of the set makes no difference.
        for (const std::string& pd : pdGroup) {
            if (props.count(pd) != 0) return pd == selector;
        }
        return false;
    }
    return props.count(selector) != 0;
}

// A form's view: its own fields, and the layout fields a selector gives it unless it has its own
// of that name or omits it.
std::map<std::string, SourceField> ViewFieldsOf(const Source& source, const SourceForm& form) {
    std::map<std::string, SourceField> fields = form.fields;
    for (const auto& [name, field] : source.layout) {
        // A layout field already taken counts as present too, so if two layout lines have the same
        // name, the first one whose selectors match wins.
        if (fields.count(name) != 0 || form.omitted.count(name) != 0) continue;
        for (const std::string& selector : field.on) {
            if (Selects(selector, form)) {
                fields[name] = field;
                break;
            }
        }
    }
    return fields;
}

std::string PropsText(const std::string& props) {
    std::string text = props;
    // Turns "Rd|Ra" into "Rd, Ra", the form in which ToString lists combined props. The
    // replacement contains no '|', so the search comes to an end.
    for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|')) text.replace(at, 1, ", ");
    return text;
}

TEST(InstViews, RegistrationsMatchTheSource) {
    const Source& source = ReadSource();
    // The rows are compared by position, so the order of the registrations is checked as well, and
    // the loop may only index both lists once their sizes agree.
    ASSERT_EQ(source.forms.size(), InstRegistrations.size());
    for (size_t i = 0; i < source.forms.size(); i++) {
        const SourceForm& form = source.forms[i];
        const InstRegistration& row = InstRegistrations[i];
        SCOPED_TRACE(form.emitter);
        // Fills the pattern up to 64 characters with 'x'; one of 13 characters gets 51 of them. A
        // pattern longer than 64 would wrap the unsigned subtraction and make the std::string
        // constructor throw.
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
    ExpectEnumMatches<ShflMode>(s, "ShflMode");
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
    ExpectEnumMatches<OperandSource>(s, "OperandSource");
    ExpectEnumMatches<TexsType>(s, "TexsType");
    // The calls above are a list kept by hand. This count fails when the source gains an
    // enumeration that has no call, so both have to change together.
    EXPECT_EQ(s.enums.size(), 36u) << "an enumeration of the source is not checked here";
    // A fixed number catches a name lost from the source and the generated table at once, which
    // the comparison above would accept.
    EXPECT_EQ(EnumTable(InstName{}).size(), 181u);
}

// Copies the compile-time constants of a view into plain values, so that views of unrelated types
// fit into one array and can be checked in a loop.
struct ViewTraits {
    std::string Emitter;
    OperandSource SourceB;
    OperandSource SourceC;
    bool Fp64;
    bool Bindless;
    bool Half;
    bool Left;
};

template <class View>
ViewTraits TraitsOf(const std::string& emitter) {
    return {emitter, View::SourceB, View::SourceC, View::Fp64, View::Bindless, View::Half, View::Left};
}

// The traits a shared emitter reads at compile time are the ones its form's line sets, and the
// defaults where it sets none.
TEST(InstViews, TraitsMatchTheSource) {
    // A hand-picked sample. Each string has to repeat the emitter name of its view, because it is
    // the only link from the view to its form in the source.
    const ViewTraits views[] = {
        TraitsOf<InstFaddR>("FaddR"),   TraitsOf<InstFadd32i>("Fadd32i"), TraitsOf<InstDaddI>("DaddI"),
        TraitsOf<InstDfmaRc>("DfmaRc"), TraitsOf<InstFfmaC>("FfmaC"),     TraitsOf<InstFcmpRc>("FcmpRc"),
        TraitsOf<InstBfiRc>("BfiRc"),   TraitsOf<InstF2iC>("F2iC"),       TraitsOf<InstDsetpR>("DsetpR"),
        TraitsOf<InstSured>("Sured"),   TraitsOf<InstTxqB>("TxqB"),       TraitsOf<InstTldsF16>("TldsF16"),
        TraitsOf<InstShfLI>("ShfLI"),   TraitsOf<InstXmadI>("XmadI"),     TraitsOf<InstImul32i>("Imul32i"),
    };
    const Source& source = ReadSource();
    for (const ViewTraits& view : views) {
        SCOPED_TRACE(view.Emitter);
        auto form = std::find_if(source.forms.begin(), source.forms.end(),
                                 [&](const SourceForm& f) { return f.emitter == view.Emitter; });
        ASSERT_NE(form, source.forms.end());
        // Each form in the sample must carry a "uses" trait on its line; only its presence is
        // checked, not its value.
        EXPECT_EQ(form->traits.count("uses"), 1u);
        auto value = [&](const char* name, const char* fallback) {
            auto it = form->traits.find(name);
            return it == form->traits.end() ? std::string(fallback) : it->second;
        };
        EXPECT_EQ(ToString(view.SourceB), value("SourceB", "RegB"));
        EXPECT_EQ(ToString(view.SourceC), value("SourceC", "RegC"));
        EXPECT_EQ(view.Fp64, value("Fp64", "false") == "true");
        EXPECT_EQ(view.Bindless, value("Bindless", "false") == "true");
        EXPECT_EQ(view.Half, value("Half", "false") == "true");
        EXPECT_EQ(view.Left, value("Left", "false") == "true");
    }
}

// Spreads a value over the ranges, lowest bits first. With ranges {20, 19} and {56, 1}, the value
// 524288 (bit 19) leaves bits 20 to 38 clear, and the shift by 19 then brings a 1 to bit 56. Each
// width must stay below 64 for the shifts to be defined, and value bits beyond the total width are
// dropped.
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

// The field's value as its accessor returns it: sint fields are sign-extended from their width,
// and an int field of 32 bits is a 32-bit signed integer.
int64_t Expected(const SourceField& field, uint64_t value) {
    int width = TotalWidth(field);
    bool negative = (value >> (width - 1)) != 0 && (field.type == "sint" || width == 32);
    // A 24-bit sint holding 0xFFFFFF has its top bit set and becomes 16777215 - 16777216 = -1,
    // while a 20-bit int holding 0xFFFFF stays 1048575.
    return negative ? static_cast<int64_t>(value) - (int64_t{1} << width) : static_cast<int64_t>(value);
}

// Where the field's view reads it among the fields of the same view.
size_t PositionInView(const InstFieldInfo& info) {
    std::span<const InstFieldInfo> all = info.Form == InstForm::None ? InstLayoutFields() : InstViewFields();
    size_t position = 0;
    for (const InstFieldInfo& other : all) {
        // Entries are compared by address, so info has to be a reference into the generated table.
        // For a copy the loop would run to the end and return the number of fields in the view,
        // which ExpectFieldReads rejects.
        if (&other == &info) break;
        if (other.Form == info.Form) position++;
    }
    return position;
}

// The info of one field: same ranges and type as the source, and both its view's accessor and the
// info's own reading return exactly the value placed into its bits whatever the other bits hold.
void ExpectFieldReads(const InstFieldInfo& info, const SourceField& field, std::mt19937_64& random) {
    EXPECT_EQ(info.Type, field.type);
    ASSERT_EQ(info.RangeCount, field.ranges.size());
    for (size_t r = 0; r < field.ranges.size(); r++) {
        EXPECT_EQ(info.Ranges[r].Lsb, field.ranges[r].first);
        EXPECT_EQ(info.Ranges[r].Width, field.ranges[r].second);
    }
    size_t position = PositionInView(info);
    int width = TotalWidth(field);
    uint64_t max = (uint64_t{1} << width) - 1;
    uint64_t mask = MaskOf(field);
    // The edges of the width: zero, one, all ones, the largest positive and the most negative
    // signed value. For 24 bits the last two are 0x7FFFFF and 0x800000. A field of one bit just
    // repeats 0 and 1.
    std::vector<uint64_t> values = {0, 1, max, max >> 1, uint64_t{1} << (width - 1)};
    for (int k = 0; k < 8; k++) values.push_back(random() & max);
    for (uint64_t value : values) {
        // The bits outside the field are all clear, all set, then random. A read that takes in a
        // neighbouring bit shows up in at least one of the first two.
        for (uint64_t noise : {uint64_t{0}, ~uint64_t{0}, random()}) {
            uint64_t word = (noise & ~mask) | Place(field, value);
            InstViewValues read{};
            // This call also fills read, so it has to come before the comparisons. It returns the
            // number of fields in the view, which makes the index check possible.
            ASSERT_LT(position, ReadThroughView(info.Form, word, read));
            EXPECT_EQ(read[position], Expected(field, value)) << std::hex << word;
            EXPECT_EQ(info.Read(word), Expected(field, value)) << std::hex << word;
        }
    }
}

// Every field of every view, the shared layout fields included.
TEST(InstViews, EveryFieldReadsItsOwnBits) {
    const Source& source = ReadSource();
    std::map<std::pair<std::string, std::string>, const InstFieldInfo*> generated;
    for (const InstFieldInfo& info : InstViewFields()) {
        // Stores pointers into the generated table rather than copies, because PositionInView
        // finds an entry by its address.
        generated[{ToString(info.Form), std::string(info.Name)}] = &info;
    }
    std::mt19937_64 random(42);
    size_t fieldCount = 0, sharedCount = 0;
    std::set<std::string> views;
    for (const SourceForm& form : source.forms) {
        // Several forms may name the same emitter but there is one view for it, and its fields are
        // taken from the first such form.
        if (!views.insert(form.emitter).second) continue; // a later form of the emitter
        for (const auto& [name, field] : ViewFieldsOf(source, form)) {
            SCOPED_TRACE(form.emitter + "." + name);
            fieldCount++;
            auto it = generated.find({form.emitter, name});
            ASSERT_NE(it, generated.end());
            bool shared = form.fields.count(name) == 0;
            sharedCount += shared ? 1 : 0;
            EXPECT_EQ(it->second->Shared, shared);
            ExpectFieldReads(*it->second, field, random);
        }
    }
    // Each expected field was found above, so equal counts also show that the generated table
    // holds no field or view that the source does not ask for.
    EXPECT_EQ(fieldCount, InstViewFields().size());
    EXPECT_EQ(views.size(), InstViewForms().size());
    std::map<InstForm, size_t> fieldsPerView;
    for (const InstFieldInfo& info : InstViewFields()) fieldsPerView[info.Form]++;
    InstViewValues read{};
    for (InstForm form : InstViewForms()) {
        EXPECT_EQ(views.count(ToString(form)), 1u) << ToString(form);
        // The zero word is irrelevant here, since only the returned field count is compared.
        EXPECT_EQ(ReadThroughView(form, 0, read), fieldsPerView[form]) << ToString(form);
    }
    // Lower bounds that keep the test from passing when the source and the generated table have
    // both shrunk.
    EXPECT_GT(fieldCount - sharedCount, 550u);
    EXPECT_GT(sharedCount, 900u);
}

TEST(InstViews, LayoutFieldsMatchTheSource) {
    const Source& source = ReadSource();
    ASSERT_EQ(source.layout.size(), InstLayoutFields().size());
    InstViewValues read{};
    EXPECT_EQ(ReadThroughView(InstForm::None, 0, read), InstLayoutFields().size());
    std::mt19937_64 random(7);
    for (size_t i = 0; i < source.layout.size(); i++) {
        const InstFieldInfo& info = InstLayoutFields()[i];
        SCOPED_TRACE(source.layout[i].first);
        EXPECT_EQ(info.Name, source.layout[i].first);
        EXPECT_EQ(info.Form, InstForm::None);
        ExpectFieldReads(info, source.layout[i].second, random);
    }
}

// The shared fields as the emitters see them, on forms picked by props, globs and names.
TEST(InstViews, FormsShareTheLayoutFieldsTheirOperandsUse) {
    // All sixteen hex digits differ, so a field read from the wrong place is likely to give
    // another value. The word need not encode any of these forms, as both sides just read its
    // bits.
    constexpr uint64_t word = 0x0123456789ABCDEFull;
    InstLayout all(word);
    EXPECT_EQ(InstIaddR(word).Rd(), all.Rd());
    EXPECT_EQ(InstIaddR(word).Rb(), all.Rb());
    EXPECT_EQ(InstIaddC(word).CbufSlot(), all.CbufSlot());
    EXPECT_EQ(InstIaddC(word).CbufOffset(), all.CbufOffset());
    EXPECT_EQ(InstFfmaRc(word).Rc(), all.Rc());
    EXPECT_EQ(InstIadd32i(word).Imm32(), all.Imm32());
    EXPECT_EQ(InstIsetpR(word).Pd(), all.Pd());
    EXPECT_EQ(InstIsetpR(word).Pdn(), all.Pdn());
    EXPECT_EQ(InstLopR(word).LPd(), all.LPd());
    EXPECT_EQ(InstSelR(word).SrcPred(), all.SrcPred());
    EXPECT_EQ(InstExit(word).Ccc(), all.Ccc());
    EXPECT_EQ(InstNop(word).Pred(), all.Pred());
    // The branch displacement is signed.
    EXPECT_EQ(InstBra(uint64_t{0xFFFFFF} << 20).Imm24(), -1);
    // These are the two ends of the signed 24-bit range: 0x7FFFFF stays positive, and 0x800000
    // becomes 8388608 - 16777216 = -8388608.
    EXPECT_EQ(InstSsy(uint64_t{0x7FFFFF} << 20).Imm24(), 0x7FFFFF);
    EXPECT_EQ(InstLayout(uint64_t{0x800000} << 20).Imm24(), -0x800000);
}

TEST(InstViews, SplitFieldsAreUnextendedAndEnumerationsKeepUnnamedValues) {
    constexpr uint64_t bits20to38 = ((uint64_t{1} << 19) - 1) << 20;
    constexpr uint64_t bit56 = uint64_t{1} << 56;
    // Bits 20 to 38 give 524287 and bit 56 adds 524288. The result stays positive although the top
    // bit of the field is set.
    EXPECT_EQ(InstBfeI(bits20to38 | bit56).Imm20(), 1048575);
    EXPECT_EQ(InstBfeI(bit56).Imm20(), 524288);
    EXPECT_EQ(InstHadd2I((uint64_t{0x1FF} << 30) | bit56).BimmH1(), 1023);
    EXPECT_EQ(InstF2iR((uint64_t{2} << 8) | (uint64_t{1} << 12)).IDstFmt(), IDstFmt::S32);
    EXPECT_EQ(static_cast<int>(InstF2iR(0).IDstFmt()), 0);
    // Zero has no name in this enumeration, so ToString falls back to the number.
    EXPECT_EQ(ToString(InstF2iR(0).IDstFmt()), "0");
    EXPECT_EQ(InstVsetp((uint64_t{3} << 43) | (uint64_t{1} << 47)).VComp(), IComp::T);
    // Three bits from bit 36 give 7 and bit 48 adds 8, which makes 15.
    EXPECT_EQ(InstVmad((uint64_t{7} << 36) | (uint64_t{1} << 48)).ASelect(), static_cast<VectorSelect>(15));
    // A view reads whatever word it is given.
    uint64_t notFadd = (uint64_t{0x38C0} << 50) | (uint64_t{1} << 47);
    EXPECT_TRUE(InstFaddR(notFadd).WriteCC());
    EXPECT_FALSE(InstFaddR(notFadd & ~(uint64_t{1} << 47)).WriteCC());
    // A view is no larger than the instruction word it wraps, so making one for a single read
    // costs next to nothing.
    static_assert(sizeof(InstBra) == sizeof(uint64_t));
}

} // namespace
