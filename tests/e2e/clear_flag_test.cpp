// The clear flag set from outside: an "X" written into the copy's first block byte
// with plain file I/O makes its next start come up with everything blank.
#include <cstdlib>
#include <fstream>

#include "e2e/menu_test.h"

namespace fkmenu::e2e {
namespace {

using EndToEndClearFlag = MenuTest;

// The block's offset in a file, found by its default titles (once, in a stripped file).
std::optional<size_t> BlockIn(const std::string& bytes) {
    std::string titles;
    for (int page = 1; page <= 4; ++page) titles += Padded(DefaultTitle(page), kTitleBytes);
    const size_t at = bytes.find(titles);
    if (at == std::string::npos || bytes.find(titles, at + 1) != std::string::npos) {
        return std::nullopt;
    }
    return at - kTitlesOffset;
}

void Patch(const std::filesystem::path& path, size_t offset, std::string_view bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(EndToEndClearFlag, AnXFromOutsideClearsTheCopyAtItsNextStart) {
    for (const bool stripped : {false, true}) {
        SCOPED_TRACE(stripped ? "stripped copy" : "copy as built");
        MenuCopy fresh;
        ASSERT_TRUE(fresh.Error().empty()) << fresh.Error();
        if (stripped) {
            const std::string command = "strip '" + fresh.Binary().string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
        // A build with debug information carries the image's bytes a second time, in
        // its debug data; the copy knows which one is loaded.
        std::string why;
        const std::optional<uint32_t> loaded = fresh.MenuDataBase(why);
        const std::optional<size_t> base =
            stripped ? BlockIn(fresh.ReadBinary()) : std::optional<size_t>(loaded);
        ASSERT_TRUE(base.has_value()) << "the default block is not in the copy: " << why;
        EXPECT_EQ(base, std::optional<size_t>(loaded)) << "strip moved the block";
        Patch(fresh.Binary(), *base + KeyRecordOffset(kF1), Padded("echo programmed", kStepBytes));
        Patch(fresh.Binary(), *base, "X");

        TmuxTerminal terminal("fkmenu", fresh.TerminalOptions());
        ASSERT_TRUE(terminal.Started()) << terminal.StartError();
        ASSERT_TRUE(WaitForText(terminal, "TITLE OF THIS MENU"));
        const Screen screen = terminal.Capture();
        EXPECT_FALSE(screen.Contains("Exit to DOS")) << screen.Dump();

        const std::string after = fresh.ReadBinary();
        EXPECT_EQ(after.substr(*base, 30), std::string(30, ' '));
        EXPECT_EQ(after.substr(*base + kTitlesOffset, 4 * kTitleBytes),
                  std::string(4 * kTitleBytes, ' '));
        EXPECT_EQ(after.substr(*base + KeyRecordOffset(kF1), kStepBytes),
                  std::string(kStepBytes, ' '));
    }
}

}  // namespace
}  // namespace fkmenu::e2e
