#!/usr/bin/env python3
"""Lists the instructions of a compute module whose result SPIR-V may leave undefined: shifts by
the width or more, bit fields past the word, division by zero, undefined values, and indexes
into fixed-size arrays or vectors that may fall outside them. A module no line is printed for
is defined for every thread as far as these go, so a device computing it otherwise miscomputes.

    undefined.py [--no-indexes] MODULE.spv    exit status 0 when nothing is listed, 1 otherwise

--no-indexes leaves out the array indexes, for modules of programs whose memory accesses are
known to stay inside their buffers (the interpreter refuses any other).
Operand ranges come from a simple unsigned interval walk over constants, masks, minimums,
extracts, selects, shifts and subtractions from constants, through the variables they are
stored in; whatever it cannot bound is listed, so a line means "not shown defined", to be read
by hand, rather than "undefined".
"""
import re
import subprocess
import sys

FULL = (0, 2**32 - 1)


def parse(path):
    text = subprocess.run(["spirv-dis", "--raw-id", "--no-color", path], check=True, capture_output=True,
                          text=True).stdout
    insts = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.split(";")[0].strip()
        if not line:
            continue
        m = re.match(r"(%\d+) = (Op\w+)\s*(.*)", line)
        if m:
            insts.append((number, m.group(1), m.group(2), m.group(3).split()))
        else:
            words = line.split()
            insts.append((number, None, words[0], words[1:]))
    return insts


def main():
    args = sys.argv[1:]
    indexes = "--no-indexes" not in args
    insts = parse([a for a in args if a != "--no-indexes"][0])
    ranges, defs, widths, arrays, vectors, pointees, constants = {}, {}, {}, {}, {}, {}, {}
    for _, rid, op, args in insts:
        if rid is None:
            continue
        defs[rid] = (op, args)
        if op == "OpTypeInt":
            widths[rid] = int(args[0])
        elif op == "OpConstant":
            try:
                constants[rid] = int(args[1], 0)
            except ValueError:
                pass
        elif op == "OpTypeArray":
            arrays[rid] = args[1]
        elif op == "OpTypeVector":
            vectors[rid] = int(args[1])
        elif op == "OpTypePointer":
            pointees[rid] = args[1]

    stored = {}  # variable: the union of the ranges stored to it, widened to FULL when it keeps growing

    def rng(i):
        if i in constants:
            return (constants[i] & 0xFFFFFFFF, constants[i] & 0xFFFFFFFF)
        return ranges.get(i, FULL)

    def union(a, b):
        return b if a is None else (min(a[0], b[0]), max(a[1], b[1]))

    def is_min_of_room(count, offset):
        """count = UMin(x, 32 - offset): the field ends by bit 32 whatever x is."""
        op, args = defs.get(count, (None, []))
        if op != "OpExtInst" or args[2] != "UMin":
            return False
        for operand in args[3:5]:
            sub = defs.get(operand, (None, []))
            if sub[0] == "OpISub" and constants.get(sub[1][1]) == 32 and sub[1][2] == offset:
                return True
        return False

    for attempt in range(12):
        problems = walk(insts, defs, widths, vectors, pointees, constants, ranges, stored, rng, union,
                        is_min_of_room, indexes)
        before = dict(stored)
        stored.clear()
        for _, rid, op, args in insts:
            if op == "OpStore":
                stored[args[0]] = union(stored.get(args[0]), rng(args[1]))
        for variable, r in stored.items():
            if attempt >= 8 and before.get(variable) != r:
                stored[variable] = FULL
        if stored == before:
            break
    for p in problems:
        print(p)
    return 1 if problems else 0


def walk(insts, defs, widths, vectors, pointees, constants, ranges, stored, rng, union, is_min_of_room, indexes):
    ranges.clear()
    problems = []
    for number, rid, op, args in insts:
        def flag(why):
            problems.append(f"line {number}: {rid} = {op} {' '.join(args)}: {why}")

        if op == "OpUndef":
            flag("an undefined value")
        elif op in ("OpShiftLeftLogical", "OpShiftRightLogical", "OpShiftRightArithmetic"):
            width = widths.get(args[0], 32)
            if rng(args[2])[1] >= width:
                flag(f"the shift may reach {width}")
        elif op in ("OpBitFieldInsert", "OpBitFieldUExtract", "OpBitFieldSExtract"):
            offset, count = (args[3], args[4]) if op == "OpBitFieldInsert" else (args[2], args[3])
            o, c = rng(offset), rng(count)
            if o[1] > 32 or c[1] > 32 or (o[1] + c[1] > 32 and not is_min_of_room(count, offset)):
                flag(f"offset {o} and count {c} may pass bit 32")
        elif op in ("OpUDiv", "OpUMod", "OpSDiv", "OpSRem", "OpSMod"):
            if rng(args[2])[0] == 0:
                flag("the divisor may be zero")
        elif op in ("OpVectorExtractDynamic", "OpVectorInsertDynamic"):
            vector = defs.get(args[1], (None, [args[0]]))[1][0] if op == "OpVectorExtractDynamic" else args[0]
            size = vectors.get(vector)
            index = args[2] if op == "OpVectorExtractDynamic" else args[3]
            if size is None or rng(index)[1] >= size:
                flag("the index may pass the vector")
        elif op in ("OpAccessChain", "OpInBoundsAccessChain") and indexes:
            # Walk the pointee types; fixed-size arrays must hold the index.
            base = defs.get(args[1], (None, []))
            kind = pointees.get(base[1][0]) if base[0] in ("OpVariable", "OpFunctionParameter") and base[1] else None
            for index in args[2:]:
                if kind is None:
                    break
                kop, kargs = defs.get(kind, (None, []))
                if kop == "OpTypeArray":
                    length = constants.get(kargs[1])
                    if length is None or rng(index)[1] >= length:
                        flag(f"index {index} may pass the array of {length}")
                    kind = kargs[0]
                elif kop == "OpTypeStruct":
                    kind = kargs[constants[index]] if index in constants else None
                elif kop in ("OpTypeRuntimeArray", "OpTypeVector"):
                    kind = kargs[0]
                else:
                    kind = None

        if rid is None or widths.get(args[0] if args else None) != 32:
            continue
        if op == "OpBitwiseAnd":
            ranges[rid] = (0, min(rng(args[1])[1], rng(args[2])[1]))
        elif op == "OpExtInst" and args[2] in ("UMin", "UMax"):
            a, b = rng(args[3]), rng(args[4])
            ranges[rid] = (min(a[0], b[0]), min(a[1], b[1])) if args[2] == "UMin" else (max(a[0], b[0]),
                                                                                          max(a[1], b[1]))
        elif op == "OpISub":
            a, b = rng(args[1]), rng(args[2])
            if a[0] >= b[1]:
                ranges[rid] = (a[0] - b[1], a[1] - b[0])
        elif op == "OpIAdd":
            a, b = rng(args[1]), rng(args[2])
            if a[1] + b[1] < 2**32:
                ranges[rid] = (a[0] + b[0], a[1] + b[1])
        elif op == "OpShiftRightLogical" and args[2] in constants:
            s = constants[args[2]]
            if s < 32:
                a = rng(args[1])
                ranges[rid] = (a[0] >> s, a[1] >> s)
        elif op == "OpBitFieldUExtract" and rng(args[3])[1] < 32:
            ranges[rid] = (0, 2**rng(args[3])[1] - 1)
        elif op == "OpSelect":
            a, b = rng(args[2]), rng(args[3])
            ranges[rid] = (min(a[0], b[0]), max(a[1], b[1]))
        elif op == "OpShiftLeftLogical" and args[2] in constants:
            s, a = constants[args[2]], rng(args[1])
            if s < 32 and a[1] << s < 2**32:
                ranges[rid] = (a[0] << s, a[1] << s)
        elif op == "OpBitcast" and args[1] in ranges:
            ranges[rid] = ranges[args[1]]
        elif op == "OpLoad" and stored.get(args[1]) is not None:
            ranges[rid] = stored[args[1]]
    return problems


if __name__ == "__main__":
    sys.exit(main())
