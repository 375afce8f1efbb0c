/*
 * Turns a seed into one shader job, either by placing encodings from the opcode table in a small
 * frame or by mutating a stored program. The constructor gathers the programs once into bases_,
 * and Make then picks a path from the seed alone and reads that list without changing it. Form
 * jobs run from RandomEncoding through Frame and WithHeader to bytes, with the job's members drawn
 * last. Mutation jobs edit a copy of a base's instructions, assemble it again and keep the base's
 * members. Each job has its own generator seeded with its seed, so adding, removing or moving a
 * draw changes what later draws give.
 */
#include "FuzzPrograms.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "ComputeCase.h"
#include "CorpusGenerator.h"
#include "ExampleShaders.h"
#include "Graphics.Shader/Decoders/InstFieldInfo.h"
#include "Graphics.Shader/Decoders/InstRegistrations.h"
#include "Graphics.Shader/Decoders/InstTable.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/Instructions/AttributeMap.h"
#include "GraphicsPrograms.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "ProgramGenerator.h"
#include "Support/WordsHex.h"
#include "TempDir.h"

namespace BremXlateTests {

using Ferrow::Graphics::Shader::OutputTopology;
using Ferrow::Graphics::Shader::ShaderStage;
using Ferrow::Graphics::Shader::Decoders::InstFieldInfo;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::InstRegistration;
using Ferrow::Graphics::Shader::Decoders::InstRegistrations;
using Ferrow::Graphics::Shader::Decoders::InstTable;
using Ferrow::Graphics::Shader::Decoders::InstViewFields;
using Ferrow::Graphics::Shader::Decoders::RZ;
using Ferrow::Graphics::Shader::Instructions::AttributeMap;
using Ferrow::Graphics::Shader::Translation::ImapPixelType;
using Ferrow::Graphics::Shader::Translation::PixelImap;
using Ferrow::Tests::Differential::SeededRandom;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
using QeltXlate::Json;

namespace {

constexpr int FrameRegisters = 16; // R0..R15 set before the form and stored after it
// Directly follows the frame, so one loop over R0..R16 stores registers and predicates together,
// and the fragment colours R0..R19 take it in too.
constexpr int PredicateWord = 16;  // R16: the predicates after the form
// Lies above R16, so writing the address after the form leaves the words still to be stored
// intact.
constexpr int AddressPair = 18;    // compute: where the results go
// Make indexes this array, so its order decides which seeds land in which stage.
constexpr ShaderStage Stages[] = {
    ShaderStage::Compute,  ShaderStage::Vertex,  ShaderStage::TessellationControl, ShaderStage::TessellationEvaluation,
    ShaderStage::Geometry, ShaderStage::Fragment};

// Bytes past the last full word are dropped: 20 bytes give 2 words. The copy is skipped for an
// empty vector because data() may then be null, which memcpy must not get even for size zero.
std::vector<uint64_t> WordsOf(const std::vector<uint8_t>& bytes) {
    std::vector<uint64_t> words(bytes.size() / 8);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 8);
    return words;
}

std::vector<uint8_t> BytesOf(const std::vector<uint64_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 8);
    if (!bytes.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// The instructions of code that starts at a 32-byte boundary: every fourth word is scheduling.
std::vector<uint64_t> Instructions(const std::vector<uint64_t>& code) {
    // Indices 0, 4, 8 and so on are dropped, so eight words give six instructions. A program
    // header has to be cut off first: its ten words would move the code's first word to index 10,
    // which is not a multiple of four.
    std::vector<uint64_t> insts;
    for (size_t i = 0; i < code.size(); i++) {
        if (i % 4 != 0) insts.push_back(code[i]);
    }
    return insts;
}

// The result points at the table's own entries and is empty for a form without fields, which
// callers that pick one at random have to check.
std::vector<const InstFieldInfo*> FieldsOf(InstForm form) {
    std::vector<const InstFieldInfo*> fields;
    for (const InstFieldInfo& field : InstViewFields()) {
        if (field.Form == form) fields.push_back(&field);
    }
    return fields;
}

// A field's bits may be split over several ranges of the word, so its width is the sum of them.
int WidthOf(const InstFieldInfo& field) {
    int width = 0;
    for (int i = 0; i < field.RangeCount; i++) width += field.Ranges[i].Width;
    return width;
}

int64_t RandomValue(const InstFieldInfo& field, SeededRandom& rng) {
    // A width of 3 gives the mask 7 and values 0 to 7. From 63 bits on the mask is avoided, since
    // shifting a 64-bit one by 64 is undefined; dropping a bit instead keeps the result
    // non-negative.
    int width = WidthOf(field);
    return width >= 63 ? static_cast<int64_t>(rng.Next() >> 1)
                       : static_cast<int64_t>(rng.Next() & ((uint64_t{1} << width) - 1));
}

// A register of the frame mostly, so that the form reads set values and its results are stored.
int64_t RandomRegister(const InstFieldInfo& field, SeededRandom& rng) {
    // Eight draws in ten name a frame register, one names RZ and one takes any value the field can
    // hold.
    uint32_t pick = rng.Below(10);
    if (pick < 8) return rng.Below(FrameRegisters);
    if (pick == 8) return RZ;
    return RandomValue(field, rng);
}

// Texture and image slots 0 to 3, which the jobs give types, most of the time.
int64_t RandomHandle(const InstFieldInfo& field, SeededRandom& rng) {
    if (rng.Chance(25)) return RandomValue(field, rng);
    int32_t slot = static_cast<int32_t>(rng.Below(4));
    // The kind of handle is drawn without regard to the instruction, so a texture form can meet an
    // image slot and the other way round.
    return rng.Flip() ? Code::TextureHandle(slot) : Code::ImageHandle(slot);
}

// The byte offsets of attribute words that hold a variable, by variable, for the attribute fields
// of IPA, ALD and AST: a random offset rarely meets a built-in.
const std::vector<std::vector<int64_t>>& MappedAttributes() {
    // Built on the first call and kept. Grouping by BaseOffset lets the caller draw a variable
    // first and a word second: with one variable of four words and one of a single word, the
    // single word comes up half the time, not one time in five.
    static const std::vector<std::vector<int64_t>> variables = [] {
        std::map<int32_t, std::vector<int64_t>> byBase;
        for (int32_t offset = 0; offset < 0x400; offset += 4) {
            if (const auto* entry = AttributeMap::FindEntry(offset, false)) byBase[entry->BaseOffset].push_back(offset);
        }
        std::vector<std::vector<int64_t>> found;
        for (auto& [base, offsets] : byBase) found.push_back(std::move(offsets));
        return found;
    }();
    return variables;
}

bool ReadsAttributes(InstForm form) { return form == InstForm::Ipa || form == InstForm::Ald || form == InstForm::Ast; }

// Field values at their edges now and then: an empty mask, a zero type, all bits set.
int64_t EdgeOrRandom(const InstFieldInfo& field, SeededRandom& rng) {
    // Of twenty draws, three give zero, two give all bits set and fifteen give a random value. A
    // 5-bit field has 31 as its upper edge; from 63 bits on, -1 stands for all ones because the
    // shift could overflow.
    uint32_t pick = rng.Below(20);
    if (pick < 3) return 0;
    if (pick < 5) return WidthOf(field) >= 63 ? -1 : static_cast<int64_t>((uint64_t{1} << WidthOf(field)) - 1);
    return RandomValue(field, rng);
}

// A word of the registration's pattern with random fields, guard PT, that the table decodes as
// the registration's form; nothing when no random word does.
std::optional<uint64_t> RandomEncoding(const InstRegistration& row, SeededRandom& rng) {
    InstForm form = row.Emitter;
    // Fields written below can overwrite the pattern's fixed bits, and another registration may
    // claim the word, so a failed word is thrown away and a new one drawn, up to 64 times.
    for (int attempt = 0; attempt < 64; attempt++) {
        uint64_t word = rng.Next();
        for (int i = 0; i < 64; i++) {
            // The pattern is read from the top bit down: character 0 is bit 63 and character 63 is
            // bit 0. Characters other than '0' and '1' leave the random bit as it is.
            uint64_t bit = uint64_t{1} << (63 - i);
            if (row.Pattern[i] == '1') word |= bit;
            if (row.Pattern[i] == '0') word &= ~bit;
        }
        for (const InstFieldInfo* field : FieldsOf(form)) {
            std::string_view name = field->Name;
            int64_t value = EdgeOrRandom(*field, rng);
            // Predicate 7, not inverted, makes the instruction run whatever predicates the frame
            // has set; another guard could skip the form under test.
            if (name == "Pred") value = 7;
            if (name == "PredInv") value = 0;
            // The overrides from here on replace the value drawn above, so a field that no name
            // test matches keeps its edge or random value.
            if (name == "Rd" || name == "Ra" || name == "Rb" || name == "Rc" || name == "Rd2" || name == "Rb2") {
                value = RandomRegister(*field, rng);
            }
            if (name == "Handle") value = RandomHandle(*field, rng);
            // The remaining draws keep the earlier value, so offsets without a variable are still
            // tried.
            if ((name == "Imm10" || name == "Imm11") && ReadsAttributes(form) && rng.Chance(60)) {
                const auto& variables = MappedAttributes();
                const auto& words = variables[rng.Below(static_cast<uint32_t>(variables.size()))];
                value = words[rng.Below(static_cast<uint32_t>(words.size()))];
            }
            // Branches mostly stay inside the program.
            if (name == "Imm24" && rng.Chance(70)) value = (static_cast<int64_t>(rng.Below(17)) - 8) * 8;
            // The word carries over from field to field, so where two fields share bits the later
            // one wins. A branch offset from the line above is a multiple of 8 between -64 and 64:
            // a draw of 0 gives -64 and a draw of 16 gives 64.
            word = MaxwellAssembler::WithField(form, word, name, value);
        }
        // Fields may reach into the bits that pick the form.
        if (InstTable::GetOp(0, word).Emitter == form) return word;
    }
    // Callers have to accept this result; FormJob leaves the word out and MutationJob keeps the
    // old instruction.
    return std::nullopt;
}

// The list must not be empty. The returned pointer outlives the list because the callers pass
// string literals.
const char* Pick(SeededRandom& rng, std::initializer_list<const char*> names) {
    return names.begin()[rng.Below(static_cast<uint32_t>(names.size()))];
}

// Types for texture and image slots 0 to 3, constant buffer 1 and the stage's state, at random.
Json RandomMembers(ShaderStage stage, SeededRandom& rng) {
    Json job = Json::object();
    for (int slot = 0; slot < 4; slot++) {
        // Texture and image entries are drawn independently, so one slot number may have both, one
        // or neither. A slot that is not drawn leaves no key in the job.
        if (rng.Chance(70)) {
            std::string type =
                Pick(rng, {"1d", "2d", "3d", "cube", "1darray", "2darray", "cubearray", "2dms", "2dmsarray", "buffer"});
            // The suffix goes on whatever type was drawn, "3d" and "buffer" included.
            if (rng.Chance(25)) type += "_depth";
            job["tex"][std::to_string(slot)] = {{"type", type}};
        }
        if (rng.Chance(70)) {
            job["img"][std::to_string(slot)] = {
                {"type", Pick(rng, {"1d", "2d", "3d", "1darray", "2darray", "buffer", "cube"})},
                {"fmt", Pick(rng, {"R32Uint", "R32Sint", "R32Float", "R8G8B8A8Unorm", "R32G32B32A32Float",
                                   "R16G16Float", "R32G32Uint", "R8Unorm", "R16G16B16A16Sint"})}};
        }
    }
    if (rng.Chance(50)) {
        // Sixteen words make 64 bytes of constant buffer.
        std::vector<uint32_t> words(16);
        for (uint32_t& w : words) w = rng.Value();
        job["c1"] = Ferrow::Tests::WordsHex(words);
    }
    if (stage == ShaderStage::Compute) {
        const int widths[] = {1, 8, 32, 64, 256};
        // The height is 1 or 2 and the depth stays 1, so the largest group is 256 by 2 by 1.
        job["local"] = {widths[rng.Below(5)], 1 + rng.Below(2), 1};
        const int shared[] = {0, 256, 4096};
        job["shared"] = shared[rng.Below(3)];
    }
    if (rng.Chance(20)) job["attr"][std::to_string(rng.Below(32))] = Pick(rng, {"sint", "uint", "float"});
    if (rng.Chance(20)) job["fout"][std::to_string(rng.Below(8))] = Pick(rng, {"sint", "uint", "float"});
    if (rng.Chance(10)) job["softfloat64"] = true;
    // Shifts of 0 to 4 give 8, 16, 32, 64 or 128.
    if (rng.Chance(10)) job["subgroup"] = 8 << rng.Below(5);
    if (rng.Chance(10)) job["debug"] = false;
    return job;
}

ProgramHeaderBuilder RandomHeader(ShaderStage stage, SeededRandom& rng) {
    ProgramHeaderBuilder header;
    header.Stage = stage;
    if (stage == ShaderStage::Geometry) {
        const OutputTopology topologies[] = {OutputTopology::PointList, OutputTopology::LineStrip,
                                             OutputTopology::TriangleStrip};
        header.OutputTopology = topologies[rng.Below(3)];
        // Between 1 and 8, so there is room for the vertex that Frame emits.
        header.MaxOutputVertexCount = 1 + rng.Below(8);
    }
    if (stage == ShaderStage::Fragment) {
        // Five colour targets take R0..R19: the frame's registers and the predicates.
        header.OmapTargets = 0xFFFFF;
        header.OmapDepth = rng.Chance(20);
        header.OmapSampleMask = rng.Chance(10);
        for (int i = 0; i < 32; i++) {
            // An input that is passed over keeps the builder's default type; about three in ten
            // get a random one for each component.
            if (!rng.Chance(30)) continue;
            auto any = [&] { return static_cast<PixelImap>(rng.Below(4)); };
            // Separate declarators are evaluated from left to right. Calling any() directly in the
            // arguments of ImapPixelType would leave the order of the draws open.
            PixelImap x = any(), y = any(), z = any(), w = any();
            header.ImapTypes[static_cast<size_t>(i)] = ImapPixelType(x, y, z, w);
        }
    }
    return header;
}

std::vector<uint8_t> WithHeader(ShaderStage stage, const std::vector<uint64_t>& header,
                                const std::vector<uint64_t>& code) {
    // Compute code has no program header, so the header argument is ignored here and callers may
    // pass one for any stage.
    if (stage == ShaderStage::Compute) return BytesOf(code);
    std::vector<uint64_t> words = header;
    words.insert(words.end(), code.begin(), code.end());
    return BytesOf(words);
}

std::vector<uint64_t> HeaderWords(const ProgramHeaderBuilder& header) {
    auto words = header.CodeWords();
    return {words.begin(), words.end()};
}

// Sets R0..R15 and the predicates, runs the words, and keeps R0..R15 and the predicates live:
// stored to global memory, to output attributes (then emitted), or as the fragment's colours.
std::vector<uint64_t> Frame(ShaderStage stage, const std::vector<uint64_t>& words, SeededRandom& rng) {
    MaxwellAssembler a;
    // Has to come before the predicates are set, since those are read from one of these registers.
    for (int r = 0; r < FrameRegisters; r++) a.Emit(InstForm::Mov32i, {{"Rd", r}, {"Imm32", rng.Value()}});
    // The mask 0x7F selects the seven writable predicates; PT is constant.
    a.Emit(InstForm::R2pI, {{"Ra", static_cast<int>(rng.Below(FrameRegisters))}, {"Imm20", 0x7F}});
    // The words go in with their exact bits, since encoding them again from fields could change
    // what is tested.
    for (uint64_t word : words) a.Raw(word);
    // Taken straight after the words, before the stores, so that R16 holds the predicates as the
    // form left them.
    a.Emit(InstForm::P2rI, {{"Rd", PredicateWord}, {"Ra", RZ}, {"Imm20", 0x7F}});
    switch (stage) {
    case ShaderStage::Compute:
        Code::Address(a, AddressPair, RZ, Code::OutWord);
        // Register r goes to byte r * 4: R0 to 0, R15 to 60 and the predicates in R16 to 64.
        for (int r = 0; r <= PredicateWord; r++) Code::Stg(a, r, AddressPair, r * 4);
        break;
    // Nothing to store: RandomHeader turns on the colour targets, which read the registers as they
    // stand at the exit.
    case ShaderStage::Fragment: break;
    default:
        StoreAttribute(a, 0, 0x70, 4);
        // Each group of four registers fills 16 bytes: R0..R3 go to 0x80, R4..R7 to 0x90, R8..R11
        // to 0xA0 and R12..R15 to 0xB0. The predicates follow at 0xC0, and R0..R3 have also gone
        // to 0x70.
        for (int g = 0; g < 4; g++) StoreAttribute(a, 4 * g, 0x80 + 16 * g, 4);
        StoreAttribute(a, PredicateWord, 0xC0, 1);
        if (stage == ShaderStage::Geometry) {
            // Emitting takes the outputs as they are at that moment, so it has to follow the
            // attribute stores.
            a.Emit(InstForm::OutR, {{"Rd", 20}, {"Ra", RZ}, {"Rb", RZ}, {"Emit", 1}, {"Cut", 0}});
        }
        break;
    }
    a.Emit(InstForm::Exit);
    return a.Finish();
}

Json JobOfCase(const ComputeCase& c) {
    Json job = {{"local", {c.Local, c.LocalY, 1}}, {"shared", c.SharedBytes}};
    if (!c.C1.empty()) job["c1"] = Ferrow::Tests::WordsHex(c.C1);
    for (const CaseImage& image : c.Images) {
        bool storage = image.Image.storage;
        // Handles of neighbouring slots are two apart, so a handle 6 above its kind's first one is
        // slot 3. The same storage flag must choose the base here and the member below, or the
        // entry would describe another slot.
        int32_t slot = (image.Handle - (storage ? Code::ImageHandle(0) : Code::TextureHandle(0))) / 2;
        Json entry = {{"type", image.Type}};
        if (!image.Format.empty()) entry["fmt"] = image.Format;
        job[storage ? "img" : "tex"][std::to_string(slot)] = entry;
    }
    return job;
}

// Inverts StageName by trying each stage, so the two cannot drift apart. A name that matches none
// counts as compute.
ShaderStage StageOf(const std::string& name) {
    for (ShaderStage stage : Stages) {
        if (FuzzPrograms::StageName(stage) == name) return stage;
    }
    return ShaderStage::Compute;
}

} // namespace

// The names must equal the "stage" strings of the example jobs, because StageOf compares against
// them.
std::string FuzzPrograms::StageName(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex: return "vs";
    case ShaderStage::TessellationControl: return "tcs";
    case ShaderStage::TessellationEvaluation: return "tes";
    case ShaderStage::Geometry: return "gs";
    case ShaderStage::Fragment: return "fs";
    default: return "cs";
    }
}

// The order in which programs are added matters: MutationJob picks them by index, so a new or
// moved source changes which program a given seed mutates.
FuzzPrograms::FuzzPrograms() {
    Json exampleJobs =
        QeltXlate::JsonRead::Parse(TempDir::Read(std::string(FERROW_SOURCE_DIR) + "/examples/jobs.json"));
    for (const Examples::ExampleShader& shader : Examples::ExampleShaders()) {
        Base base;
        base.Name = "example " + shader.Name;
        std::vector<uint64_t> words = WordsOf(shader.Code);
        for (const Json& job : exampleJobs) {
            // A shader without an entry stays a compute program with no members. If several
            // entries share its key, later ones overwrite what earlier ones set.
            if (job.at("key") != shader.Name) continue;
            for (const auto& [name, value] : job.items()) {
                // These three are kept out of the members because the job carries its stage and
                // code separately and its key is not part of it.
                if (name != "key" && name != "code" && name != "stage") base.Members[name] = value;
            }
            base.Stage = StageOf(job.at("stage").get<std::string>());
        }
        // The ten header words come off before Instructions runs, which counts scheduling words
        // from the start of the code.
        if (base.Stage != ShaderStage::Compute) {
            base.Header.assign(words.begin(), words.begin() + 10);
            words.erase(words.begin(), words.begin() + 10);
        }
        base.Insts = Instructions(words);
        bases_.push_back(std::move(base));
    }
    for (const ComputeCase& c : ComputeCases()) {
        bases_.push_back(
            {"device case " + c.Key, ShaderStage::Compute, {}, Instructions(WordsOf(c.Code)), JobOfCase(c)});
    }
    // The header is already separate here and the code is already in words, so neither needs
    // cutting or converting.
    for (const GraphicsJob& job : GraphicsJobs()) {
        bases_.push_back({"stage program " + job.Key, job.Header.Stage, HeaderWords(job.Header), Instructions(job.Code),
                          Json::object()});
    }
    Bench::CorpusGenerator corpus;
    for (uint32_t seed = 1; seed <= 6; seed++) {
        // The first argument grows with the seed, from 40 to 240, so the six programs differ in
        // more than their random choices.
        bases_.push_back({"corpus " + std::to_string(seed),
                          ShaderStage::Compute,
                          {},
                          Instructions(corpus.Generate(static_cast<int>(40 * seed), seed)),
                          {{"local", {64, 1, 1}}, {"shared", 1024}}});
    }
    for (uint64_t seed = 1; seed <= 6; seed++) {
        auto program = Ferrow::Tests::Differential::ProgramGenerator::Generate(seed);
        bases_.push_back(
            {"differential " + std::to_string(seed),
             ShaderStage::Compute,
             {},
             Instructions(WordsOf(program.Code)),
             {{"local", {64, 1, 1}}, {"shared", program.SharedBytes}, {"c1", Ferrow::Tests::WordsHex(program.C1)}}});
    }
}

// Rounds the form jobs up to whole groups of four, each of which takes five seeds. With 10
// registrations and 6 stages, 60 jobs make 15 groups and 75 seeds.
uint64_t FuzzPrograms::SweepSeeds() const { return (InstRegistrations.size() * std::size(Stages) + 3) / 4 * 5; }

std::vector<std::string> FuzzPrograms::Unreachable() const {
    std::vector<std::string> rows;
    // A fixed seed makes repeated calls give the same list. A row is listed when RandomEncoding
    // fails in all its attempts.
    SeededRandom rng(1);
    for (const InstRegistration& row : InstRegistrations) {
        if (!RandomEncoding(row, rng))
            rows.push_back(std::string(row.Pattern) + " " + Ferrow::Common::ToString(row.Emitter));
    }
    return rows;
}

FuzzJob FuzzPrograms::Make(uint64_t seed) const {
    if (seed % 5 == 4) return MutationJob(seed);
    // Numbers the form jobs without gaps across the mutation seeds: seed 3 is turn 3, seed 4 is a
    // mutation, seed 5 is turn 4 and seed 7 is turn 6.
    uint64_t turn = seed / 5 * 4 + seed % 5;
    size_t row = turn % InstRegistrations.size();
    // The stage moves on only after a full pass over the rows. With 10 rows, turn 23 is row 3 in
    // the third stage; after the last stage the sweep starts again with other random fields.
    ShaderStage stage = Stages[turn / InstRegistrations.size() % std::size(Stages)];
    return FormJob(seed, row, stage);
}

FuzzJob FuzzPrograms::FormJob(uint64_t seed, size_t rowIndex, ShaderStage stage) const {
    SeededRandom rng(seed);
    const InstRegistration& row = InstRegistrations[rowIndex];
    FuzzJob job;
    job.Seed = seed;
    job.Stage = stage;
    job.Form = Ferrow::Common::ToString(row.Emitter);
    std::vector<uint64_t> words;
    // A second encoding of the form sometimes, so that two of them can meet on one handle; four of
    // an attribute form, to meet the built-ins more often.
    for (int i = ReadsAttributes(row.Emitter) ? 4 : rng.Chance(30) ? 2 : 1; i > 0; i--) {
        // If no encoding is found, the job still gets built, as the bare frame.
        if (std::optional<uint64_t> word = RandomEncoding(row, rng)) words.push_back(*word);
    }
    job.Origin = job.Form + " in " + StageName(stage) + ":";
    for (uint64_t word : words) {
        // Room for the space, 16 digits and the terminating zero, 18 characters in all.
        char hex[24];
        std::snprintf(hex, sizeof hex, " %016llx", static_cast<unsigned long long>(word));
        job.Origin += hex;
    }
    job.Code = WithHeader(stage, HeaderWords(RandomHeader(stage, rng)), Frame(stage, words, rng));
    job.Job = RandomMembers(stage, rng);
    return job;
}

FuzzJob FuzzPrograms::MutationJob(uint64_t seed) const {
    SeededRandom rng(seed);
    const Base& base = bases_[rng.Below(static_cast<uint32_t>(bases_.size()))];
    FuzzJob job;
    job.Seed = seed;
    // One job in four draws its stage afresh, which may give the base's own stage again.
    job.Stage = rng.Chance(75) ? base.Stage : Stages[rng.Below(std::size(Stages))];
    job.Origin = base.Name + " in " + StageName(job.Stage) + ":";
    // Works on a copy, since later seeds mutate the same base.
    std::vector<uint64_t> insts = base.Insts;
    // One to four edits; deletions may empty a short program, and then the rest are skipped
    // because there is no position left to draw.
    for (int m = 1 + static_cast<int>(rng.Below(4)); m > 0 && !insts.empty(); m--) {
        size_t at = rng.Below(static_cast<uint32_t>(insts.size()));
        switch (rng.Below(5)) {
        case 0: {
            const InstRegistration& row = InstRegistrations[rng.Below(InstRegistrations.size())];
            if (std::optional<uint64_t> word = RandomEncoding(row, rng)) insts[at] = *word;
            job.Origin += " replace";
            break;
        }
        case 1: {
            // The current word is decoded because earlier edits may have changed it. Unlike
            // RandomEncoding, the result is not decoded again, so the new value may turn it into
            // another form.
            InstForm form = InstTable::GetOp(0, insts[at]).Emitter;
            std::vector<const InstFieldInfo*> fields = FieldsOf(form);
            if (fields.empty()) break;
            const InstFieldInfo& field = *fields[rng.Below(static_cast<uint32_t>(fields.size()))];
            insts[at] = MaxwellAssembler::WithField(form, insts[at], field.Name, RandomValue(field, rng));
            job.Origin += " field " + std::string(field.Name);
            break;
        }
        case 2:
        // Two of the five draws lead here, which makes splices twice as likely as each other edit.
        case 3: {
            const Base& other = bases_[rng.Below(static_cast<uint32_t>(bases_.size()))];
            if (other.Insts.empty()) break;
            size_t from = rng.Below(static_cast<uint32_t>(other.Insts.size()));
            // Cut at the donor's end: from position 7 of 10 instructions, at most 3 are taken.
            size_t count = std::min<size_t>(1 + rng.Below(8), other.Insts.size() - from);
            // Points into the stored program, not into insts, so the insertion below cannot
            // invalidate it even when the donor is the base itself.
            auto run = other.Insts.begin() + static_cast<std::ptrdiff_t>(from);
            if (rng.Flip()) {
                insts.insert(insts.begin() + static_cast<std::ptrdiff_t>(at), run,
                             run + static_cast<std::ptrdiff_t>(count));
            } else {
                // Overwriting keeps the length and stops at the end of the program, whereas the
                // insertion above makes it longer.
                for (size_t i = 0; i < count && at + i < insts.size(); i++) insts[at + i] = run[i];
            }
            job.Origin += " splice from " + other.Name;
            break;
        }
        default:
            insts.erase(insts.begin() + static_cast<std::ptrdiff_t>(at));
            job.Origin += " delete";
            break;
        }
    }
    // The stored instructions have no scheduling words, so the program goes through the assembler
    // again instead of being copied out.
    MaxwellAssembler a;
    for (uint64_t word : insts) a.Raw(word);
    // A header describes one stage, so the base's own is used only if the stage is unchanged.
    // Otherwise a random one is drawn, which WithHeader then ignores for compute.
    std::vector<uint64_t> header = job.Stage == base.Stage ? base.Header : std::vector<uint64_t>{};
    if (header.empty()) header = HeaderWords(RandomHeader(job.Stage, rng));
    job.Code = WithHeader(job.Stage, header, a.Finish());
    job.Job = base.Members;
    // Needed when a graphics program moves to compute, as its members need not give a group size.
    // A size the base already has is kept.
    if (job.Stage == ShaderStage::Compute && !job.Job.contains("local")) job.Job["local"] = {32, 1, 1};
    // The reverse move: group size and shared memory belong to compute only. Erasing a key that is
    // absent does nothing.
    if (job.Stage != ShaderStage::Compute) {
        job.Job.erase("local");
        job.Job.erase("shared");
    }
    return job;
}

} // namespace BremXlateTests
