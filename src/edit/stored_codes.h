// The three access codes as the menu data block keeps them: scrambled into ten
// records of date-and-time filler, one character of each code per record, made
// afresh on every save.
#pragma once

#include <string>

#include "common/shared_state.h"
#include "files/file_services.h"
#include "pc/machine.h"

namespace fkmenu::edit {

class StoredCodes {
public:
    StoredCodes(files::FileServices& files, common::SharedState& shared, pc::Machine& machine);

    // Fills SecurityCodes 1 to 3 from the records, trimmed. A place that cannot
    // be read or holds no code character loads as a blank.
    void LoadSecurityCodes();
    // Writes the ten records from SecurityCodes (each 10 characters); the outcome
    // goes to LastSaveError.
    void SaveSecurityCodes();
    // The 56 filler characters of a record made with filler order 0..3, from the
    // date and time read afresh for each piece; empty for any other order.
    std::string MakeFiller(int order);

private:
    files::FileServices& files_;
    common::SharedState& shared_;
    pc::Machine& machine_;
};

}  // namespace fkmenu::edit
