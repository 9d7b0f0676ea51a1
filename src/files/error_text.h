// Plain-English reasons for the codes that the file services leave in
// LastFileError, for one-line messages such as "Changes are not kept: ...".
#pragma once

#include <cstdint>
#include <string_view>

#include "common/file_cause.h"

namespace fkmenu::files {

// The host's cause, where there is one, says more than the code.
std::string_view DescribeFileError(uint16_t lastFileError,
                                   common::FileCause cause = common::FileCause::None);

}  // namespace fkmenu::files
