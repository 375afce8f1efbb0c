#!/usr/bin/env python3
"""Computes what a small compute module must leave in its storage buffers, by SPIR-V's own rules,
with the buffers a differential test dumped; prints them as DifferentialModuleRun does.

    spirv_eval.py DIR MODULE.spv

It knows the integer subset the translator's modules use once spirv-opt has shrunk them: 32-bit
integer and logical operations, bit casts, bit fields, loads, stores and access chains, and
structured control flow. The invocations of the one workgroup run one after the other, so a
module with barriers or subgroup operations is refused (atomics run in that order, which is one
the device may take), as is one that reads memory
never written, indexes past an array or buffer, shifts by the width or more, or runs too long:
exit status 2 then, with the reason, since its result is not SPIR-V's to give.
"""
import re
import struct
import subprocess
import sys

MASK = 0xFFFFFFFF
STEP_LIMIT = 200000


ATOMICS = {
    "OpAtomicIAdd": lambda a, b: a + b, "OpAtomicISub": lambda a, b: a - b, "OpAtomicAnd": lambda a, b: a & b,
    "OpAtomicOr": lambda a, b: a | b, "OpAtomicXor": lambda a, b: a ^ b, "OpAtomicUMin": min, "OpAtomicUMax": max,
    "OpAtomicSMin": lambda a, b: min(a, b, key=signed), "OpAtomicSMax": lambda a, b: max(a, b, key=signed),
    "OpAtomicExchange": lambda a, b: b, "OpAtomicCompareExchange": None,
}


class Refused(Exception):
    pass


def signed(v):
    return v - (1 << 32) if v & 0x80000000 else v


class Module:
    def __init__(self, path):
        text = subprocess.run(["spirv-dis", "--raw-id", "--no-color", path], check=True, capture_output=True,
                              text=True).stdout
        self.types, self.constants, self.decorations, self.members = {}, {}, {}, {}
        self.variables, self.functions, self.entry, self.local_size = {}, {}, None, (1, 1, 1)
        self.ext = {}
        function, block = None, None
        for line in text.splitlines():
            line = line.split(";")[0].strip()
            if not line:
                continue
            m = re.match(r"(%\d+) = (Op\w+)\s*(.*)", line)
            if m:
                rid, op, args = m.groups()
            else:
                rid, op, args = None, line.split()[0], " ".join(line.split()[1:])
            words = re.findall(r'"[^"]*"|\S+', args)
            if op == "OpEntryPoint":
                self.entry = words[1]
            elif op == "OpExecutionMode" and words[1] == "LocalSize":
                self.local_size = tuple(int(w) for w in words[2:5])
            elif op == "OpDecorate":
                self.decorations.setdefault(words[0], {})[words[1]] = words[2:]
            elif op == "OpMemberDecorate":
                self.members.setdefault(words[0], {}).setdefault(int(words[1]), {})[words[2]] = words[3:]
            elif op == "OpExtInstImport":
                self.ext[rid] = words[0]
            elif op.startswith("OpType"):
                self.types[rid] = (op, words)
            elif op in ("OpConstant", "OpSpecConstant"):
                kind = self.types[words[0]]
                value = int(words[1], 0) if kind[0] == "OpTypeInt" else None
                if kind[0] == "OpTypeFloat":
                    value = struct.unpack("<I", struct.pack("<f", float(words[1])))[0]
                self.constants[rid] = value & MASK
            elif op in ("OpConstantTrue", "OpConstantFalse"):
                self.constants[rid] = op == "OpConstantTrue"
            elif op == "OpConstantComposite":
                self.constants[rid] = tuple(self.constants[w] for w in words[1:])
            elif op == "OpConstantNull":
                self.constants[rid] = self.null(words[0])
            elif op == "OpVariable" and function is None:
                self.variables[rid] = (words[0], words[1])
            elif op == "OpFunction":
                function = {"id": rid, "params": [], "blocks": {}, "first": None, "locals": []}
                self.functions[rid] = function
            elif op == "OpFunctionParameter":
                function["params"].append(rid)
            elif op == "OpLabel":
                block = []
                function["blocks"][rid] = block
                if function["first"] is None:
                    function["first"] = rid
            elif op == "OpFunctionEnd":
                function, block = None, None
            elif block is not None:
                block.append((rid, op, words))
            elif op not in ("OpCapability", "OpMemoryModel", "OpSource", "OpName", "OpMemberName", "OpExtension",
                            "OpString", "OpSourceExtension", "OpModuleProcessed"):
                raise Refused(f"{op} outside a function")

    def null(self, t):
        op, w = self.types[t]
        if op == "OpTypeBool":
            return False
        if op in ("OpTypeInt", "OpTypeFloat"):
            return 0
        if op == "OpTypeVector":
            return tuple(self.null(w[0]) for _ in range(int(w[1])))
        raise Refused(f"a null {op}")

    # Layout in 32-bit words: explicit offsets and strides where decorated, packed otherwise.
    def words(self, t):
        op, w = self.types[t]
        if op in ("OpTypeInt", "OpTypeFloat"):
            if int(w[0]) != 32:
                raise Refused(f"{w[0]}-bit values")
            return 1
        if op == "OpTypeBool":
            return 1
        if op == "OpTypeVector":
            return int(w[1]) * self.words(w[0])
        if op == "OpTypeArray":
            return self.constants[w[1]] * self.stride(t)
        if op == "OpTypeStruct":
            return max(self.offset(t, i) + self.words(m) for i, m in enumerate(w))
        raise Refused(f"the size of {op}")

    def stride(self, t):
        d = self.decorations.get(t, {}).get("ArrayStride")
        return int(d[0]) // 4 if d else self.words(self.types[t][1][0])

    def offset(self, t, index):
        d = self.members.get(t, {}).get(index, {}).get("Offset")
        if d:
            return int(d[0]) // 4
        return sum(self.words(m) for m in self.types[t][1][:index])


class Invocation:
    def __init__(self, module, memory, local_id):
        self.m, self.memory, self.local_id, self.steps = module, memory, local_id, 0

    def value(self, env, i):
        if i in env:
            return env[i]
        if i in self.m.constants:
            return self.m.constants[i]
        raise Refused(f"{i} has no value here")

    def load(self, pointer, t):
        var, offset = pointer
        op, w = self.m.types[t]
        if op == "OpTypeVector":
            size = self.m.words(w[0])
            return tuple(self.load((var, offset + k * size), w[0]) for k in range(int(w[1])))
        cells = self.memory[var]
        if offset >= len(cells):
            raise Refused(f"a load past the end of {var}")
        if cells[offset] is None:
            raise Refused(f"a load of memory never written in {var}")
        return cells[offset]

    def store(self, pointer, t, value):
        var, offset = pointer
        op, w = self.m.types[t]
        if op == "OpTypeVector":
            size = self.m.words(w[0])
            for k in range(int(w[1])):
                self.store((var, offset + k * size), w[0], value[k])
            return
        if offset >= len(self.memory[var]):
            raise Refused(f"a store past the end of {var}")
        self.memory[var][offset] = value

    def chain(self, env, base_type, pointer, indexes):
        var, offset = pointer
        t = base_type
        for i in indexes:
            op, w = self.m.types[t]
            index = self.value(env, i)
            if op == "OpTypeStruct":
                offset += self.m.offset(t, index)
                t = w[index]
            elif op in ("OpTypeArray", "OpTypeRuntimeArray", "OpTypeVector"):
                if op == "OpTypeArray" and index >= self.m.constants[w[1]]:
                    raise Refused(f"index {index} past an array of {self.m.constants[w[1]]}")
                if op == "OpTypeVector" and index >= int(w[1]):
                    raise Refused(f"index {index} past a vector")
                stride = self.m.words(w[0]) if op == "OpTypeVector" else self.m.stride(t)
                offset += index * stride
                t = w[0]
            else:
                raise Refused(f"an access chain through {op}")
        return (var, offset), t

    def call(self, fid, args):
        f = self.m.functions[fid]
        env = dict(zip(f["params"], args))
        pointee = {}  # pointer id: the type it points to
        for p, a in zip(f["params"], args):
            if isinstance(a, tuple) and len(a) == 3:
                env[p], pointee[p] = a[0], a[1]
        previous, label = None, f["first"]
        while True:
            block = self.m.functions[fid]["blocks"][label]
            phis = {}
            for rid, op, w in block:
                if op != "OpPhi":
                    break
                pairs = dict(zip(w[2::2], w[1::2]))
                if previous not in pairs:
                    raise Refused("a phi without the block it came from")
                phis[rid] = self.value(env, pairs[previous])
            env.update(phis)
            jump = None
            for rid, op, w in block:
                self.steps += 1
                if self.steps > STEP_LIMIT:
                    raise Refused("more steps than the limit: a loop that may not end")
                if op == "OpPhi" or op in ("OpSelectionMerge", "OpLoopMerge", "OpNop", "OpLine", "OpNoLine"):
                    continue
                if op == "OpBranch":
                    jump = w[0]
                elif op == "OpBranchConditional":
                    jump = w[1] if self.value(env, w[0]) else w[2]
                elif op == "OpSwitch":
                    selector = self.value(env, w[0])
                    jump = w[1]
                    for k in range(2, len(w), 2):
                        if int(w[k], 0) & MASK == selector:
                            jump = w[k + 1]
                elif op == "OpReturn":
                    return None
                elif op == "OpReturnValue":
                    return self.value(env, w[0])
                elif op == "OpVariable":
                    self.memory[rid] = [None] * self.m.words(self.m.types[w[0]][1][1])
                    if len(w) > 2:
                        self.store((rid, 0), self.m.types[w[0]][1][1], self.value(env, w[2]))
                    env[rid] = (rid, 0)
                    pointee[rid] = self.m.types[w[0]][1][1]
                elif op == "OpFunctionCall":
                    env[rid] = self.call(w[1], [self.argument(env, pointee, a) for a in w[2:]])
                else:
                    env[rid] = self.compute(env, pointee, rid, op, w)
                if jump is not None:
                    break
            if jump is None:
                raise Refused("a block without a branch")
            previous, label = label, jump

    def argument(self, env, pointee, a):
        if a in pointee:
            return (env[a], pointee[a], "pointer")
        return self.value(env, a)

    def pointer(self, env, pointee, i):
        if i in self.m.variables:
            return (i, 0), self.m.types[self.m.variables[i][0]][1][1]
        return env[i], pointee[i]

    def compute(self, env, pointee, rid, op, w):
        v = lambda k: self.value(env, w[k])
        if op == "OpLoad":
            p, t = self.pointer(env, pointee, w[1])
            return self.load(p, w[0])
        if op == "OpStore":
            p, t = self.pointer(env, pointee, w[0])
            self.store(p, t, self.value(env, w[1]))
            return None
        if op in ("OpAccessChain", "OpInBoundsAccessChain"):
            p, t = self.pointer(env, pointee, w[1])
            p, t = self.chain(env, t, p, w[2:])
            pointee[rid] = t
            return p
        if op in ATOMICS:
            # One invocation after another is one of the orders the device may take; the
            # differential programs' counters only see operations whose order does not matter.
            p, t = self.pointer(env, pointee, w[1])
            old = self.load(p, w[0])
            operand = self.value(env, w[-1])
            if op == "OpAtomicCompareExchange":
                new = self.value(env, w[-2]) if old == operand else old
            else:
                new = ATOMICS[op](old, operand)
            self.store(p, t, new & MASK)
            return old
        if op in ("OpBitcast", "OpCopyObject"):
            return v(1)
        if op == "OpCompositeExtract":
            value = v(1)
            for k in w[2:]:
                value = value[int(k)]
            return value
        if op == "OpCompositeConstruct":
            return tuple(self.value(env, x) for x in w[1:])
        if op == "OpSelect":
            return v(2) if v(1) else v(3)
        if op in ("OpUMulExtended", "OpSMulExtended"):
            a, b = v(1), v(2)
            product = a * b if op == "OpUMulExtended" else signed(a) * signed(b)
            return (product & MASK, (product >> 32) & MASK)
        if op in ("OpIAddCarry", "OpISubBorrow"):
            a, b = v(1), v(2)
            if op == "OpIAddCarry":
                return ((a + b) & MASK, int(a + b > MASK))
            return ((a - b) & MASK, int(a < b))
        if op == "OpExtInst":
            return self.extended(w[2], [self.value(env, x) for x in w[3:]])
        unary = {
            "OpNot": lambda a: ~a & MASK, "OpSNegate": lambda a: -a & MASK, "OpLogicalNot": lambda a: not a,
            "OpBitReverse": lambda a: int(f"{a:032b}"[::-1], 2), "OpBitCount": lambda a: bin(a).count("1"),
        }
        if op in unary:
            return unary[op](v(1))
        if op in ("OpShiftLeftLogical", "OpShiftRightLogical", "OpShiftRightArithmetic"):
            a, s = v(1), v(2)
            if s >= 32:
                raise Refused(f"{rid} shifts by {s}")
            if op == "OpShiftLeftLogical":
                return (a << s) & MASK
            return a >> s if op == "OpShiftRightLogical" else (signed(a) >> s) & MASK
        if op in ("OpBitFieldInsert", "OpBitFieldUExtract", "OpBitFieldSExtract"):
            values = [self.value(env, x) for x in w[1:]]
            offset, count = values[-2], values[-1]
            if offset + count > 32:
                raise Refused(f"{rid} has a field past bit 32")
            field = ((1 << count) - 1) << offset
            if op == "OpBitFieldInsert":
                return (values[0] & ~field & MASK) | ((values[1] << offset) & field)
            bits = (values[0] & field) >> offset
            if op == "OpBitFieldSExtract" and count and bits >> (count - 1):
                bits |= MASK & ~((1 << count) - 1)
            return bits
        if op in ("OpUDiv", "OpUMod", "OpSDiv", "OpSRem", "OpSMod"):
            a, b = v(1), v(2)
            if b == 0 or (op != "OpUDiv" and op != "OpUMod" and a == 0x80000000 and b == MASK):
                raise Refused(f"{rid} divides by zero or overflows")
            if op == "OpUDiv":
                return a // b
            if op == "OpUMod":
                return a % b
            sa, sb = signed(a), signed(b)
            quotient = abs(sa) // abs(sb) * (1 if (sa < 0) == (sb < 0) else -1)
            remainder = sa - quotient * sb
            if op == "OpSDiv":
                return quotient & MASK
            if op == "OpSMod" and remainder and (remainder < 0) != (sb < 0):
                remainder += sb
            return remainder & MASK
        binary = {
            "OpIAdd": lambda a, b: (a + b) & MASK, "OpISub": lambda a, b: (a - b) & MASK,
            "OpIMul": lambda a, b: (a * b) & MASK, "OpBitwiseAnd": lambda a, b: a & b,
            "OpBitwiseOr": lambda a, b: a | b, "OpBitwiseXor": lambda a, b: a ^ b,
            "OpIEqual": lambda a, b: a == b, "OpINotEqual": lambda a, b: a != b,
            "OpULessThan": lambda a, b: a < b, "OpULessThanEqual": lambda a, b: a <= b,
            "OpUGreaterThan": lambda a, b: a > b, "OpUGreaterThanEqual": lambda a, b: a >= b,
            "OpSLessThan": lambda a, b: signed(a) < signed(b), "OpSLessThanEqual": lambda a, b: signed(a) <= signed(b),
            "OpSGreaterThan": lambda a, b: signed(a) > signed(b),
            "OpSGreaterThanEqual": lambda a, b: signed(a) >= signed(b),
            "OpLogicalAnd": lambda a, b: a and b, "OpLogicalOr": lambda a, b: a or b,
            "OpLogicalEqual": lambda a, b: a == b, "OpLogicalNotEqual": lambda a, b: a != b,
        }
        if op in binary:
            a, b = v(1), v(2)
            if isinstance(a, tuple):
                return tuple(binary[op](x, y) for x, y in zip(a, b))
            return binary[op](a, b)
        raise Refused(f"{op} is not evaluated")

    def extended(self, name, a):
        table = {
            "UMin": lambda: min(a[0], a[1]), "UMax": lambda: max(a[0], a[1]),
            "SMin": lambda: min(a[0], a[1], key=signed), "SMax": lambda: max(a[0], a[1], key=signed),
            "SAbs": lambda: abs(signed(a[0])) & MASK,
            "FindUMsb": lambda: (a[0].bit_length() - 1) & MASK,
            "FindILsb": lambda: ((a[0] & -a[0]).bit_length() - 1) & MASK,
            "FindSMsb": lambda: ((a[0] if a[0] < 0x80000000 else ~a[0] & MASK).bit_length() - 1) & MASK,
        }
        if name not in table:
            raise Refused(f"the extended instruction {name} is not evaluated")
        return table[name]()


def main():
    directory, path = sys.argv[1], sys.argv[2]
    try:
        module = Module(path)
        memory, storage = {}, []
        bindings = {}
        for line in open(f"{directory}/bindings.txt"):
            s, b, kind, name = line.split()
            data = open(f"{directory}/{name}", "rb").read()
            bindings[(int(s), int(b))] = (kind, [int.from_bytes(data[k:k + 4], "little")
                                                 for k in range(0, len(data) - 3, 4)])
        for var, (ptr, storage_class) in module.variables.items():
            d = module.decorations.get(var, {})
            if storage_class == "Uniform" or storage_class == "StorageBuffer":
                key = (int(d["DescriptorSet"][0]), int(d["Binding"][0]))
                if key not in bindings:
                    raise Refused(f"no buffer for {var}")
                memory[var] = list(bindings[key][1])
                if bindings[key][0] == "storage":
                    storage.append((key, var))
            elif storage_class == "Input":
                if d.get("BuiltIn") != ["LocalInvocationId"]:
                    raise Refused(f"the input {var}")
                memory[var] = [None, None, None]
            elif storage_class in ("Workgroup", "Private"):
                memory[var] = [None] * module.words(module.types[ptr][1][1])
            else:
                raise Refused(f"{storage_class} variables")
        privates = [v for v, (_, c) in module.variables.items() if c == "Private"]
        for x in range(module.local_size[0]):
            for var, (ptr, storage_class) in module.variables.items():
                if storage_class == "Input":
                    memory[var] = [x, 0, 0]
            for var in privates:
                memory[var] = [None] * len(memory[var])
            Invocation(module, memory, x).call(module.entry, [])
        if module.local_size[1:] != (1, 1):
            raise Refused("a workgroup of more than one row")
    except Refused as e:
        print(f"not evaluated: {e}", file=sys.stderr)
        return 2
    order = [tuple(int(x) for x in line.split()[:2]) for line in open(f"{directory}/bindings.txt")]
    for key in order:
        for k, var in storage:
            if k == key:
                print(f"binding {key[1]}:" + "".join(f" {w:x}" for w in memory[var]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
