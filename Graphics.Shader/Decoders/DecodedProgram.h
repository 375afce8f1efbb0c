#pragma once
#include <cstdint>
#include <vector>

#include "Common/OrderedMap.h"
#include "Graphics.Shader/Decoders/DecodedFunction.h"
#include "Graphics.Shader/Translation/AttributeUsage.h"
#include "Graphics.Shader/Translation/FeatureFlags.h"
#include "Graphics.Shader/Translation/IoUsage.h"

namespace Ferrow::Graphics::Shader::Decoders {

// The decoder's result: the functions in the order they were found (the entry first) and what
// the code was found to use.
struct DecodedProgram {
    using FunctionMap = Common::OrderedMap<uint64_t, DecodedFunction*>;

    DecodedProgram(DecodedFunction* mainFunction, FunctionMap functions, Translation::AttributeUsage attributeUsage,
                   Translation::FeatureFlags usedFeatures, int32_t cb1DataSize, uint8_t clipDistancesWritten)
        : MainFunction(mainFunction),
          Functions(std::move(functions)),
          AttributeUsage(std::move(attributeUsage)),
          UsedFeatures(usedFeatures),
          Cb1DataSize(cb1DataSize),
          ClipDistancesWritten(clipDistancesWritten) {}

    DecodedFunction* MainFunction;
    FunctionMap Functions;
    // The functions the translator emits, each at the index of its Id.
    std::vector<DecodedFunction*> FunctionsWithId;
    Translation::AttributeUsage AttributeUsage;
    Translation::FeatureFlags UsedFeatures;
    int32_t Cb1DataSize;
    uint8_t ClipDistancesWritten;

    DecodedFunction* GetFunctionByAddress(uint64_t address) const;
    Translation::IoUsage GetIoUsage() const;

    // Walks the functions in the order they were found.
    class Iterator {
    public:
        explicit Iterator(FunctionMap::const_iterator it) : it_(it) {}
        DecodedFunction* operator*() const { return it_->second; }
        Iterator& operator++() {
            ++it_;
            return *this;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

    private:
        FunctionMap::const_iterator it_;
    };

    Iterator begin() const { return Iterator(Functions.begin()); }
    Iterator end() const { return Iterator(Functions.end()); }
};

} // namespace Ferrow::Graphics::Shader::Decoders
