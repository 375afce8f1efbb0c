// Writes the sample shaders into the folder given as the only argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "ExampleShaders.h"

// Exits with 2 for a wrong argument count and 1 at the first file that fails, leaving the files
// written before it in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples <folder>\n");
        return 2;
    }
    for (const Examples::ExampleShader& shader : Examples::ExampleShaders()) {
        std::string path = std::string(argv[1]) + "/" + shader.Name + ".bin";
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(shader.Code.data()), static_cast<std::streamsize>(shader.Code.size()));
        // A failed open also leaves the stream in a failed state, so a folder that does not exist
        // ends up here.
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
