#pragma once
// Random terminating programs for the analysis tests: a random control-flow graph whose back
// edges spend a fuel counter kept in local memory, register arithmetic on r0..r5 and boolean
// registers (p0..p2, f0, f1), global-memory stores as observable effects, and a cycle of blocks
// nothing reaches. Function 0 writes every register first and may call function 1, which reads
// them as its inputs and may start with a loop.
#include <functional>
#include <random>
#include <vector>

#include "FlatProgram.h"

namespace Ferrow::Tests {

class RandomProgramWriter {
public:
    using Operand = FlatProgram::Operand;
    using Instruction = FlatProgram::Instruction;
    using StorageKind = FlatProgram::StorageKind;
    using F = FlatProgram;

    static constexpr int Gprs = 6;
    static constexpr int Booleans = 5;
    static constexpr int FuelGpr = 10;
    static constexpr int FuelPredicate = 6;
    static constexpr int EpilogueAddress = 64;
    static constexpr size_t GlobalBytes = 128;

    RandomProgramWriter(FlatProgram& program, uint32_t seed, bool isMain, bool hasCallee)
        : p_(program), rng_(seed), isMain_(isMain), hasCallee_(hasCallee) {}

    // How a Return of this body is written; an inlined callee branches to the call's end instead.
    std::function<void()> OnReturn;
    // How a call to function 1 is written.
    std::function<void()> OnCall;

    void Write(bool labelFirst) {
        int count = Uniform(1, 7);
        std::vector<Operand*> labels;
        for (int i = 0; i <= count; i++) labels.push_back(F::NewLabel());
        for (int i = 0; i < count; i++) {
            if (i > 0 || labelFirst) p_.Mark(labels[static_cast<size_t>(i)]);
            if (i == 0 && isMain_) Prologue();
            RandomOps(Uniform(0, 4));
            int kind = Uniform(0, 5);
            if (kind == 0) {
                p_.BranchIfTrue(labels[static_cast<size_t>(Uniform(i + 1, count))], Boolean());
            } else if (kind == 1) {
                p_.BranchIfFalse(labels[static_cast<size_t>(Uniform(i + 1, count))], Boolean());
            } else if (kind == 2) {
                p_.Branch(labels[static_cast<size_t>(Uniform(i + 1, count))]);
            } else if (kind == 3) {
                int low = labelFirst ? 0 : 1;
                if (i >= low) BackEdge(labels[static_cast<size_t>(Uniform(low, i))]);
            } else if (kind == 4) {
                Return();
            }
        }
        p_.Mark(labels[static_cast<size_t>(count)]);
        Return();
        DeadCycle(labels);
    }

    void Return() {
        if (isMain_) Epilogue();
        if (OnReturn) {
            OnReturn();
        } else {
            p_.Return();
        }
    }

private:
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    Operand* Gpr() { return F::R(Uniform(0, Gprs - 1)); }
    Operand* Boolean() {
        int i = Uniform(0, Booleans - 1);
        return i < 3 ? F::P(i) : F::F(i - 3);
    }

    void Prologue() {
        for (int i = 0; i < Gprs; i++) p_.Op(Instruction::Copy, F::R(i), {F::C(static_cast<int32_t>(rng_()))});
        for (int i = 0; i < 3; i++) p_.Op(Instruction::Copy, F::P(i), {F::C(-Uniform(0, 1))});
        for (int i = 0; i < 2; i++) p_.Op(Instruction::Copy, F::F(i), {F::C(-Uniform(0, 1))});
        // Written so that a call never passes an unset value.
        p_.Op(Instruction::Copy, F::R(FuelGpr), {F::C(0)});
        p_.Op(Instruction::Copy, F::P(FuelPredicate), {F::C(0)});
    }

    void Epilogue() {
        int address = EpilogueAddress;
        for (int i = 0; i < Gprs; i++, address += 4) Store(address, F::R(i));
        for (int i = 0; i < Booleans; i++, address += 4) Store(address, i < 3 ? F::P(i) : F::F(i - 3));
    }

    void Store(int address, Operand* value) { p_.Store(StorageKind::GlobalMemory, {F::C(address), F::C(0), value}); }

    void BackEdge(Operand* target) {
        p_.Load(StorageKind::LocalMemory, F::R(FuelGpr), {F::C(0), F::C(0)});
        p_.Op(Instruction::Add, F::R(FuelGpr), {F::R(FuelGpr), F::C(-1)});
        p_.Store(StorageKind::LocalMemory, {F::C(0), F::C(0), F::R(FuelGpr)});
        p_.Op(Instruction::CompareGreater, F::P(FuelPredicate), {F::R(FuelGpr), F::C(0)});
        if (Uniform(0, 1) == 0) p_.Op(Instruction::LogicalAnd, F::P(FuelPredicate), {F::P(FuelPredicate), Boolean()});
        p_.BranchIfTrue(target, F::P(FuelPredicate));
    }

    void RandomOps(int count) {
        for (int k = 0; k < count; k++) {
            switch (Uniform(0, 12)) {
            case 0: p_.Op(Instruction::Add, Gpr(), {Gpr(), F::C(static_cast<int32_t>(rng_()))}); break;
            case 1: p_.Op(Instruction::Subtract, Gpr(), {Gpr(), Gpr()}); break;
            case 2: p_.Op(Instruction::BitwiseExclusiveOr, Gpr(), {Gpr(), Gpr()}); break;
            case 3:
                p_.Op(Uniform(0, 1) ? Instruction::ShiftLeft : Instruction::ShiftRightS32, Gpr(),
                      {Gpr(), F::C(Uniform(0, 31))});
                break;
            case 4: {
                int offset = Uniform(0, 31);
                int bits = Uniform(0, 32 - offset);
                p_.Op(Uniform(0, 1) ? Instruction::BitfieldExtractU32 : Instruction::BitfieldExtractS32, Gpr(),
                      {Gpr(), F::C(offset), F::C(bits)});
                break;
            }
            case 5:
                p_.Op(Uniform(0, 1) ? Instruction::CompareLess : Instruction::CompareLessU32, Boolean(),
                      {Gpr(), Gpr()});
                break;
            case 6: p_.Op(Instruction::ConditionalSelect, Gpr(), {Boolean(), Gpr(), Gpr()}); break;
            case 7: p_.Op(Instruction::LogicalAnd, Boolean(), {Boolean(), Boolean()}); break;
            case 8: p_.Op(Instruction::LogicalNot, Boolean(), {Boolean()}); break;
            case 9: {
                // Reads and writes one register: the read sees the old value.
                Operand* r = Gpr();
                p_.Op(Instruction::Multiply, F::R(r->GetRegister().Index), {r, F::C(3)});
                break;
            }
            case 10: Store(4 * Uniform(0, 15), Gpr()); break;
            case 11: p_.Load(StorageKind::GlobalMemory, Gpr(), {F::C(4 * Uniform(0, 15)), F::C(0)}); break;
            default:
                if (isMain_ && hasCallee_) {
                    if (OnCall) {
                        OnCall();
                    } else {
                        p_.Call(1);
                    }
                } else {
                    p_.Op(Instruction::Copy, Gpr(), {Gpr()});
                }
                break;
            }
        }
    }

    // Blocks that branch among themselves and into live code but that nothing live reaches.
    void DeadCycle(const std::vector<Operand*>& liveLabels) {
        Operand* a = F::NewLabel();
        Operand* b = F::NewLabel();
        p_.Mark(a);
        RandomOps(Uniform(0, 2));
        // Label 0 may be unmarked; the others always are.
        p_.BranchIfTrue(liveLabels[static_cast<size_t>(Uniform(1, static_cast<int>(liveLabels.size()) - 1))],
                        Boolean());
        p_.Mark(b);
        RandomOps(Uniform(0, 2));
        if (Uniform(0, 1) == 0) p_.BranchIfTrue(b, Boolean());
        p_.Branch(a);
    }

    FlatProgram& p_;
    std::mt19937 rng_;
    bool isMain_;
    bool hasCallee_;
};

} // namespace Ferrow::Tests
