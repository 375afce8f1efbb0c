/*
 * Turns the descriptors of a translated program into one JSON object, built in a single pass over
 * one JsonWriter. Format opens the object and hands that same writer to the helpers, each of which
 * adds one complete value after a name Format has just written. The key, stage, notes and queried
 * slots come from the struct's own fields, while buffers, textures, images and the fragment values
 * come from the ShaderProgramInfo passed in.
 */
#include "brem_xlate/ResultFile.h"

#include "Common/EnumNames.h"
#include "brem_xlate/JsonWriter.h"

namespace QeltXlate {

using namespace Ferrow::Common;
using namespace Ferrow::Graphics::Shader;

namespace {

// An absent value becomes JSON null, so the member is still present and differs from an empty
// string.
void OptionalString(JsonWriter& writer, const std::optional<std::string>& value) {
    if (value) {
        writer.String(*value);
    } else {
        writer.Null();
    }
}

// Constant and storage buffers share the descriptor type; `storage` adds the three members written
// only for storage buffers. An empty span gives an empty array.
void Buffers(JsonWriter& writer, std::span<const BufferDescriptor> buffers, bool storage) {
    writer.BeginArray();
    for (const BufferDescriptor& buffer : buffers) {
        writer.BeginObject();
        writer.Name("binding");
        writer.Number(buffer.Binding);
        writer.Name("slot");
        writer.Number(buffer.Slot);
        if (storage) {
            writer.Name("cb_slot");
            writer.Number(buffer.CbSlot);
            writer.Name("cb_offset");
            writer.Number(buffer.CbOffset);
            writer.Name("flags");
            writer.Number(buffer.Flags);
        }
        writer.EndObject();
    }
    writer.EndArray();
}

// Serves images as well as textures, so both arrays have the same members. The type and flags go
// out as their underlying numbers, the format as its name.
void Textures(JsonWriter& writer, std::span<const TextureDescriptor> textures) {
    writer.BeginArray();
    for (const TextureDescriptor& texture : textures) {
        writer.BeginObject();
        writer.Name("binding");
        writer.Number(texture.Binding);
        writer.Name("type");
        writer.Number(ToUnderlying(texture.Type));
        writer.Name("format");
        writer.String(ToString(texture.Format));
        writer.Name("cbuf_slot");
        writer.Number(texture.CbufSlot);
        writer.Name("handle");
        writer.Number(texture.Handle);
        writer.Name("array");
        writer.Number(texture.ArrayLength);
        writer.Name("separate");
        writer.Bool(texture.Separate);
        writer.Name("flags");
        writer.Number(ToUnderlying(texture.Flags));
        writer.EndObject();
    }
    writer.EndArray();
}

// The set iterates in ascending order without duplicates, so slots noted as 3, 0, 3 come out as 0,
// 3 whatever order they were asked in.
void Slots(JsonWriter& writer, const std::set<int32_t>& slots) {
    writer.BeginArray();
    for (int32_t slot : slots) {
        writer.Number(slot);
    }
    writer.EndArray();
}

} // namespace

std::string ResultFile::Format(const ShaderProgramInfo& info) const {
    JsonWriter writer;
    writer.BeginObject();
    writer.Name("key");
    OptionalString(writer, Key);
    writer.Name("stage");
    OptionalString(writer, Stage);
    writer.Name("notes");
    writer.BeginArray();
    for (const std::string& note : Notes) {
        writer.String(note);
    }
    writer.EndArray();
    writer.Name("cbufs");
    Buffers(writer, info.ConstantBuffers(), false);
    writer.Name("sbufs");
    Buffers(writer, info.StorageBuffers(), true);
    writer.Name("textures");
    Textures(writer, info.Textures());
    writer.Name("images");
    Textures(writer, info.Images());
    writer.Name("uses_frag_coord");
    writer.Bool(info.UsesFragCoord());
    writer.Name("frag_out_map");
    writer.Number(info.FragOutputMap());
    writer.Name("tex_queried");
    Slots(writer, TexQueried);
    writer.Name("img_queried");
    Slots(writer, ImgQueried);
    writer.EndObject();
    return writer.Text();
}

} // namespace QeltXlate
