#pragma once
// The texture and surface forms, and words of each over the values of its own fields, for the
// sweeps that check every form the emitters accept.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "Graphics.Shader/Decoders/InstFieldInfo.h"
#include "Graphics.Shader/Decoders/InstForm.h"

namespace Ferrow::Tests {

class TextureFormSweep {
public:
    using FieldValues = std::function<std::vector<uint64_t>(const Graphics::Shader::Decoders::InstFieldInfo&)>;

    static std::span<const Graphics::Shader::Decoders::InstForm> Forms();

    // The fields of the form's own view that a sweep varies: all but the shared layout's and the
    // handle, in table order.
    static std::vector<const Graphics::Shader::Decoders::InstFieldInfo*> SweptFields(
        Graphics::Shader::Decoders::InstForm form);

    // `base` with the form's view fields named Ra, Rb, Rc, Rd and Handle set to the values given.
    static uint64_t WithRegisters(Graphics::Shader::Decoders::InstForm form, uint64_t base, uint64_t ra, uint64_t rb,
                                  uint64_t rc, uint64_t rd, uint64_t handle);

    // Every combination of the values `values` gives each swept field, over `base`.
    static std::vector<uint64_t> Words(Graphics::Shader::Decoders::InstForm form, uint64_t base,
                                       const FieldValues& values);

    // Every value of the field's width.
    static std::vector<uint64_t> AllValues(const Graphics::Shader::Decoders::InstFieldInfo& field);

    // `word` with the field's first range set to value.
    static uint64_t Set(uint64_t word, const Graphics::Shader::Decoders::InstFieldInfo& field, uint64_t value);
};

} // namespace Ferrow::Tests
