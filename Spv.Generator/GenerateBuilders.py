#!/usr/bin/env python3
"""Generates Module's instruction builders from BuilderTable.txt.

usage: GenerateBuilders.py TABLE OUTDIR
Writes ModuleBuilders.inc (declarations inside class Module), ModuleBuilders.cpp (definitions),
OpcodeNames.inc (cases of OpcodeName) and BuilderList.inc (every builder with a call on
placeholder arguments, for the tests).
"""
import os
import sys

GROUPS = {"debug", "annot", "type", "struct", "const", "var", "func", "label", "value", "stmt"}
WITH_RESULT_TYPE = {"const", "var", "func", "value"}
ID_FIRST = {"var", "func", "value"}
SECTION = {"debug": "debugInstructions_", "annot": "annotations_", "value": "functionsDefinitions_",
           "stmt": "functionsDefinitions_"}
SIMPLE_KINDS = {
    "id": "Instruction*",
    "ids": "ArgList<Instruction*>",
    "lit": "LiteralArg",
    "lits": "ArgList<LiteralArg>",
    "op": "OperandArg",
    "ops": "ArgList<IOperand*>",
    "str": "std::string_view",
}
ENUMS = {"Decoration", "StorageClass", "ImageOperandsMask", "LoopControlMask", "SelectionControlMask",
         "FunctionControlMask", "Dim", "ImageFormat", "ExecutionModel", "ExecutionMode", "Capability"}


class Operand:
    def __init__(self, text, where):
        name, _, kind = text.partition(":")
        kind, _, default = kind.partition("=")
        if not name or not kind:
            raise SystemExit(f"{where}: operand '{text}' is not name:kind")
        if kind not in SIMPLE_KINDS and kind not in ENUMS and kind not in ("imageops", "imageops?"):
            raise SystemExit(f"{where}: unknown operand kind '{kind}'")
        self.name, self.kind, self.default = name, kind, default

    def params(self):
        suffix = f" = {self.default}" if self.default else ""
        if self.kind.startswith("imageops"):
            return [f"ImageOperandsMask {self.name}", f"ArgList<Instruction*> {self.name}Ids{suffix}"]
        return [f"{SIMPLE_KINDS.get(self.kind, self.kind)} {self.name}{suffix}"]

    def append(self):
        n = self.name
        if self.kind == "id":
            return [f"result->Operands.Add({n});"]
        if self.kind in ("lit", "op"):
            return [f"result->Operands.Add({n}.Get());"]
        if self.kind in ("ids", "ops"):
            return [f"for (IOperand* operand : {n}) result->Operands.Add(operand);"]
        if self.kind == "lits":
            return [f"for (const LiteralArg& operand : {n}) result->Operands.Add(operand.Get());"]
        if self.kind == "str":
            return [f"result->Operands.Add(NewString({n}));"]
        if self.kind == "imageops":
            return [f"result->Operands.Add(LiteralInteger::Create({n}));",
                    f"for (Instruction* operand : {n}Ids) result->Operands.Add(operand);"]
        if self.kind == "imageops?":
            return [f"if ({n} != NoImageOperands) {{",
                    f"    result->Operands.Add(LiteralInteger::Create({n}));",
                    f"    for (Instruction* operand : {n}Ids) result->Operands.Add(operand);",
                    "}"]
        return [f"result->Operands.Add(LiteralInteger::Create({n}));"]

    def placeholders(self):
        """Arguments for a call that only inspects the built instruction."""
        if self.kind in ("id", "op"):
            return ["d.value"]
        if self.kind in ("ids", "ops"):
            return ["{d.value}"]
        if self.kind == "lit":
            return ["d.Literal()"]
        if self.kind == "lits":
            return ["{d.Literal()}"]
        if self.kind == "str":
            return ['"x"']
        if self.kind == "imageops?":
            return ["NoImageOperands", "{}"]
        if self.kind == "imageops":
            return ["ImageOperandsMask::MaskNone", "{}"]
        return [f"{self.kind}{{}}"]


class Builder:
    def __init__(self, name, group, operands):
        self.name, self.group, self.operands = name, group, operands
        self.opcode = "Op" + name

    def params(self):
        params = []
        if self.group in WITH_RESULT_TYPE:
            params.append("Instruction* resultType")
        if self.group == "struct":
            params.append("bool forceIdAllocation")
        for operand in self.operands:
            params += operand.params()
        if self.group == "type":
            params.append("bool forceIdAllocation = false")
        return params

    def declaration(self):
        return f"Instruction* {self.name}({', '.join(self.params())});"

    def definition(self):
        params = [p.split(" = ")[0] for p in self.params()]
        lines = [f"Instruction* Module::{self.name}({', '.join(params)}) {{"]
        body = []
        id_expr = "Instruction::InvalidId"
        if self.group in ID_FIRST:
            body.append("uint32_t id = GetNewId();")
            id_expr = "id"
        result_type = "resultType" if self.group in WITH_RESULT_TYPE else "nullptr"
        body.append(f"Instruction* result = NewInstruction(Op::{self.opcode}, {id_expr}, {result_type});")
        for operand in self.operands:
            body += operand.append()
        if self.group in SECTION:
            body.append(f"{SECTION[self.group]}.push_back(result);")
        elif self.group in ("type", "struct"):
            body.append("AddTypeDeclaration(result, forceIdAllocation);")
        elif self.group == "const":
            body.append("AddConstant(result);")
        body.append("return result;")
        lines += ["    " + line for line in body]
        lines.append("}")
        return "\n".join(lines)

    def call(self):
        args = []
        if self.group in WITH_RESULT_TYPE:
            args.append("d.type")
        if self.group == "struct":
            args.append("false")
        for operand in self.operands:
            args += operand.placeholders()
        return f"m.{self.name}({', '.join(args)})"


class GlslBuilder:
    def __init__(self, name, operands):
        self.name, self.operands = "Glsl" + name, operands
        self.instruction = name

    def params(self):
        return ["Instruction* resultType"] + [f"Instruction* {o}" for o in self.operands]

    def declaration(self):
        return f"Instruction* {self.name}({', '.join(self.params())});"

    def definition(self):
        operands = ", ".join(self.operands)
        return "\n".join([
            f"Instruction* Module::{self.name}({', '.join(self.params())}) {{",
            '    Instruction* set = AddExtInstImport("GLSL.std.450");',
            f"    LiteralInteger* instruction = LiteralInteger::Create(static_cast<int32_t>(GLSLstd450{self.instruction}));",
            f"    return ExtInst(resultType, set, instruction, {{{operands}}});",
            "}"])

    def call(self):
        return f"m.{self.name}({', '.join(['d.type'] + ['d.value'] * len(self.operands))})"


def read_table(path):
    builders, glsl, names = [], [], []
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, 1):
            line = raw.split("#", 1)[0].split()
            if not line:
                continue
            where = f"{path}:{number}"
            if line[0] == "glsl":
                glsl.append(GlslBuilder(line[1], line[2:]))
            elif line[0] == "name":
                names.append("Op" + line[1])
            else:
                if len(line) < 2 or line[1] not in GROUPS:
                    raise SystemExit(f"{where}: expected a builder name and a group")
                builders.append(Builder(line[0], line[1], [Operand(t, where) for t in line[2:]]))
    return builders, glsl, names


def write(path, text):
    # Rewriting an unchanged file would rebuild everything that includes it.
    if os.path.exists(path):
        with open(path, encoding="utf-8") as old:
            if old.read() == text:
                return
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def main():
    table, outdir = sys.argv[1], sys.argv[2]
    builders, glsl, names = read_table(table)
    os.makedirs(outdir, exist_ok=True)
    banner = "// Generated by Spv.Generator/GenerateBuilders.py from BuilderTable.txt; do not edit.\n"

    write(os.path.join(outdir, "ModuleBuilders.inc"),
          banner + "".join(f"{b.declaration()}\n" for b in builders + glsl))

    definitions = "\n\n".join(b.definition() for b in builders + glsl)
    write(os.path.join(outdir, "ModuleBuilders.cpp"),
          banner + '#include "Spv.Generator/Module.h"\n\n#include <spirv/unified1/GLSL.std.450.h>\n\n'
          "namespace Spv::Generator {\n\n" + definitions + "\n\n} // namespace Spv::Generator\n")

    opcodes = []
    for opcode in [b.opcode for b in builders] + ["OpExtInst"] + names:
        if opcode not in opcodes:
            opcodes.append(opcode)
    write(os.path.join(outdir, "OpcodeNames.inc"),
          banner + "".join(f'case Op::{o}:\n    return "{o}";\n' for o in opcodes))

    entries = []
    for b in builders:
        entries.append(f'{{"{b.name}", "{b.group}", "", []([[maybe_unused]] Module& m, [[maybe_unused]] BuilderPlaceholders& d) {{ return {b.call()}; }}}},')
    for b in glsl:
        entries.append(f'{{"{b.name}", "value", "{b.instruction}", []([[maybe_unused]] Module& m, [[maybe_unused]] BuilderPlaceholders& d) {{ return {b.call()}; }}}},')
    write(os.path.join(outdir, "BuilderList.inc"), banner + "\n".join(entries) + "\n")


if __name__ == "__main__":
    main()
