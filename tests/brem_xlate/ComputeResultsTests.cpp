// Hand-assembled compute shaders go through the built program, in batch and in serve mode, and
// the modules it writes run on the Vulkan device, bound as their result files say, against a C++
// reference of what each thread computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "ComputeCase.h"
#include "ProgramRun.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvResources.h"
#include "Support/SpirvTools.h"
#include "Support/WordsHex.h"
#include "TempDir.h"
#include "brem_xlate/Files.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ComputeCase;
using BremXlateTests::GlobalBuffer;
using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Tests::BufferBinding;
using Ferrow::Tests::DescriptorKind;
using Ferrow::Tests::SpirvResources;
using Ferrow::Tests::SpirvTools;
using QeltXlate::Json;

// Counted in 32-bit words: 16384 * 4 bytes = 65536. RunAndCompare uses it as the limit for the
// word offsets a result file gives.
constexpr uint32_t ConstantBufferWords = 16384; // the 64 KiB a constant buffer is declared with
// After the dispatch these words must still hold this value, which is how RunAndCompare notices a
// store that lands below the buffer's own first word.
constexpr uint32_t Padding = 0xFEEDFACE;        // fills a storage binding before its buffer's words

// The batch run's two output files for one case: the module from the .spv file and the parsed
// .res.json that tells where its resources are bound.
struct Translated {
    std::vector<uint32_t> words;
    Json result;
};

// Reads a file as 32-bit words in the host's byte order. A length that is no multiple of 4 is
// reported but does not stop the caller: 10 bytes give a failure and 2 words, the last 2 bytes
// being dropped. The copy is skipped for an empty file because the data pointers may then be null.
std::vector<uint32_t> ReadWords(const std::string& file) {
    std::string bytes = TempDir::Read(file);
    EXPECT_EQ(bytes.size() % 4, 0u) << file;
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Every case is translated once for the suite, by one batch run and by one serve session.
class ComputeResultsTest : public testing::Test {
protected:
    // Both runs get the very same job objects, so a difference in their output can only come from
    // the mode. Nothing is asserted here: statuses and answers are stored, and the tests that need
    // them check them first.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        cases_ = BremXlateTests::ComputeCases();
        Json jobs = Json::array();
        for (const ComputeCase& c : cases_) {
            // The key becomes the name of the code file and, later, of the output files, so it has
            // to be unique among the cases and usable as a file name.
            std::string code = dir_->Write(c.Key + ".bin", std::string(c.Code.begin(), c.Code.end()));
            Json job = {{"key", c.Key},
                        {"code", code},
                        {"stage", "cs"},
                        {"local", {c.Local, c.LocalY, 1}},
                        {"shared", c.SharedBytes}};
            // Optional members go into the job only when the case sets them, so the other cases
            // also cover a job in which the member is absent.
            if (!c.C1.empty()) job["c1"] = Ferrow::Tests::WordsHex(c.C1);
            if (c.SbufAlign != 0) job["sbuf_align"] = c.SbufAlign;
            if (c.Subgroup != 0) job["subgroup"] = c.Subgroup;
            for (const BremXlateTests::CaseImage& image : c.Images) {
                bool storage = image.Image.storage;
                // Undoes TextureHandle and ImageHandle to get back the slot: texture handle 12
                // gives (12 - 8) / 2 = 2, storage image handle 0x4A gives (0x4A - 0x48) / 2 = 1.
                int32_t slot = (image.Handle - (storage ? BremXlateTests::Code::ImageHandle(0)
                                                        : BremXlateTests::Code::TextureHandle(0))) /
                               2;
                Json entry = {{"type", image.Type}};
                if (!image.Format.empty()) entry["fmt"] = image.Format;
                // Slots are string keys of an object that comes into being with the first entry.
                // Two images of one kind with the same slot would overwrite each other here.
                job[storage ? "img" : "tex"][std::to_string(slot)] = entry;
            }
            jobs.push_back(job);
        }

        // The batch run takes the whole job list as one file and writes into its own directory,
        // apart from the serve session's, so that the two can be compared file by file.
        ProgramRun batch({dir_->Write("jobs.json", jobs.dump()), *dir_ / "batch"});
        batchStatus_ = batch.Finish();
        batchStderr_ = batch.Stderr();

        ProgramRun serve({"--serve"});
        for (const Json& job : jobs) {
            // One job is one line, which works because dump() without an indent puts no line
            // breaks in its text. The answer is awaited before the next job is sent, so answer i
            // belongs to case i.
            serve.Write(Json{{"job", job}, {"out", *dir_ / "serve"}}.dump() + "\n");
            std::optional<std::string> answer = serve.ReadLine(20000);
            // A missing answer still takes its place in the list, as a text that cannot equal the
            // expected "ok" line, and the later answers keep their index.
            serveAnswers_.push_back(answer.value_or("(no answer)"));
        }
        serveStatus_ = serve.Finish();
    }

    // The statics outlive the suite. When the tests are repeated in one process, setup appends to
    // serveAnswers_ again, so without the clearing the second round would find twice as many
    // answers as cases.
    static void TearDownTestSuite() {
        dir_.reset();
        cases_.clear();
        serveAnswers_.clear();
    }

    // The reference points into cases_ and holds until the suite is torn down. An unknown key
    // throws, which fails the test that asked for it.
    static const ComputeCase& Case(const std::string& key) {
        for (const ComputeCase& c : cases_) {
            if (c.Key == key) return c;
        }
        throw std::invalid_argument("no case " + key);
    }

    // Reads the batch output only. The serve output needs no run of its own, since
    // BatchAndServeWriteTheSameFiles demands that both are byte for byte equal.
    static Translated Load(const std::string& key) {
        return {ReadWords(*dir_ / ("batch/" + key + ".spv")),
                QeltXlate::JsonRead::Parse(TempDir::Read(*dir_ / ("batch/" + key + ".res.json")))};
    }

    // Runs the case's module with every buffer bound where the result file puts it and compares
    // every word of every global buffer with the reference.
    static void RunAndCompare(const std::string& key);

    // Static because GoogleTest makes a new fixture object for each test, while the translated
    // files have to serve all of them.
    static std::unique_ptr<TempDir> dir_;
    static std::vector<ComputeCase> cases_;
    static int batchStatus_;
    static std::string batchStderr_;
    static std::vector<std::string> serveAnswers_;
    static int serveStatus_;
};

std::unique_ptr<TempDir> ComputeResultsTest::dir_;
std::vector<ComputeCase> ComputeResultsTest::cases_;
// Starts as a failure, so a setup that ends before the batch run has finished is not taken for a
// success.
int ComputeResultsTest::batchStatus_ = -1;
std::string ComputeResultsTest::batchStderr_;
std::vector<std::string> ComputeResultsTest::serveAnswers_;
int ComputeResultsTest::serveStatus_ = -1;

TEST_F(ComputeResultsTest, BatchAndServeWriteTheSameFiles) {
    ASSERT_EQ(batchStatus_, 0) << batchStderr_;
    EXPECT_EQ(serveStatus_, 0);
    // Fatal, because the loop below indexes both lists with the same i.
    ASSERT_EQ(serveAnswers_.size(), cases_.size());
    for (size_t i = 0; i < cases_.size(); i++) EXPECT_EQ(serveAnswers_[i], "ok " + cases_[i].Key);

    std::set<std::string> batchFiles = dir_->Entries("batch");
    // For example, 3 cases must leave 3 * 2 + 1 = 7 entries; a leftover temporary file would break
    // the count.
    EXPECT_EQ(batchFiles.size(), 2 * cases_.size() + 1) << "two files per case and the lock";
    EXPECT_EQ(batchFiles.count(std::string(QeltXlate::Files::LockFileName)), 1u);
    EXPECT_EQ(dir_->Entries("serve"), batchFiles);
    for (const std::string& name : batchFiles) {
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary files.
        EXPECT_TRUE(TempDir::Read(*dir_ / ("batch/" + name)) == TempDir::Read(*dir_ / ("serve/" + name)))
            << name << " differs between batch and serve mode";
    }
}

// Bindings from 1 upward without gaps, array lengths counted; every buffer the module declares
// is listed with its kind, except the support buffer at binding 0.
TEST_F(ComputeResultsTest, ModulesAreValidAndDeclareWhatTheResultFilesList) {
    ASSERT_EQ(batchStatus_, 0) << batchStderr_;
    for (const ComputeCase& c : cases_) {
        SCOPED_TRACE(c.Key);
        Translated t = Load(c.Key);
        SpirvTools::Validation validation = SpirvTools::Validate(t.words, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << validation.messages;

        std::vector<int64_t> listed;
        for (const char* member : {"cbufs", "sbufs", "textures", "images"}) {
            for (const Json& entry : t.result.at(member)) {
                // An array takes one binding per element from its first one on: binding 5 with a
                // length of 3 counts as 5, 6 and 7.
                int64_t count = entry.contains("array") ? entry.at("array").get<int64_t>() : 1;
                for (int64_t i = 0; i < count; i++) listed.push_back(entry.at("binding").get<int64_t>() + i);
            }
        }
        std::sort(listed.begin(), listed.end());
        // After sorting, entry i has to be i + 1, which rules out gaps, duplicates and a start at
        // 0 alike: 1, 2, 2 fails at the third entry, where 3 is expected.
        for (size_t i = 0; i < listed.size(); i++) EXPECT_EQ(listed[i], static_cast<int64_t>(i + 1)) << "dense from 1";
        EXPECT_FALSE(t.result.at("sbufs").empty()) << "global memory becomes storage buffers";

        // (image, storage, texel buffer, binding) of every descriptor: a texture or image of the
        // buffer type is a texel buffer.
        constexpr int64_t BufferType = 2;
        std::set<std::tuple<bool, bool, bool, int64_t>> declared;
        // The two flags are image and storage, in the order of the tuple above.
        const std::pair<const char*, std::pair<bool, bool>> kinds[] = {
            {"cbufs", {false, false}}, {"sbufs", {false, true}}, {"textures", {true, false}}, {"images", {true, true}}};
        for (const auto& [member, kind] : kinds) {
            for (const Json& b : t.result.at(member)) {
                // Only the low byte of the type is compared, so 0x102 counts as a texel buffer
                // too. The test of kind.first comes first because "type" is read for textures and
                // images alone.
                bool texelBuffer = kind.first && (b.at("type").get<int64_t>() & 0xFF) == BufferType;
                // An array stands here once, with its first binding, unlike in the list above,
                // which counts its elements.
                declared.insert({kind.first, kind.second, texelBuffer, b.at("binding").get<int64_t>()});
            }
        }
        SpirvResources resources = SpirvResources::Read(t.words);
        EXPECT_TRUE(resources.HasComputeEntryPoint("main"));
        std::set<std::tuple<bool, bool, bool, int64_t>> inModule;
        for (const SpirvResources::Resource& r : resources.Resources()) {
            EXPECT_EQ(r.set, 0u);
            // Only a uniform buffer is let through at binding 0. Any other resource there reaches
            // the comparison and fails it, as listed bindings start at 1.
            if (r.binding == 0 && !r.storage && !r.image) continue;
            inModule.insert({r.image, r.storage, r.texelBuffer, r.binding});
        }
        // Equality of the sets catches both a descriptor the result file leaves out and a listed
        // one the module does not declare.
        EXPECT_EQ(inModule, declared);
    }
}

// Binds the case's data, dispatches once, then checks storage images, padding, write flags and
// buffer words in that order. A failed ASSERT only returns from this function, which ends the test
// because the tests do nothing else.
void ComputeResultsTest::RunAndCompare(const std::string& key) {
    ASSERT_EQ(batchStatus_, 0) << batchStderr_;
    FERROW_REQUIRE_VULKAN(compute);
    const ComputeCase& c = Case(key);
    Translated t = Load(key);

    // Constant buffer 0 holds each global buffer's address and size, as the game's driver
    // writes them; the other slots hold what the case gives them.
    std::vector<std::vector<uint32_t>> cbufs = BremXlateTests::ConstantBufferContents(c);

    // The order matters: support buffer, constant buffers, then storage buffers last, because the
    // results are later found by counting back from the end.
    std::vector<BufferBinding> bindings;
    bindings.push_back(
        BufferBinding::Of(0, 0, DescriptorKind::UniformBuffer, BremXlateTests::SupportBufferContents(c)));
    for (const Json& b : t.result.at("cbufs")) {
        int64_t slot = b.at("slot").get<int64_t>();
        ASSERT_TRUE(slot >= 0 && slot < 18) << b.dump();
        bindings.push_back(
            BufferBinding::Of(0, b.at("binding").get<uint32_t>(), DescriptorKind::UniformBuffer, cbufs[slot]));
    }

    // A storage buffer is the global buffer whose address stands where the result file says.
    std::vector<GlobalBuffer> actual = c.Buffers;
    std::vector<size_t> bound;   // index into `actual` for each binding after the constant buffers
    std::vector<size_t> padding; // words before the buffer's own in its binding
    for (const Json& s : t.result.at("sbufs")) {
        int64_t slot = s.at("cb_slot").get<int64_t>();
        int64_t word = s.at("cb_offset").get<int64_t>();
        // The address takes two words, so the last word it may start at is 16382.
        ASSERT_TRUE(slot >= 0 && slot < 18 && word >= 0 && word + 1 < ConstantBufferWords) << s.dump();
        // Low word first: 0x1000 followed by 0x5 gives the address 0x500001000. The match below is
        // exact, so an address inside a buffer does not count as that buffer.
        uint64_t address = cbufs[slot][word] | uint64_t{cbufs[slot][word + 1]} << 32;
        auto it =
            std::find_if(actual.begin(), actual.end(), [&](const GlobalBuffer& g) { return g.Address == address; });
        ASSERT_NE(it, actual.end()) << "no buffer lives at the address in constant buffer " << slot << " word " << word;
        bound.push_back(static_cast<size_t>(it - actual.begin()));
        // With unaligned buffers allowed the binding starts at the address rounded down.
        std::vector<uint32_t> contents(c.SbufAlign == 0 ? 0 : (address % c.SbufAlign) / 4, Padding);
        // With an alignment of 256, an address ending in 0x110 lies 16 bytes past the boundary, so
        // 4 padding words come first and the buffer's word 0 is word 4 of the binding.
        padding.push_back(contents.size());
        contents.insert(contents.end(), it->Words.begin(), it->Words.end());
        bindings.push_back(
            BufferBinding::Of(0, s.at("binding").get<uint32_t>(), DescriptorKind::StorageBuffer, contents));
    }

    // A texture or storage image is the case's image whose handle the result file names.
    std::vector<Ferrow::Tests::ImageBinding> images;
    std::vector<size_t> imageCases; // index into c.Images for each of `images`
    for (const char* member : {"textures", "images"}) {
        for (const Json& entry : t.result.at(member)) {
            int64_t handle = entry.at("handle").get<int64_t>();
            bool storage = std::string(member) == "images";
            // The handle alone is not enough: texture slot 32 has the handle 8 + 64 = 72, the same
            // as storage image slot 0.
            auto it = std::find_if(c.Images.begin(), c.Images.end(), [&](const BremXlateTests::CaseImage& image) {
                return image.Handle == handle && image.Image.storage == storage;
            });
            ASSERT_NE(it, c.Images.end()) << "no " << member << " entry of the case has handle " << handle;
            // A copy, so the case keeps its image as it was before the dispatch, which the
            // reference starts from.
            images.push_back(it->Image);
            images.back().binding = entry.at("binding").get<uint32_t>();
            imageCases.push_back(static_cast<size_t>(it - c.Images.begin()));
        }
    }

    // Run leaves what the device wrote in bindings and images, and everything below reads it from
    // there. The workgroup's size is not passed here; it went into the translation job as "local".
    compute->Run(t.words, bindings, images, {c.Groups, c.GroupsY, 1});

    if (c.ImageReference) {
        std::vector<BremXlateTests::CaseImage> expectedImages = c.Images;
        c.ImageReference(expectedImages);
        for (size_t i = 0; i < images.size(); i++) {
            // Textures are only read by the shader, so there is nothing to compare for them.
            if (!images[i].storage) continue;
            EXPECT_TRUE(images[i].bytes == expectedImages[imageCases[i]].Image.bytes)
                << key << ": the storage image of handle " << expectedImages[imageCases[i]].Handle
                << " differs from the reference";
        }
    }

    // The reference works on a fresh copy of the initial buffers. It is called without a check, so
    // every case has to set it; an empty function would throw.
    std::vector<GlobalBuffer> expected = c.Buffers;
    c.Reference(expected);
    // With 1 support buffer, 2 constant buffers and 3 storage buffers, first is 6 - 3 = 3.
    size_t first = bindings.size() - bound.size();
    for (size_t i = 0; i < bound.size(); i++) {
        std::vector<uint32_t> contents = bindings[first + i].As<uint32_t>();
        EXPECT_TRUE(
            std::all_of(contents.begin(), contents.begin() + padding[i], [](uint32_t w) { return w == Padding; }))
            << "a write before the start of the buffer at word " << c.Buffers[bound[i]].CbWord;
        // Drops the padding again. A buffer the module does not bind keeps its initial words in
        // `actual`, so a reference that changes it makes the comparison below fail.
        actual[bound[i]].Words.assign(contents.begin() + padding[i], contents.end());
        // Entry i of "sbufs" belongs to bound[i], as both follow the order of the result file. Bit
        // 0 must be set exactly when the reference changes the buffer, so a case whose stores
        // leave every word as it was would be expected to have it clear.
        bool written = (t.result.at("sbufs")[i].at("flags").get<int64_t>() & 1) != 0;
        EXPECT_EQ(written, expected[bound[i]].Words != c.Buffers[bound[i]].Words)
            << "flags of the buffer at word " << c.Buffers[bound[i]].CbWord;
    }
    // Applied to the device's words only, so the reference has to produce the canonical form
    // itself. It runs after the loop because it may need all buffers read back.
    if (c.Canonical) c.Canonical(actual);

    for (size_t b = 0; b < expected.size(); b++) {
        int mismatches = 0;
        for (size_t w = 0; w < expected[b].Words.size(); w++) {
            if (expected[b].Words[w] == actual[b].Words[w]) continue;
            // At most 8 words are reported for each buffer; the ninth mismatch ends its loop.
            if (++mismatches > 8) break;
            ADD_FAILURE() << key << ": buffer at c0 word " << expected[b].CbWord << ", word " << w << ": expected 0x"
                          << std::hex << expected[b].Words[w] << ", got 0x" << actual[b].Words[w] << std::dec;
        }
    }
}

// The tests from here on each run one case by its key. A case added to ComputeCases is translated
// and validated without further work, but it is executed only once a test here names it.
TEST_F(ComputeResultsTest, IntegerArithmeticComputesTheReference) { RunAndCompare("integer"); }

TEST_F(ComputeResultsTest, BranchesLoopsAndCallsComputeTheReference) { RunAndCompare("flow"); }

TEST_F(ComputeResultsTest, SharedMemoryAndAtomicsComputeTheReference) { RunAndCompare("memory"); }

TEST_F(ComputeResultsTest, WideArithmeticAndVectorAccessesComputeTheReference) { RunAndCompare("wide"); }

TEST_F(ComputeResultsTest, NestedFlowLocalMemoryAndALoadOverTwoBuffersComputeTheReference) { RunAndCompare("nested"); }

TEST_F(ComputeResultsTest, JumpTableFlagsPredicatesAndNarrowAccessesComputeTheReference) { RunAndCompare("misc"); }

TEST_F(ComputeResultsTest, LoopsWithBreakAndContinueAndNestedCallsComputeTheReference) { RunAndCompare("calls"); }

TEST_F(ComputeResultsTest, SpilledAddressesUnalignedBuffersAndWorkgroupAtomicsComputeTheReference) {
    RunAndCompare("spill");
}

TEST_F(ComputeResultsTest, WideAndNarrowAccessesOfEveryMemoryComputeTheReference) { RunAndCompare("extra"); }

TEST_F(ComputeResultsTest, BackwardJumpTableSyncOutOfALoopAndPickedBuffersComputeTheReference) {
    RunAndCompare("backward");
}

TEST_F(ComputeResultsTest, SinglePrecisionArithmeticComparisonsAndConversionsComputeTheReference) {
    RunAndCompare("float");
}

TEST_F(ComputeResultsTest, FloatConditionsMinMaxSaturationAndFlagsOverNanAndInfinitiesComputeTheReference) {
    RunAndCompare("unordered");
}

// RunAndCompare compares words exactly, so any tolerance has to be settled before that, in what
// the shader stores or in the case's Canonical function.
TEST_F(ComputeResultsTest, MultiFunctionResultsStayWithinTheHostsPrecision) { RunAndCompare("multifunction"); }

TEST_F(ComputeResultsTest, DoublePrecisionComputesTheReference) { RunAndCompare("double"); }

TEST_F(ComputeResultsTest, PairedHalvesComputeTheReference) { RunAndCompare("half"); }

TEST_F(ComputeResultsTest, PolynomialDotProductFloatBranchAndComputedIndexComputeTheReference) {
    RunAndCompare("mixed");
}

TEST_F(ComputeResultsTest, SharedMemoryAcrossABarrierComputesTheReference) { RunAndCompare("barrier"); }

TEST_F(ComputeResultsTest, ShufflesVotesBallotsAndSwizzledAddsComputeTheReference) { RunAndCompare("warp"); }

TEST_F(ComputeResultsTest, AddressesPastSharedAndLocalMemoryReachTheirLastWord) { RunAndCompare("bounds"); }

TEST_F(ComputeResultsTest, TexelFetchesWithLevelsAndOffsetsFromATextureArrayReturnTheTexels) {
    RunAndCompare("texfetch");
}

TEST_F(ComputeResultsTest, ExplicitLevelDepthCompareGatherAndSizeQueriesReturnWhatTheTexelsGive) {
    RunAndCompare("texsample");
}

// What a shader stores to images is checked only if the case sets ImageReference; otherwise just
// its buffers are compared.
TEST_F(ComputeResultsTest, SurfaceStoresLoadsAndAtomicAddsComputeTheReference) { RunAndCompare("surface"); }

TEST_F(ComputeResultsTest, BufferTextureFetchesAndSizeComputeTheReference) { RunAndCompare("texbuffer"); }

TEST_F(ComputeResultsTest, BufferSurfaceStoresLoadsAndAtomicAddsComputeTheReference) { RunAndCompare("surfbuffer"); }

TEST_F(ComputeResultsTest, ShortFormReadsIntoTheZeroRegisterAndAnEmptySurfaceLoadKeepTheOtherWrites) {
    RunAndCompare("texdiscard");
}

TEST_F(ComputeResultsTest, ArrayDepthCompareWithoutSoftShadowsIsThePlainComparison) { RunAndCompare("pcssoff"); }

TEST_F(ComputeResultsTest, ArrayDepthCompareWithSoftShadowsMatchesTheFilterModel) { RunAndCompare("pcss"); }

} // namespace
