// Plain-English reasons for the codes that the file services leave in
// LastFileError, for one-line messages such as "Changes are not kept: ...".
#pragma once

#include <cstdint>
#include <string_view>

namespace fkmenu::files {

std::string_view DescribeFileError(uint16_t lastFileError);

}  // namespace fkmenu::files
