#include "host/executable_file.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fkmenu::host {
namespace {

// A window of the file read at a time: a few hundred kilobytes keep a search's
// memory small while its reads stay few.
constexpr uint64_t kWindowBytes = uint64_t{256} << 10;
// Program headers read at a time.
constexpr uint64_t kHeadersAtOnce = 1024;

std::string Reason(int error) {
    return std::strerror(error);
}

}  // namespace

int OpenRegularFile(const std::string& path, uint64_t mostBytes, uint64_t& size, std::string& why) {
    const std::string notRegular = "it is not a regular file";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = Reason(errno);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        why = Reason(EISDIR);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = notRegular;
        return -1;
    }
    // Without blocking, and looked at again once open, in case another file has taken
    // the name meanwhile: a pipe opened so has no need of a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = Reason(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        why = Reason(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? Reason(EISDIR) : notRegular;
    } else if (static_cast<uint64_t>(st.st_size) > mostBytes) {
        why = "it holds more than " + std::to_string(mostBytes >> 20) + " MiB";
    } else {
        size = static_cast<uint64_t>(st.st_size);
        return fd;
    }
    ::close(fd);
    return -1;
}

ExecutableFile::~ExecutableFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ExecutableFile::Open(const std::string& path, uint64_t mostBytes, std::string& why) {
    if (fd_ >= 0) ::close(fd_);
    ranges_.clear();
    fd_ = OpenRegularFile(path, mostBytes, size_, why);
    return fd_ >= 0 && ReadRanges(why);
}

bool ExecutableFile::Read(uint64_t offset, size_t length, std::string& bytes,
                          std::string& why) const {
    bytes.resize(length);
    size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? Reason(errno) : "the file ends before the record does";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// An executable of this machine's word size and byte order: its PT_LOAD
// headers say which file bytes the loader maps, the same headers the running
// program reads of itself to find its own data in its file.
bool ExecutableFile::ReadRanges(std::string& why) {
    std::string bytes;
    ElfW(Ehdr) header{};
    if (size_ < sizeof header) return true;
    if (!Read(0, sizeof header, bytes, why)) return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    constexpr unsigned char kOrder =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kClass ||
        header.e_ident[EI_DATA] != kOrder ||
        (header.e_type != ET_EXEC && header.e_type != ET_DYN) ||
        header.e_phentsize != sizeof(ElfW(Phdr))) {
        return true;
    }
    // Only the headers that the file holds whole.
    const uint64_t fit = header.e_phoff > size_ ? 0 : (size_ - header.e_phoff) / sizeof(ElfW(Phdr));
    const uint64_t count = std::min<uint64_t>(header.e_phnum, fit);
    for (uint64_t first = 0; first < count; first += kHeadersAtOnce) {
        const uint64_t these = std::min(kHeadersAtOnce, count - first);
        if (!Read(header.e_phoff + first * sizeof(ElfW(Phdr)),
                  static_cast<size_t>(these * sizeof(ElfW(Phdr))), bytes, why)) {
            return false;
        }
        for (uint64_t i = 0; i < these; ++i) {
            ElfW(Phdr) segment{};
            std::memcpy(&segment, bytes.data() + i * sizeof segment, sizeof segment);
            if (segment.p_type != PT_LOAD || segment.p_offset >= size_) continue;
            ranges_.push_back(
                {segment.p_offset, std::min<uint64_t>(segment.p_filesz, size_ - segment.p_offset)});
        }
    }
    return true;
}

// Each range is read a window at a time; consecutive windows overlap by all but one
// byte of a record, so that every record that lies whole in the range lies whole
// in one window, and is seen there once.
bool ExecutableFile::Find(const RecordShape& shape, std::vector<uint64_t>& found,
                          std::string& why) {
    found.clear();
    const uint64_t window = std::max(kWindowBytes, 2 * shape.length);
    std::string bytes;
    for (const LoadedRange& range : ranges_) {
        if (range.length < shape.length || shape.length == 0) continue;
        const uint64_t end = range.offset + range.length;
        const uint64_t lastStart = end - shape.length;
        for (uint64_t from = range.offset; from <= lastStart;) {
            const uint64_t to = std::min(end, from + window);
            if (!Read(from, static_cast<size_t>(to - from), bytes, why)) return false;
            const std::string_view seen = bytes;
            // The records that start in this window and end in it.
            const uint64_t lastHere = std::min(lastStart, to - shape.length);
            for (size_t at = seen.find(shape.hint, shape.hintOffset);
                 at != std::string_view::npos && from + at - shape.hintOffset <= lastHere;
                 at = seen.find(shape.hint, at + 1)) {
                const size_t start = at - shape.hintOffset;
                if (shape.matches(seen.substr(start, shape.length))) found.push_back(from + start);
            }
            from = lastHere + 1;
        }
    }
    return true;
}

}  // namespace fkmenu::host
