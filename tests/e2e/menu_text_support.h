// What the end-to-end tests of the menu as text share: the block in a file, the
// security records of given codes, a save of another process seen through /proc,
// and the copy's fkmenu run with arguments.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "e2e/menu_test.h"
#include "e2e/process.h"
#include "store/block_layout.h"
#include "store/security_records.h"
#include "support/file_bytes.h"
#include "support/full_menu.h"

namespace fkmenu::e2e::menu_text {
namespace fs = std::filesystem;
namespace layout = store::layout;

using EndToEndMenuText = MenuTest;

inline constexpr int kTitleFieldColumn = 28;
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

inline std::string Bytes(const layout::Image& image) {
    return {image.begin(), image.end()};
}

inline std::string BlockOf(const fs::path& file, size_t base) {
    return testing::ReadFile(file).substr(base, layout::kBlockBytes);
}

inline void PutBlock(const fs::path& file, size_t base, const std::string& block) {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(base));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// The block's offset in `file`, found by its titles field, which must be there once.
inline std::optional<size_t> BlockByTitles(const fs::path& file, const std::string& titles) {
    const std::string bytes = testing::ReadFile(file);
    const size_t at = bytes.find(titles);
    if (at == std::string::npos || bytes.find(titles, at + 1) != std::string::npos) {
        return std::nullopt;
    }
    return at - layout::kTitles.offset;
}

// The ten security records of a block, holding the three codes (up to 10 characters).
inline std::string SecurityRecords(const std::array<std::string, 3>& codes) {
    std::string records;
    for (int j = 0; j < store::security::kRecords; ++j) {
        auto record = store::security::InitialRecord(j);
        std::array<uint8_t, 3> characters{};
        for (size_t k = 0; k < 3; ++k) {
            const std::string& code = codes[k];
            characters[k] = static_cast<size_t>(j) < code.size()
                                ? static_cast<uint8_t>(code[static_cast<size_t>(j)])
                                : uint8_t{' '};
        }
        store::security::PutCodeCharacters(record, j, characters);
        if (j > 0) records += std::string(4, '\0');  // the gaps are not compared here
        records.append(record.begin(), record.end());
    }
    return records;
}

// The flags of a process's open file `fd`, as /proc tells them; nullopt when it
// cannot be read.
inline std::optional<unsigned long> OpenFlags(pid_t pid, int fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    std::string key;
    std::string value;
    while (info >> key >> value) {
        if (key == "flags:") return std::stoul(value, nullptr, 8);
    }
    return std::nullopt;
}

// Whether a process other than this one holds `file` open through the program's
// file services, as a save does while it waits for the lock: unlike the reads of
// the block before a save, those opens carry O_NONBLOCK (a FIFO put under the
// name cannot hang them).
inline bool OpenedToSaveElsewhere(const fs::path& file) {
    std::error_code ec;
    const fs::directory_iterator end;
    for (fs::directory_iterator process("/proc", ec); !ec && process != end;
         process.increment(ec)) {
        const std::string name = process->path().filename();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t pid = std::stoi(name);
        if (pid == getpid()) continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end;
             fd.increment(fdError)) {
            std::error_code linkError;
            if (fs::read_symlink(fd->path(), linkError) != file || linkError) continue;
            const auto flags = OpenFlags(pid, std::stoi(fd->path().filename()));
            if (flags && (*flags & O_NONBLOCK) != 0) return true;
        }
    }
    return false;
}

// The copy's fkmenu with `arguments`, in the copy's environment.
inline ProcessResult Fkmenu(const MenuCopy& copy, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), copy.Binary().string());
    return RunProcess(arguments, copy.Environment());
}

}  // namespace fkmenu::e2e::menu_text
