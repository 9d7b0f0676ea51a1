// The kiosk record: a fixed-size record in the executable's initialised data,
// beside the menu data block, that says whether the stored menu is a kiosk's and
// with which settings. It is found in its own file by its address and in another
// executable by its mark; --import writes it with the block, --reset clears it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/kiosk_settings.h"

namespace fkmenu::store {

inline constexpr size_t kKioskRecordBytes = 4096;
using KioskRecord = std::array<uint8_t, kKioskRecordBytes>;

// The record of `settings`: a kiosk's when engaged, else the record of a menu
// without a kiosk table, as a new build carries it. Empty when the settings do not
// fit (the bounds of kiosk_settings.h keep every table the text reader takes in).
std::optional<KioskRecord> EncodeKioskRecord(const std::optional<KioskSettings>& settings);

// What a record holds: the settings of a kiosk copy, or none. `bytes` that are no
// record (another length, no mark, a format this build does not know, a field that
// runs past the end) count as none.
std::optional<KioskSettings> DecodeKioskRecord(std::string_view bytes);

// True when `bytes` are a record by their length, mark and format.
bool ReadsAsKioskRecord(std::string_view bytes);
// True when `bytes` are a record that says a kiosk table is stored, whether or not
// the rest of it can be read: a copy whose record cannot be read is still a
// kiosk's, and must not start as an ordinary menu.
bool MarksKioskCopy(std::string_view bytes);

// The mark that opens every record, taken from this executable's own record, so
// that the file holds it once.
std::string KioskRecordMark();

// This executable's own record as it was loaded, and its address, whose file
// offset is where --import writes the record.
KioskRecord OwnKioskRecord();
const void* OwnKioskRecordAddress();
// Whether this executable is a kiosk copy, and its settings when they can be read.
bool OwnCopyIsKiosk();
std::optional<KioskSettings> OwnKioskSettings();

}  // namespace fkmenu::store
