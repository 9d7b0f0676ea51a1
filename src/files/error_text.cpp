#include "files/error_text.h"

#include <array>

namespace fkmenu::files {

namespace {

struct Reason {
    uint16_t code;
    std::string_view text;
};

// clang-format off
constexpr std::array<Reason, 29> kReasons = {{
    {  0, "no error"},
    { 25, "write fault"},
    { 27, "the printer is out of paper"},
    { 52, "the file is not open"},
    { 53, "file not found"},
    { 57, "disk error"},
    { 58, "the file already exists"},
    { 61, "the disk is full"},
    { 62, "the file is shorter than expected"},
    { 64, "bad file name"},
    { 67, "no new file can be made in the directory"},
    { 68, "the device is not available"},
    { 70, "the disk is write-protected"},
    { 71, "the drive is not ready"},
    { 72, "the disk cannot be read"},
    { 73, "not supported here"},
    { 74, "the file is on another disk"},
    { 75, "access denied (the file is read-only or not yours)"},
    { 76, "path not found"},
    { 77, "no such drive"},
    { 78, "too many files are open"},
    { 80, "bad time"},
    { 81, "bad date"},
    { 82, "the disk is not recognised"},
    { 83, "nothing to read or write"},
    { 84, "the printer is out of paper"},
    { 85, "the file is locked"},
    { 86, "another program is using the file"},
    { 87, "the file is read-only"},
}};
// clang-format on
static_assert(kReasons.size() == 29);

}  // namespace

std::string_view DescribeFileError(uint16_t lastFileError, common::FileCause cause) {
    if (lastFileError != 0) {
        switch (cause) {
            case common::FileCause::NotRegularFile:
                return "not a regular file";
            case common::FileCause::DirectoryNotWritable:
                return "the directory cannot be written (saves write a copy there)";
            case common::FileCause::FileSizeLimit:
                return "the file size limit (ulimit -f) is too small";
            case common::FileCause::None:
                break;
        }
    }
    for (const Reason& reason : kReasons) {
        if (reason.code == lastFileError) return reason.text;
    }
    return "unexpected file error";
}

}  // namespace fkmenu::files
