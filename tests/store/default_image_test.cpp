/*
 * Checks that the menu data block compiled into an executable can be located in that executable's
 * file, and that this still holds after stripping. The offset computed from the block's address in
 * memory is compared with the place where a plain byte search finds it. The tests work on the
 * running test binary, on stripped copies in temporary directories and on the built program named
 * by an environment variable. Copies are run as separate processes through the shell, and their
 * exit status carries the result.
 */
#include "store/default_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "host/image_offset.h"
#include "support/headless_pc.h"

namespace fkmenu::store {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(fs::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::string ImageBytes() {
    return {DefaultImage().begin(), DefaultImage().end()};
}

// Where the file first holds the default image, and whether it holds it only
// once (debug information may carry the constant a second time).
struct Found {
    size_t at = std::string::npos;
    bool once = false;
};
// A second match is looked for from one byte past the first, so the first is not found again. With
// no match the position stays npos and once is false.
Found FindImage(const std::string& file) {
    const std::string image = ImageBytes();
    const std::boyer_moore_searcher searcher(image.begin(), image.end());
    const auto first = std::search(file.begin(), file.end(), searcher);
    if (first == file.end()) return {};
    const bool again = std::search(first + 1, file.end(), searcher) != file.end();
    return {static_cast<size_t>(first - file.begin()), !again};
}

// A stripped copy of `program` in `dir`.
fs::path StrippedCopy(const fs::path& program, const fs::path& dir) {
    const fs::path copy = dir / "stripped";
    // The name is fixed and copy_file refuses to overwrite, so a directory can take one stripped
    // copy.
    fs::copy_file(program, copy);
    const std::string command = "strip '" + copy.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_LT(fs::file_size(copy), fs::file_size(program)) << "strip removed nothing";
    return copy;
}

TEST(DefaultImage, ComputedOffsetIsWhereTheRunningFileHoldsTheImage) {
    const auto base = host::FileOffsetOfAddress(DefaultImage().data());
    ASSERT_TRUE(base.has_value());
    const std::string file = ReadAll("/proc/self/exe");
    // substr throws when its start lies past the end, so the size is checked first.
    ASSERT_GE(file.size(), *base + ImageBytes().size());
    EXPECT_EQ(file.substr(*base, ImageBytes().size()), ImageBytes());
    EXPECT_EQ(FindImage(file).at, *base);
}

TEST(DefaultImage, AddressesTheFileDoesNotBackHaveNoOffset) {
    const int onTheStack = 0;
    const auto onTheHeap = std::make_unique<int>(0);
    EXPECT_FALSE(host::FileOffsetOfAddress(&onTheStack).has_value());
    EXPECT_FALSE(host::FileOffsetOfAddress(onTheHeap.get()).has_value());
}

TEST(DefaultImage, StrippedCopyFindsItsImageWhereItsFileHoldsIt) {
    testing::TempDir dir;
    const fs::path copy = StrippedCopy(fs::read_symlink("/proc/self/exe"), dir.Path());
    const auto base = host::FileOffsetOfAddress(DefaultImage().data());
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(ReadAll(copy).substr(*base, ImageBytes().size()), ImageBytes());

    // The copy works its offset out for itself, from its own program headers.
    const std::string command =
        "'" + copy.string() +
        "' --gtest_filter=DefaultImage.ComputedOffsetIsWhereTheRunningFileHoldsTheImage"
        " > '" +
        (dir.Path() / "log").string() + "' 2>&1";
    // The filter picks a single test, which keeps the copy from running this one again and
    // starting further copies; the filter text must follow if that test is renamed.
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadAll(dir.Path() / "log");
}

TEST(DefaultImage, BuiltProgramCarriesTheImageOnceAlsoStripped) {
    const char* binary = std::getenv("FKMENU_BINARY");
    if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "the fkmenu binary is not built";
    // The build tree's file may hold a programmed menu (a rebuild keeps it): a
    // copy of it, reset, holds the image of a new build.
    testing::TempDir dir;
    const fs::path reset = dir.Path() / "fkmenu";
    fs::copy_file(binary, reset);
    const std::string command = "'" + reset.string() + "' --reset";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Found found = FindImage(ReadAll(reset));
    ASSERT_NE(found.at, std::string::npos) << binary << " does not carry the menu data block";

    const Found stripped = FindImage(ReadAll(StrippedCopy(reset, dir.Path())));
    EXPECT_EQ(stripped.at, found.at);
    // Checked on the stripped copy alone, since debug information in the unstripped one may repeat
    // the block.
    EXPECT_TRUE(stripped.once);
}

}  // namespace
}  // namespace fkmenu::store
