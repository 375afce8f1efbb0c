#!/usr/bin/env python3
"""Generates the opcode names, operand enumerations, opcode table registrations, instruction
word views, their field metadata and, for the tests, a reading of every field through its view
from InstTable.def.

    GenerateInstTable.py INST_TABLE_DEF OUTPUT_DIR

Besides the decoder's tables it writes the emitter declarations, the emitter bindings, the list
of forms that are recognised but not translated, the list of bound emitters (for the benchmark
corpus) and, for each shared emitter that forms name with uses=, the emitters of those forms
(Instructions/Forms/SHARED.inc, included where the shared emitter is defined). The output is a
pure function of the input, and a file is only rewritten when its text changes.
"""
import os
import re
import sys

NAMESPACE = "Ferrow::Graphics::Shader::Decoders"
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class DefError(Exception):
    pass


FIELD_TYPES = ("bool", "int", "sint")


class Field:
    def __init__(self, name, type_name, ranges, line, selectors=None):
        self.name = name
        self.type = type_name  # "bool", "int", "sint" (sign-extended) or an enumeration name
        self.ranges = ranges  # [(lsb, width)], the last range gives the value's top bits
        self.line = line
        self.selectors = selectors or []  # layout only: which forms share the field
        self.shared = False  # a layout field as one form's view carries it
        self.alternatives = []  # fields whose bits this one reads another way

    def bits(self):
        mask = 0
        for lsb, width in self.ranges:
            mask |= ((1 << width) - 1) << lsb
        return mask


class Form:
    def __init__(self, pattern, name, emitter, props, line):
        self.pattern = pattern
        self.name = name
        self.emitter = emitter
        self.props = props
        self.line = line
        self.has_view = False
        self.fields = []
        self.omitted = []  # layout fields this form does not share
        self.untranslated = False  # logs one note and emits nothing
        self.unbuilt = False  # no emitter yet: fails when emitted
        self.uses = None  # the shared emitter this form's emitter instantiates on its view
        self.traits = {}  # declared trait -> value the form sets


class Trait:
    def __init__(self, name, type_name, default, line):
        self.name = name
        self.type = type_name  # "bool" or an enumeration name
        self.default = default  # "false" for a bool, else a member of the enumeration
        self.line = line


def parse_range(text, line):
    m = re.fullmatch(r"(\d+)(?:\.\.(\d+))?", text)
    if not m:
        raise DefError(f"line {line}: bad bit range '{text}'")
    lo = int(m.group(1))
    hi = int(m.group(2)) if m.group(2) is not None else lo
    if lo > hi or hi > 63:
        raise DefError(f"line {line}: bit range '{text}' outside 0..63")
    return (lo, hi - lo + 1)


def parse_layout(words, number):
    """layout FIELD [TYPE] LO..HI [BIT] [on SELECTOR...]"""
    selectors = []
    if "on" in words:
        at = words.index("on")
        selectors = words[at + 1:]
        words = words[:at]
        if not selectors:
            raise DefError(f"line {number}: 'on' without a selector")
    if len(words) < 3:
        raise DefError(f"line {number}: layout FIELD [TYPE] LO..HI [BIT] [on SELECTOR...]")
    type_name = "int"
    rest = words[2:]
    if not re.match(r"\d", rest[0]):
        type_name = rest[0]
        rest = rest[1:]
    if len(rest) not in (1, 2):
        raise DefError(f"line {number}: layout FIELD [TYPE] LO..HI [BIT] [on SELECTOR...]")
    ranges = [parse_range(w, number) for w in rest]
    if type_name == "bool" and sum(w for _, w in ranges) != 1:
        raise DefError(f"line {number}: a bool field is one bit")
    return Field(words[1], type_name, ranges, number, selectors)


def parse(path):
    enums = {}  # name -> (underlying, is_flags, [(member, value)])
    enum_order = []
    forms = []
    layout = []
    traits = {}
    current_enum = None
    current_form = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            text = raw.split("#", 1)[0].rstrip()
            if not text.strip():
                continue
            indented = text[0].isspace()
            words = text.split()
            if not indented:
                current_enum = None
                current_form = None
                kind = words[0]
                if kind == "enum":
                    if len(words) not in (3, 4) or (len(words) == 4 and words[3] != "flags"):
                        raise DefError(f"line {number}: enum NAME UNDERLYING [flags]")
                    name = words[1]
                    if name in enums:
                        raise DefError(f"line {number}: enumeration {name} defined twice")
                    enums[name] = (words[2], len(words) == 4, [])
                    enum_order.append(name)
                    current_enum = name
                elif kind == "form":
                    if len(words) < 5:
                        raise DefError(f"line {number}: form PATTERN NAME EMITTER PROPS [TRAIT...]")
                    pattern = words[1]
                    if len(pattern) not in (14, 64) or set(pattern) - set("01x"):
                        raise DefError(f"line {number}: pattern must be 14 or 64 characters of 0, 1, x")
                    current_form = Form(pattern.ljust(64, "x"), words[2], words[3], words[4].split("|"), number)
                    parse_form_traits(current_form, words[5:], traits, number)
                    forms.append(current_form)
                elif kind == "layout":
                    layout.append(parse_layout(words, number))
                elif kind == "trait":
                    if len(words) not in (3, 4):
                        raise DefError(f"line {number}: trait NAME TYPE [DEFAULT]")
                    if words[1] in traits or not IDENT.match(words[1]) or \
                            words[1] in ("uses", "untranslated", "unbuilt"):
                        raise DefError(f"line {number}: bad or repeated trait {words[1]}")
                    default = words[3] if len(words) == 4 else "false"
                    traits[words[1]] = Trait(words[1], words[2], default, number)
                else:
                    raise DefError(f"line {number}: unknown entry '{kind}'")
                continue
            if current_enum is not None:
                members = enums[current_enum][2]
                for word in words:
                    m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)=(-?\d+)", word)
                    if not m:
                        raise DefError(f"line {number}: bad member '{word}'")
                    members.append((m.group(1), int(m.group(2))))
            elif current_form is not None:
                kind = words[0]
                if kind == "view" and len(words) == 1:
                    current_form.has_view = True
                elif kind == "flag" and len(words) == 3:
                    current_form.has_view = True
                    current_form.fields.append(Field(words[1], "bool", [parse_range(words[2], number)], number))
                elif kind == "field" and len(words[:words.index("or")] if "or" in words else words) in (4, 5):
                    current_form.has_view = True
                    alternatives = words[words.index("or") + 1:] if "or" in words else []
                    if "or" in words:
                        words = words[:words.index("or")]
                        if not alternatives:
                            raise DefError(f"line {number}: 'or' without a field")
                    ranges = [parse_range(w, number) for w in words[3:]]
                    field = Field(words[1], words[2], ranges, number)
                    field.alternatives = alternatives
                    current_form.fields.append(field)
                elif kind == "omit" and len(words) >= 2:
                    current_form.omitted += [(w, number) for w in words[1:]]
                else:
                    raise DefError(f"line {number}: expected view, flag, field or omit")
            else:
                raise DefError(f"line {number}: indented line outside an enum or form")
    return enums, enum_order, forms, layout, traits


def parse_form_traits(form, words, traits, number):
    """untranslated, unbuilt, uses=SHARED, and the declared traits as NAME (a bool) or NAME=MEMBER.
    Traits are declared before the forms that set them."""
    seen = set()
    for word in words:
        key, _, value = word.partition("=")
        if key in seen:
            raise DefError(f"line {number}: unknown or repeated trait '{word}'")
        seen.add(key)
        if word in ("untranslated", "unbuilt"):
            setattr(form, word, True)
        elif key == "uses" and IDENT.match(value):
            form.uses = value
        elif key in traits and (value == "") == (traits[key].type == "bool"):
            form.traits[key] = value or "true"
        else:
            raise DefError(f"line {number}: unknown or repeated trait '{word}'")
    if form.untranslated and form.unbuilt:
        raise DefError(f"line {number}: a form is either untranslated or unbuilt")
    if form.uses and (form.untranslated or form.unbuilt):
        raise DefError(f"line {number}: a form with a shared emitter is translated")


def check(enums, forms, layout, traits):
    for required in ("InstName", "InstProps"):
        if required not in enums:
            raise DefError(f"enumeration {required} is missing")
    names = {m for m, _ in enums["InstName"][2]}
    props = {m for m, _ in enums["InstProps"][2]}
    for name, (_, _, members) in enums.items():
        if not IDENT.match(name):
            raise DefError(f"bad enumeration name {name}")
        seen = set()
        for member, _ in members:
            if member in seen:
                raise DefError(f"{name}.{member} defined twice")
            seen.add(member)
    emitters = {}
    for form in forms:
        if form.name not in names:
            raise DefError(f"line {form.line}: unknown InstName {form.name}")
        for p in form.props:
            if p not in props:
                raise DefError(f"line {form.line}: unknown InstProps {p}")
        if not IDENT.match(form.emitter):
            raise DefError(f"line {form.line}: bad emitter name {form.emitter}")
        first = emitters.setdefault(form.emitter, form)
        if first is not form and (form.fields or form.has_view):
            raise DefError(f"line {form.line}: the view of {form.emitter} belongs to its first form")
        if first.name != form.name:
            raise DefError(f"line {form.line}: emitter {form.emitter} serves two names")
        if (first.untranslated, first.unbuilt, first.uses, first.traits) != \
                (form.untranslated, form.unbuilt, form.uses, form.traits):
            raise DefError(f"line {form.line}: the forms of {form.emitter} differ in their traits")
        if form.uses == form.emitter:
            raise DefError(f"line {form.line}: {form.emitter} cannot use itself")
        seen = set()
        for field in form.fields:
            if field.name in seen:
                raise DefError(f"line {field.line}: field {field.name} defined twice")
            seen.add(field.name)
            check_field(field, enums)
    for trait in traits.values():
        if trait.type == "bool":
            if trait.default not in ("false", "true"):
                raise DefError(f"line {trait.line}: a bool trait defaults to false or true")
        elif trait.type not in enums:
            raise DefError(f"line {trait.line}: unknown trait type {trait.type}")
        elif trait.default not in {m for m, _ in enums[trait.type][2]}:
            raise DefError(f"line {trait.line}: {trait.default} is no member of {trait.type}")
    for form in forms:
        for name, value in form.traits.items():
            trait = traits[name]
            if trait.type != "bool" and value not in {m for m, _ in enums[trait.type][2]}:
                raise DefError(f"line {form.line}: {value} is no member of {trait.type}")
    layout_names = set()
    for field in layout:
        check_field(field, enums)
        if field.name in layout_names:
            raise DefError(f"line {field.line}: layout field {field.name} defined twice")
        layout_names.add(field.name)
        for selector in field.selectors:
            if selector.startswith("="):
                if selector[1:] not in emitters:
                    raise DefError(f"line {field.line}: unknown emitter {selector[1:]}")
            elif selector != "all" and "*" not in selector and selector not in props:
                raise DefError(f"line {field.line}: unknown selector {selector}")
    for form in forms:
        for name, line in form.omitted:
            if name not in layout_names:
                raise DefError(f"line {line}: omit names no layout field: {name}")
            if emitters[form.emitter] is not form:
                raise DefError(f"line {line}: the view of {form.emitter} belongs to its first form")
    pd_mask = dict(enums["InstProps"][2]).get("PdMask", 0)
    prop_values = dict(enums["InstProps"][2])
    problems = []
    for form in form_list(forms):
        form.view_fields = view_fields(form, layout, prop_values, pd_mask)
        problems += overlaps(form)
        if form.uses or form.traits:
            problems += [f"line {form.line}: {form.emitter}.{f.name} has the name of a trait"
                         for f in form.view_fields if f.name in traits]
    if problems:
        raise DefError("\n".join(problems))


def check_field(field, enums):
    if field.type not in FIELD_TYPES and field.type not in enums:
        raise DefError(f"line {field.line}: unknown field type {field.type}")
    if sum(w for _, w in field.ranges) > 32:
        raise DefError(f"line {field.line}: field wider than 32 bits")
    if len(field.ranges) > 2:
        raise DefError(f"line {field.line}: at most two ranges")


def selects(selector, form, prop_values, pd_mask):
    """Whether a layout selector takes in a form: all, =EMITTER, a glob on the emitter name, or a
    prop (the predicate-destination props are values of the PdMask group, compared whole)."""
    if selector == "all":
        return True
    if selector.startswith("="):
        return form.emitter == selector[1:]
    if "*" in selector:
        return re.fullmatch(re.escape(selector).replace(r"\*", ".*"), form.emitter) is not None
    value = prop_values[selector]
    mask = 0
    for p in form.props:
        mask |= prop_values[p]
    if value & pd_mask == value:
        return mask & pd_mask == value
    return mask & value == value


def view_fields(form, layout, prop_values, pd_mask):
    """The form's own fields, then the layout fields it shares, in layout order. A form field of the
    same name takes the place of the layout's."""
    own = {f.name for f in form.fields}
    omitted = {name for name, _ in form.omitted}
    result = list(form.fields)
    for field in layout:
        if field.name in own or field.name in omitted:
            continue
        if any(selects(sel, form, prop_values, pd_mask) for sel in field.selectors):
            shared = Field(field.name, field.type, field.ranges, field.line)
            shared.shared = True
            result.append(shared)
    return result


def overlaps(form):
    problems = []
    opcode_bits = 0
    for i, c in enumerate(form.pattern):
        if c != "x":
            opcode_bits |= 1 << (63 - i)
    for i, field in enumerate(form.view_fields):
        where = f"line {form.line}: {form.emitter}.{field.name}" if field.shared else \
            f"line {field.line}: {form.emitter}.{field.name}"
        if field.bits() & opcode_bits:
            problems.append(f"{where} overlaps the opcode bits")
        names = {f.name for f in form.view_fields}
        for name in field.alternatives:
            if name not in names:
                problems.append(f"{where} is read instead of {name}, which the view lacks")
        for other in form.view_fields[:i]:
            alternative = other.name in field.alternatives or field.name in other.alternatives
            if field.bits() & other.bits() and not alternative:
                problems.append(f"{where} overlaps {other.name}")
    return problems


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


HEADER = "// Generated by Graphics.Shader/Decoders/GenerateInstTable.py from InstTable.def. Do not edit.\n"


def enum_header(name, underlying, is_flags, members):
    macro = "FERROW_" + re.sub(r"(?<!^)(?=[A-Z])", "_", name).upper() + "_MEMBERS"
    lines = [HEADER, "#pragma once", "#include <cstdint>", "", '#include "Common/EnumNames.h"', "",
             f"namespace {NAMESPACE} {{", "", f"#define {macro}(X) \\"]
    for member, value in members:
        lines.append(f"    X({member}, {value}) \\")
    lines.append("")
    lines.append(f"{'FERROW_FLAGS' if is_flags else 'FERROW_ENUM'}({name}, {underlying}, {macro})")
    lines.append(f"#undef {macro}")
    lines += ["", f"}} // namespace {NAMESPACE}", ""]
    return "\n".join(lines)


def form_list(forms):
    """The distinct emitters in registration order; InstForm value = position + 1."""
    result = []
    seen = set()
    for form in forms:
        if form.emitter not in seen:
            seen.add(form.emitter)
            result.append(form)
    return result


def props_expr(props):
    return " | ".join(f"InstProps::{p}" for p in props)


def read_expr(field, enums):
    parts = []
    shift = 0
    for lsb, width in field.ranges:
        mask = (1 << width) - 1
        part = f"((RawOpCode >> {lsb}) & 0x{mask:X}u)"
        parts.append(part if shift == 0 else f"({part} << {shift})")
        shift += width
    raw = " | ".join(parts)
    if field.type == "bool":
        return "bool", f"{raw} != 0"
    if field.type == "int":
        return "int32_t", f"static_cast<int32_t>({raw})"
    if field.type == "sint":
        width = sum(w for _, w in field.ranges)
        return "int32_t", f"static_cast<int32_t>(static_cast<uint32_t>({raw}) << {32 - width}) >> {32 - width}"
    return f"::{NAMESPACE}::{field.type}", f"static_cast<::{NAMESPACE}::{field.type}>({raw})"


def trait_lines(form, traits):
    """A form that sets a trait or names a shared emitter carries every trait, its own value or
    the default, so the shared emitter can test any of them at compile time."""
    if form is None or (form.uses is None and not form.traits):
        return []
    lines = []
    for trait in traits.values():
        value = form.traits.get(trait.name, trait.default)
        if trait.type == "bool":
            lines.append(f"    static constexpr bool {trait.name} = {value};")
        else:
            lines.append(f"    static constexpr ::{NAMESPACE}::{trait.type} {trait.name} = "
                         f"::{NAMESPACE}::{trait.type}::{value};")
    return lines


def view_struct(name, fields, enums, comment=None, form=None, traits=None):
    lines = [f"// {comment}"] if comment else []
    lines += [f"struct {name} {{", "    uint64_t RawOpCode;"]
    lines += trait_lines(form, traits or {})
    lines += [f"    constexpr explicit {name}(uint64_t opCode) : RawOpCode(opCode) {{}}"]
    for field in fields:
        type_name, expr = read_expr(field, enums)
        lines.append(f"    constexpr {type_name} {field.name}() const {{ return {expr}; }}")
    return lines + ["};", ""]


def views_header(forms, layout, enums, enum_order, traits):
    lines = [HEADER, "#pragma once", "#include <cstdint>", ""]
    for name in enum_order:
        if name not in ("InstName", "InstProps"):
            lines.append(f'#include "Graphics.Shader/Decoders/{name}.h"')
    lines += ["", f"namespace {NAMESPACE} {{", "",
              "// Each view is an instruction word read through the named fields of one encoding form: its",
              "// own fields and the fields of the shared layout that the form uses.", ""]
    lines += view_struct("InstLayout", layout, enums,
                         "The layout all forms share, for code that handles every form alike.")
    for form in form_list(forms):
        lines += view_struct("Inst" + form.emitter, form.view_fields, enums, form=form, traits=traits)
    lines += [f"}} // namespace {NAMESPACE}", ""]
    return "\n".join(lines)


def inst_form_header(forms):
    lines = [HEADER, "#pragma once", "#include <cstdint>", "", '#include "Common/EnumNames.h"', "",
             f"namespace {NAMESPACE} {{", "",
             "// The identity of an encoding form and of its emitter; None for a word that no form matches.",
             "#define FERROW_INST_FORM_MEMBERS(X) \\", "    X(None, 0) \\"]
    distinct = form_list(forms)
    for i, form in enumerate(distinct, 1):
        lines.append(f"    X({form.emitter}, {i}) \\")
    lines += ["", "FERROW_ENUM(InstForm, uint16_t, FERROW_INST_FORM_MEMBERS)", "#undef FERROW_INST_FORM_MEMBERS", "",
              f"inline constexpr int InstFormCount = {len(distinct) + 1};", "",
              f"}} // namespace {NAMESPACE}", ""]
    return "\n".join(lines)


def registrations_source(forms):
    lines = [HEADER, '#include "Graphics.Shader/Decoders/InstRegistrations.h"', "",
             f"namespace {NAMESPACE} {{", "",
             f"const std::array<InstRegistration, {len(forms)}> InstRegistrations = {{{{"]
    for form in forms:
        lines.append(f'    {{"{form.pattern}", InstName::{form.name}, InstForm::{form.emitter}, '
                     f"{props_expr(form.props)}}},")
    lines += ["}};", "", f"}} // namespace {NAMESPACE}", ""]
    return "\n".join(lines)


def registrations_header(forms):
    return "\n".join([HEADER, "#pragma once", "#include <array>", "#include <string_view>", "",
                      '#include "Graphics.Shader/Decoders/InstForm.h"',
                      '#include "Graphics.Shader/Decoders/InstName.h"',
                      '#include "Graphics.Shader/Decoders/InstProps.h"', "",
                      f"namespace {NAMESPACE} {{", "",
                      "// One encoding form: its 64-character pattern (bit 63 first), name, emitter and props.",
                      "struct InstRegistration {",
                      "    std::string_view Pattern;",
                      "    InstName Name;",
                      "    InstForm Emitter;",
                      "    InstProps Props;",
                      "};", "",
                      f"extern const std::array<InstRegistration, {len(forms)}> InstRegistrations;", "",
                      f"}} // namespace {NAMESPACE}", ""])


def fields_header():
    return "\n".join([HEADER, "#pragma once", "#include <cstdint>", "#include <span>", "#include <string_view>", "",
                      '#include "Graphics.Shader/Decoders/InstForm.h"', "",
                      f"namespace {NAMESPACE} {{", "",
                      "// One contiguous bit range of a field; the first range holds the value's low bits.",
                      "struct InstFieldRange {",
                      "    uint8_t Lsb;",
                      "    uint8_t Width;",
                      "};", "",
                      "// A named field of a view, or of the layout all forms share (Form None, read through InstLayout).",
                      "struct InstFieldInfo {",
                      "    InstForm Form;",
                      "    std::string_view Name;",
                      "    std::string_view Type;  // bool, int, sint or the enumeration's name",
                      "    bool Shared;  // taken from the shared layout",
                      "    uint8_t RangeCount;",
                      "    InstFieldRange Ranges[2];",
                      "",
                      "    // The value the view's accessor returns, widened: sint fields and 32-bit ones are signed.",
                      "    constexpr int64_t Read(uint64_t opCode) const {",
                      "        uint64_t value = 0;",
                      "        int width = 0;",
                      "        for (int i = 0; i < RangeCount; i++) {",
                      "            value |= ((opCode >> Ranges[i].Lsb) & ((uint64_t{1} << Ranges[i].Width) - 1)) << width;",
                      "            width += Ranges[i].Width;",
                      "        }",
                      "        bool isSigned = Type == \"sint\" || (width == 32 && Type != \"bool\");",
                      "        if (isSigned && (value >> (width - 1)) != 0) return static_cast<int64_t>(value) - (int64_t{1} << width);",
                      "        return static_cast<int64_t>(value);",
                      "    }",
                      "};", "",
                      "std::span<const InstFieldInfo> InstViewFields();",
                      "std::span<const InstFieldInfo> InstLayoutFields();",
                      "// The forms that have a view type: all of them, in InstForm order.",
                      "std::span<const InstForm> InstViewForms();", "",
                      f"}} // namespace {NAMESPACE}", ""])


def field_info(form_name, field):
    ranges = ", ".join(f"{{{lsb}, {width}}}" for lsb, width in field.ranges)
    if len(field.ranges) == 1:
        ranges += ", {0, 0}"
    shared = "true" if field.shared else "false"
    return f'    {{InstForm::{form_name}, "{field.name}", "{field.type}", {shared}, {len(field.ranges)}, {{{ranges}}}}},'


# Constant data only: a dynamic initialiser of thousands of entries takes GCC many minutes.
def fields_source(forms, layout):
    lines = [HEADER, '#include "Graphics.Shader/Decoders/InstFieldInfo.h"', "",
             f"namespace {NAMESPACE} {{", "", "namespace {", "", "constexpr InstFieldInfo ViewFields[] = {"]
    for form in form_list(forms):
        for field in form.view_fields:
            lines.append(field_info(form.emitter, field))
    lines += ["};", "", "constexpr InstFieldInfo LayoutFields[] = {"]
    for field in layout:
        lines.append(field_info("None", field))
    lines += ["};", "", "constexpr InstForm ViewForms[] = {"]
    for form in form_list(forms):
        lines.append(f"    InstForm::{form.emitter},")
    lines += ["};", "", "} // namespace", "",
              "std::span<const InstFieldInfo> InstViewFields() { return ViewFields; }",
              "std::span<const InstFieldInfo> InstLayoutFields() { return LayoutFields; }",
              "std::span<const InstForm> InstViewForms() { return ViewForms; }", "",
              f"}} // namespace {NAMESPACE}", ""]
    return "\n".join(lines)


def view_reads_header(forms, layout):
    most = max([len(layout)] + [len(form.view_fields) for form in form_list(forms)])
    return "\n".join([HEADER, "#pragma once", "#include <array>", "#include <cstddef>", "#include <cstdint>", "",
                      '#include "Graphics.Shader/Decoders/InstForm.h"', "",
                      f"namespace {NAMESPACE} {{", "",
                      f"using InstViewValues = std::array<int64_t, {most}>;", "",
                      "// Reads every field of the form's view through its accessor, in the order of InstViewFields (of",
                      "// InstLayout and InstLayoutFields for None); returns how many. For tests: the product reads",
                      "// fields through the views.",
                      "size_t ReadThroughView(InstForm form, uint64_t opCode, InstViewValues& values);", "",
                      f"}} // namespace {NAMESPACE}", ""])


# One function per view rather than per field: GCC compiles a few hundred of them in seconds.
def view_reads_source(forms, layout):
    lines = [HEADER, '#include "Graphics.Shader/Decoders/InstViewReads.h"', "",
             '#include "Graphics.Shader/Decoders/InstViews.h"', "",
             f"namespace {NAMESPACE} {{", "", "namespace {", ""]
    views = [("InstLayout", layout)] + [("Inst" + form.emitter, form.view_fields) for form in form_list(forms)]
    for view, fields in views:
        lines += [f"size_t Read{view}(uint64_t opCode, int64_t* values) {{",
                  f"    const {view} view(opCode);"]
        for i, field in enumerate(fields):
            lines.append(f"    values[{i}] = static_cast<int64_t>(view.{field.name}());")
        lines += [f"    return {len(fields)};", "}", ""]
    lines += ["// Indexed by InstForm.", "constexpr size_t (*Readers[])(uint64_t, int64_t*) = {"]
    for view, _ in views:
        lines.append(f"    Read{view},")
    lines += ["};", "", "} // namespace", "",
              "size_t ReadThroughView(InstForm form, uint64_t opCode, InstViewValues& values) {",
              "    return Readers[static_cast<size_t>(form)](opCode, values.data());", "}", "",
              f"}} // namespace {NAMESPACE}", ""]
    return "\n".join(lines)


def inst_emit_header(forms):
    lines = [HEADER, "#pragma once", "", "namespace Ferrow::Graphics::Shader::Translation {",
             "class EmitterContext;", "}", "",
             "// One emitter per encoding form; each turns the current instruction into IR.",
             "namespace Ferrow::Graphics::Shader::Instructions::InstEmit {", ""]
    for form in form_list(forms):
        lines.append(f"void {form.emitter}(Translation::EmitterContext& context);")
    lines += ["", "} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit", ""]
    return "\n".join(lines)


def bindings_source(forms):
    lines = [HEADER, '#include "Graphics.Shader/Instructions/InstEmitterTable.h"', "",
             '#include "Graphics.Shader/Instructions/InstEmit.h"', "",
             "namespace Ferrow::Graphics::Shader::Instructions {", "",
             "// Indexed by InstForm; null where the emitter is not built yet.",
             "const InstEmitter InstEmitterTable::Emitters[Decoders::InstFormCount] = {", "    nullptr,"]
    for form in form_list(forms):
        lines.append("    nullptr," if form.unbuilt else f"    &InstEmit::{form.emitter},")
    lines += ["};", "", "} // namespace Ferrow::Graphics::Shader::Instructions", ""]
    return "\n".join(lines)


def untranslated_header(forms):
    names = [form.emitter for form in form_list(forms) if form.untranslated]
    lines = [HEADER, "#pragma once", "",
             "// The forms that are recognised but not translated, for an X macro.",
             "#define FERROW_UNTRANSLATED_FORMS(X) \\"]
    lines += [f"    X({name}) \\" for name in names]
    lines += ["", ""]
    return "\n".join(lines)


def shared_emitters(forms):
    """Shared emitter -> the forms that use it, in registration order."""
    result = {}
    for form in form_list(forms):
        if form.uses:
            result.setdefault(form.uses, []).append(form)
    return result


def forms_source(shared, users):
    lines = [HEADER.rstrip("\n"),
             f"// The emitters of the forms that use {shared}: each reads its own view. Included inside",
             "// namespace InstEmit after the template's definition.", ""]
    for form in users:
        lines.append(f"void {form.emitter}(Translation::EmitterContext& context) "
                     f"{{ {shared}<Decoders::Inst{form.emitter}>(context); }}")
    return "\n".join(lines) + "\n"


def bound_list(forms):
    lines = ["# Generated by Graphics.Shader/Decoders/GenerateInstTable.py from InstTable.def. Do not edit.",
             "# The emitter forms that have an implementation, one per line."]
    lines += [form.emitter for form in form_list(forms) if not form.unbuilt]
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    def_path, out_dir = argv[1:]
    try:
        enums, enum_order, forms, layout, traits = parse(def_path)
        check(enums, forms, layout, traits)
    except DefError as error:
        print(f"{def_path}: {error}", file=sys.stderr)
        return 1
    decoders = os.path.join(out_dir, "Graphics.Shader", "Decoders")
    instructions = os.path.join(out_dir, "Graphics.Shader", "Instructions")
    os.makedirs(decoders, exist_ok=True)
    os.makedirs(instructions, exist_ok=True)
    for name in enum_order:
        underlying, is_flags, members = enums[name]
        write_if_changed(os.path.join(decoders, f"{name}.h"), enum_header(name, underlying, is_flags, members))
    write_if_changed(os.path.join(decoders, "InstForm.h"), inst_form_header(forms))
    write_if_changed(os.path.join(decoders, "InstViews.h"), views_header(forms, layout, enums, enum_order, traits))
    write_if_changed(os.path.join(decoders, "InstRegistrations.h"), registrations_header(forms))
    write_if_changed(os.path.join(decoders, "InstRegistrations.cpp"), registrations_source(forms))
    write_if_changed(os.path.join(decoders, "InstFieldInfo.h"), fields_header())
    write_if_changed(os.path.join(decoders, "InstFieldInfo.cpp"), fields_source(forms, layout))
    write_if_changed(os.path.join(decoders, "InstViewReads.h"), view_reads_header(forms, layout))
    write_if_changed(os.path.join(decoders, "InstViewReads.cpp"), view_reads_source(forms, layout))
    write_if_changed(os.path.join(instructions, "InstEmit.h"), inst_emit_header(forms))
    write_if_changed(os.path.join(instructions, "InstEmitterBindings.cpp"), bindings_source(forms))
    write_if_changed(os.path.join(instructions, "InstUntranslated.h"), untranslated_header(forms))
    write_if_changed(os.path.join(instructions, "BoundEmitters.txt"), bound_list(forms))
    os.makedirs(os.path.join(instructions, "Forms"), exist_ok=True)
    for shared, users in shared_emitters(forms).items():
        write_if_changed(os.path.join(instructions, "Forms", shared + ".inc"), forms_source(shared, users))
    # The stamp is always rewritten: it tells the build this run is done, while the outputs
    # above keep their times when their text did not change.
    with open(os.path.join(decoders, "InstTable.stamp"), "w", encoding="utf-8") as f:
        f.write("generated\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
