// A headless PC whose drive C: holds a program file that carries the menu data
// block at a known offset, with bytes of its own before and after the block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "common/shared_state.h"
#include "files/file_services.h"
#include "store/default_image.h"
#include "support/headless_pc.h"

namespace fkmenu::testing {

struct ProgramFilePc {
    static constexpr uint32_t kBase = 98910;
    static constexpr size_t kTailBytes = 300;
    static constexpr size_t kBlockBytes = store::layout::kBlockBytes;

    HeadlessPc pc;
    common::SharedState shared;
    files::FileServices files{*pc.machine, shared.LastFileError};
    std::filesystem::path path = pc.dir.Path() / "FKMENU.EXE";

    ProgramFilePc() {
        shared.ProgramFile = path.string();
        shared.MenuDataBase = kBase;
        const auto& image = store::DefaultImage();
        std::string bytes(kBase + kBlockBytes + kTailBytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
        bytes.replace(kBase, kBlockBytes, std::string(image.begin(), image.end()));
        WriteFile(bytes);
    }

    std::string ReadFile() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteFile(const std::string& bytes) const {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string Block() const { return ReadFile().substr(kBase, kBlockBytes); }
    void SetBlock(std::string_view block) const {
        std::string bytes = ReadFile();
        bytes.replace(kBase, kBlockBytes, block);
        WriteFile(bytes);
    }
    // Overwrites bytes at an offset of the block.
    void Put(uint32_t offset, std::string_view bytes) const {
        std::string all = ReadFile();
        all.replace(kBase + offset, bytes.size(), bytes);
        WriteFile(all);
    }
};

// The text padded with blanks to `width`.
inline std::string Padded(std::string_view text, size_t width) {
    std::string padded(text);
    padded.resize(width, ' ');
    return padded;
}

}  // namespace fkmenu::testing
