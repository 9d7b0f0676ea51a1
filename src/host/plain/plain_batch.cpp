#include "host/plain/plain_batch.h"

#include <algorithm>

namespace fkmenu::host::plain {

void LeaveOutScreenClears(shell::BatchScript& batch) {
    std::erase_if(batch.lines, [](const shell::BatchLine& line) {
        return line.kind == shell::BatchLine::Kind::Cls;
    });
}

}  // namespace fkmenu::host::plain
