// A unified diff of two texts, line by line: what --diff prints between the text
// of the current menu and the text it would become.
#pragma once

#include <string>
#include <string_view>

namespace fkmenu::options {

// The lines of context around each change.
inline constexpr int kDiffContext = 3;

// `before` to `after` as a unified diff under the headers "--- fromName" and
// "+++ toName", with hunks of kDiffContext lines of context; empty when the two
// are the same. The texts are compared as lines ending in "\n"; a text whose last
// line has none gets the marker diff and patch know.
std::string UnifiedDiff(std::string_view before, std::string_view after, std::string_view fromName,
                        std::string_view toName);

}  // namespace fkmenu::options
