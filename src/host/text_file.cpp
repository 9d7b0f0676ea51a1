/*
 * Reads a whole file into a string with plain system calls, and cuts text into pieces, lines or
 * words. The cutters return views into the caller's text and copy none of it, so that text must
 * outlive them. LinesOf builds on SplitOn, while WordsOf scans by itself and gives no empty
 * pieces.
 */
#include "host/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fkmenu::host {
namespace {

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<std::string> ReadTextFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure: the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        // After a final separator the rest is empty, and one more round adds it as the last piece.
        text.remove_prefix(at + 1);
    }
}

std::vector<std::string_view> LinesOf(std::string_view text) {
    if (text.empty()) return {};
    if (text.back() == '\n') text.remove_suffix(1);
    return SplitOn(text, '\n');
}

std::vector<std::string_view> WordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsWhiteSpace(text[at])) ++at;
        const size_t start = at;
        while (at < text.size() && !IsWhiteSpace(text[at])) ++at;
        if (at > start) words.push_back(text.substr(start, at - start));
    }
    return words;
}

}  // namespace fkmenu::host
