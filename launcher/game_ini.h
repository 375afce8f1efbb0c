#pragma once
// A line-preserving editor of the port's settings file brem.ini: comments, blank lines, key
// spelling, indentation, unknown keys, line ends and byte order mark all survive a save; a change
// rewrites one line or inserts one.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct GameIni {
    std::filesystem::path path;
    std::vector<std::string> lines; // without their line ends
    bool crlf = false;              // the text held at least one CR LF
    bool bom = false;               // the text began with EF BB BF
    bool readable = true;           // false: the file exists but could not be read; save refuses,
                                    // so a file of only the changed keys never replaces it

    void load(const std::filesystem::path& file);
    // Upper case, without a leading "BREM_"; empty for comments, headers and lines without '='.
    static std::string key_of(std::string_view line);
    // The name of a section header line, else empty.
    static std::string section_of_line(std::string_view line);
    // The last line holding the key, or -1.
    int find(std::string_view key) const;
    std::string get(std::string_view key) const;
    void set(std::string_view key, std::string_view value, std::string_view section);
    bool save() const;
};
