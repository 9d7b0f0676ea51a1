// Reads random text as a key's steps, the way the kiosk audit does: one step per
// line, each findings' program and reason named, and the same steps always giving
// the same findings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "options/kiosk_steps.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> steps;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        steps.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    const auto findings = fkmenu::kiosk_check::FindingsOfSteps(steps);
    for (const auto& finding : findings) Check(!finding.why.empty());
    Check(fkmenu::kiosk_check::FindingsOfSteps(steps) == findings);
    return 0;
}
