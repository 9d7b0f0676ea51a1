#include "host/image_offset.h"

#include <link.h>

namespace fkmenu::host {
namespace {

struct Search {
    uintptr_t address = 0;
    std::optional<uint32_t> offset;
};

// The first object that the loader reports is the executable itself.
int VisitExecutable(dl_phdr_info* info, size_t, void* data) {
    auto& search = *static_cast<Search*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + header.p_vaddr;
        // Only the part of the segment that comes from the file, not its zero fill.
        if (search.address < start || search.address - start >= header.p_filesz) continue;
        const uint64_t offset = header.p_offset + (search.address - start);
        if (offset <= UINT32_MAX) search.offset = static_cast<uint32_t>(offset);
        break;
    }
    return 1;  // stop after the executable
}

}  // namespace

// Worked out from the program headers of the running image rather than patched
// into the file after linking: a segment loaded from the file maps file offset
// p_offset to address load bias + p_vaddr, so every build (optimised,
// sanitised, stripped, installed) finds its own data where its own file holds it.
std::optional<uint32_t> FileOffsetOfAddress(const void* address) {
    Search search{reinterpret_cast<uintptr_t>(address), std::nullopt};
    dl_iterate_phdr(VisitExecutable, &search);
    return search.offset;
}

}  // namespace fkmenu::host
