// Build-time tool: rasterises the program's font atlas at the baked zoom with
// FreeType, as the program would at start, and writes it (fonts::bake_atlas)
// to the file named by its argument, which the build compiles into the
// program. Written to a temporary file first and renamed, so an interrupted
// run leaves no half file behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <imgui.h>

#include "components/fonts.h"

// The tool itself has no baked atlas yet.
std::span<const unsigned char> fonts::baked_atlas() { return {}; }

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    fonts::build_with_freetype(io, fonts::kBakedZoom);
    const std::vector<unsigned char> bytes = fonts::bake_atlas(*io.Fonts, fonts::kBakedZoom);
    ImGui::DestroyContext();

    const std::filesystem::path out = argv[1];
    const std::filesystem::path tmp = out.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f.good()) {
            std::fprintf(stderr, "cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, out, ec);
    if (ec) {
        std::fprintf(stderr, "cannot rename %s to %s: %s\n", tmp.c_str(), out.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
