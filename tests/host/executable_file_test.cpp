#include "host/executable_file.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/headless_pc.h"

namespace fkmenu::host {
namespace {

// A record of the tests: 100 bytes, "REC!" at 10, and a last byte 'E'.
constexpr uint64_t kRecordBytes = 100;
constexpr std::string_view kHint = "REC!";
constexpr uint64_t kHintOffset = 10;

bool EndsInE(std::string_view candidate) {
    return candidate.back() == 'E';
}

constexpr RecordShape kShape{kRecordBytes, kHint, kHintOffset, &EndsInE};

std::string Record(char last = 'E') {
    std::string record(kRecordBytes, '.');
    record.replace(kHintOffset, kHint.size(), kHint);
    record.back() = last;
    return record;
}

// An executable of this machine's kind: its header, program headers for `segments`
// (type, offset, file size) and `size` bytes of dots in all.
std::string Executable(const std::vector<ElfW(Phdr)>& segments, size_t size) {
    std::string bytes(size, '.');
    ElfW(Ehdr) header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_type = ET_DYN;
    header.e_phoff = sizeof header;
    header.e_phentsize = sizeof(ElfW(Phdr));
    header.e_phnum = static_cast<ElfW(Half)>(segments.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, segments.data(),
                segments.size() * sizeof segments[0]);
    return bytes;
}

ElfW(Phdr) Segment(ElfW(Word) type, uint64_t offset, uint64_t length) {
    ElfW(Phdr) segment{};
    segment.p_type = type;
    segment.p_offset = offset;
    segment.p_filesz = length;
    return segment;
}

// The search reads the file in windows of 256 KiB that overlap: records are found
// wherever they lie in a loaded part, on a window's edge or across it, once each,
// and only where they lie whole inside a loaded part.
TEST(ExecutableFile, FindsEveryWholeRecordOfTheLoadedPartsOnce) {
    constexpr uint64_t kWindow = 256 << 10;
    constexpr uint64_t kFirst = 4096, kFirstEnd = kFirst + 3 * kWindow + 5000;
    constexpr uint64_t kSecond = kFirstEnd + 8192, kSecondEnd = kSecond + 50000;
    constexpr uint64_t kNote = kSecondEnd + 1000, kSize = kNote + 20000;
    std::string bytes = Executable(
        {Segment(PT_LOAD, kFirst, kFirstEnd - kFirst),
         Segment(PT_LOAD, kSecond, kSecondEnd - kSecond), Segment(PT_NOTE, kNote, kSize - kNote)},
        kSize);
    struct Place {
        uint64_t offset;
        char last;
        bool found;
    };
    std::vector<Place> places = {
        {kFirst, 'E', true},                        // a part's first byte
        {kFirst + 2 * kWindow + 5000, 'X', false},  // the hint, but no match
        {kFirstEnd - kRecordBytes, 'E', true},      // ending with the part
        {kSecond - 40, 'E', false},                 // begun before a part
        {kSecond + 1000, 'E', true},                // a second part
        {kSecondEnd - 30, 'E', false},              // running past its end
        {kNote + 100, 'E', false},                  // not loaded
    };
    // Side by side across the first window's edge and the second's, each a byte
    // further along against them than the one before.
    for (const uint64_t edge : {kFirst + kWindow, kFirst + 2 * kWindow - kRecordBytes}) {
        for (uint64_t at = edge - 30 * (kRecordBytes + 1); at < edge + 3000;
             at += kRecordBytes + 1) {
            places.push_back({at, 'E', true});
        }
    }
    std::sort(places.begin(), places.end(),
              [](const Place& a, const Place& b) { return a.offset < b.offset; });
    std::vector<uint64_t> expected;
    for (const Place& place : places) {
        bytes.replace(place.offset, kRecordBytes, Record(place.last));
        if (place.found) expected.push_back(place.offset);
    }
    testing::TempDir temp;
    const std::string path = (temp.Path() / "donor").string();
    testing::WriteFile(path, bytes);

    ExecutableFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path, uint64_t{1} << 30, why)) << why;
    ASSERT_EQ(file.Ranges().size(), 2u);
    std::vector<uint64_t> found;
    ASSERT_TRUE(file.Find(kShape, found, why)) << why;
    EXPECT_EQ(found, expected);
    std::string record;
    ASSERT_TRUE(file.Read(kSecond + 1000, kRecordBytes, record, why)) << why;
    EXPECT_EQ(record, Record());
    EXPECT_FALSE(file.Read(kSize - 10, kRecordBytes, record, why));
}

// A file that is no executable of this kind, or whose headers point past its end,
// has nothing loaded to look in; a part that runs past the end is looked in as far
// as the file goes.
TEST(ExecutableFile, TakesOnlyWhatTheFileHolds) {
    testing::TempDir temp;
    const std::string path = (temp.Path() / "donor").string();
    std::string clipped = Executable({Segment(PT_LOAD, 1000, 1 << 20)}, 3000);
    clipped.replace(3000 - kRecordBytes, kRecordBytes, Record());
    std::string wrongClass = Executable({Segment(PT_LOAD, 0, 3000)}, 3000);
    wrongClass[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<uint64_t> found;
    };
    const Case cases[] = {
        {"a part past the end", clipped, {3000 - kRecordBytes}},
        {"a part beginning past the end", Executable({Segment(PT_LOAD, 5000, 100)}, 3000), {}},
        {"another word size", wrongClass, {}},
        {"no executable", "REC!" + Record(), {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::WriteFile(path, c.bytes);
        ExecutableFile file;
        std::vector<uint64_t> found;
        std::string why;
        ASSERT_TRUE(file.Open(path, uint64_t{1} << 30, why)) << why;
        ASSERT_TRUE(file.Find(kShape, found, why)) << why;
        EXPECT_EQ(found, c.found);
    }
}

}  // namespace
}  // namespace fkmenu::host
