// The longest common subsequence of the lines, by the table of lengths: both texts
// are menu texts, which a full menu keeps to about a thousand lines, and the lines
// both begin or end with are taken off before the table is made.
#include "options/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fkmenu::options {
namespace {

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, next - at));
        at = next;
    }
    return lines;
}

enum class Edit : uint8_t { Same, Removed, Added };

struct Step {
    Edit edit = Edit::Same;
    size_t from = 0;  // the line's index in `before` (Same, Removed)
    size_t to = 0;    // and in `after` (Same, Added)
};

// The edits that turn `a` into `b`, in order.
std::vector<Step> Edits(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b) {
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    const size_t n = a.size() - head - tail;
    const size_t m = b.size() - head - tail;
    // length[i][j]: the longest common subsequence of a[head + i..] and b[head + j..].
    std::vector<uint32_t> length((n + 1) * (m + 1), 0);
    const auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            length[at(i, j)] = a[head + i] == b[head + j]
                                   ? length[at(i + 1, j + 1)] + 1
                                   : std::max(length[at(i + 1, j)], length[at(i, j + 1)]);
        }
    }
    std::vector<Step> steps;
    for (size_t k = 0; k < head; ++k) steps.push_back({Edit::Same, k, k});
    size_t i = 0;
    size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[head + i] == b[head + j]) {
            steps.push_back({Edit::Same, head + i++, head + j++});
        } else if (i < n && (j == m || length[at(i + 1, j)] >= length[at(i, j + 1)])) {
            // Removed lines before added ones, as diff writes a changed line.
            steps.push_back({Edit::Removed, head + i++, 0});
        } else {
            steps.push_back({Edit::Added, 0, head + j++});
        }
    }
    for (size_t k = 0; k < tail; ++k) {
        steps.push_back({Edit::Same, a.size() - tail + k, b.size() - tail + k});
    }
    return steps;
}

// "3" or "3,4": where a hunk's lines begin (1-based) and how many; a side with
// no lines names the line before them.
std::string Range(size_t first, size_t count) {
    const size_t start = count == 0 ? first : first + 1;
    return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

void AddLine(std::string& out, char mark, std::string_view line) {
    out += mark;
    out += line;
    if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string UnifiedDiff(std::string_view before, std::string_view after, std::string_view fromName,
                        std::string_view toName) {
    const std::vector<std::string_view> a = Lines(before);
    const std::vector<std::string_view> b = Lines(after);
    const std::vector<Step> steps = Edits(a, b);
    std::string out;
    const auto context = static_cast<size_t>(kDiffContext);
    for (size_t s = 0; s < steps.size();) {
        if (steps[s].edit == Edit::Same) {
            ++s;
            continue;
        }
        // A hunk: from the context before this change to the context after the last
        // change that lies within twice the context of the one before it.
        const size_t begin = s - std::min(s, context);
        size_t end = s;
        for (size_t k = s; k < steps.size(); ++k) {
            if (steps[k].edit != Edit::Same) {
                end = k + 1;
            } else if (k - end >= 2 * context) {
                break;
            }
        }
        end = std::min(steps.size(), end + context);
        size_t fromCount = 0;
        size_t toCount = 0;
        // Where each side's lines begin: the first line of that side in the hunk, or
        // for a side with none the count of lines before it.
        size_t fromBefore = 0;
        size_t toBefore = 0;
        for (size_t k = 0; k < begin; ++k) {
            if (steps[k].edit != Edit::Added) ++fromBefore;
            if (steps[k].edit != Edit::Removed) ++toBefore;
        }
        for (size_t k = begin; k < end; ++k) {
            if (steps[k].edit != Edit::Added) ++fromCount;
            if (steps[k].edit != Edit::Removed) ++toCount;
        }
        if (out.empty()) {
            out += "--- " + std::string(fromName) + "\n";
            out += "+++ " + std::string(toName) + "\n";
        }
        out += "@@ -" + Range(fromBefore, fromCount) + " +" + Range(toBefore, toCount) + " @@\n";
        for (size_t k = begin; k < end; ++k) {
            switch (steps[k].edit) {
                case Edit::Same:
                    AddLine(out, ' ', a[steps[k].from]);
                    break;
                case Edit::Removed:
                    AddLine(out, '-', a[steps[k].from]);
                    break;
                case Edit::Added:
                    AddLine(out, '+', b[steps[k].to]);
                    break;
            }
        }
        s = end;
    }
    return out;
}

}  // namespace fkmenu::options
