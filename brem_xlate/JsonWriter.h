#pragma once
// The writer of the result files. Its escaping is part of the file format: everything outside
// printable ASCII, and the eight characters that could be mistaken for markup, is written as an
// escape, so a file is pure ASCII whatever the notes and keys hold.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QeltXlate {

class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();

    // A member's name; the next value written is its value.
    void Name(std::string_view name);

    void String(std::string_view utf8);
    void Null();
    void Number(int64_t value);
    void Bool(bool value);

    // The document so far; LF line ends, two blanks per level, no line end after the root.
    const std::string& Text() const { return text_; }

    // Appends the quoted, escaped form of a UTF-8 string. Bytes that are not valid UTF-8 are
    // written as U+FFFD.
    static void AppendQuoted(std::string& out, std::string_view utf8);

private:
    struct Level {
        bool isObject;
        bool hasItems;
    };

    void BeforeValue();
    void Begin(char bracket, bool isObject);
    void End(char bracket);
    void NewLine(size_t depth);

    std::string text_;
    std::vector<Level> levels_;
    bool afterName_ = false;
};

} // namespace QeltXlate
