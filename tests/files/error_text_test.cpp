#include "files/error_text.h"

#include <gtest/gtest.h>

namespace fkmenu {
namespace {

TEST(DescribeFileError, EveryCodeOfTheFileServicesHasItsOwnReason) {
    // Every code the two translation tables can give, 127 aside.
    constexpr uint16_t kCodes[] = {0,  25, 27, 52, 53, 57, 58, 61, 62, 64, 67, 68, 70, 71, 72,
                                   73, 74, 75, 76, 77, 78, 80, 81, 82, 83, 84, 85, 86, 87};
    const std::string_view fallback = files::DescribeFileError(127);
    for (uint16_t code : kCodes) {
        SCOPED_TRACE(code);
        const std::string_view reason = files::DescribeFileError(code);
        EXPECT_NE(reason, fallback);
        EXPECT_LE(reason.size(), 50u) << "too long for a one-line message";
    }
    struct Case {
        uint16_t code;
        std::string_view reason;
    };
    const Case cases[] = {
        {75, "access denied (the file is read-only or not yours)"},
        {61, "the disk is full"},
        {70, "the disk is write-protected"},
        {86, "another program is using the file"},
        {53, "file not found"},
        {76, "path not found"},
        {25, "write fault"},
        {57, "disk error"},
        // A create refused where no file stands: the directory is full, or the
        // user may not write it.
        {67, "no new file can be made in the directory"},
    };
    for (const Case& c : cases) EXPECT_EQ(files::DescribeFileError(c.code), c.reason);
}

// The host's cause says more than the code; with no failure there is nothing to say.
TEST(DescribeFileError, TheHostsCauseNamesWhatTheCodeCannot) {
    using common::FileCause;
    struct Case {
        uint16_t code;
        FileCause cause;
        std::string_view reason;
    };
    const Case cases[] = {
        {75, FileCause::NotRegularFile, "not a regular file"},
        {75, FileCause::DirectoryNotWritable,
         "the directory cannot be written (saves write a copy there)"},
        {75, FileCause::None, "access denied (the file is read-only or not yours)"},
        {0, FileCause::NotRegularFile, "no error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(files::DescribeFileError(c.code, c.cause), c.reason);
        EXPECT_LE(std::string_view("Changes are not kept: ").size() + c.reason.size(), 80u);
    }
}

}  // namespace
}  // namespace fkmenu
