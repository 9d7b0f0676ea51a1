#include "options/menu_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared_state.h"
#include "files/error_text.h"
#include "files/file_services.h"
#include "host/image_offset.h"
#include "host/menu_file.h"
#include "host/posix_files.h"
#include "host/process.h"
#include "host/sha256.h"
#include "options/line_diff.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "store/block_file.h"
#include "store/default_image.h"
#include "store/kiosk_record.h"
#include "store/security_records.h"
#include "store/text/menu_text.h"

namespace fkmenu::options {
namespace {

using store::KioskRecord;
using store::layout::Image;

constexpr int kFailed = 1;
constexpr int kRefused = 2;

// The whole block as one field, for one write of all of it.
constexpr store::layout::Field kWholeBlock{0, store::layout::kBlockBytes,
                                           store::layout::kBlockBytes};

void Say(const std::string& message) {
    std::fprintf(stderr, "fkmenu: %s\n", message.c_str());
}

// The machine that the file services of a save need, with nothing to show and
// no one typing: the write of a whole block goes the way of every save.
class QuietHost : public pc::Host {
public:
    pc::LocalDateTime Now() override { return {}; }
    void Wait(pc::Machine&, std::optional<std::chrono::nanoseconds>) override {}
    void KeyboardFlushed(pc::Machine&) override {}
    void Present(const pc::Machine&) override {}
};

bool KioskRecordMatches(std::string_view candidate) {
    return store::ReadsAsKioskRecord(candidate);
}

// This executable's file, where its block and its kiosk record lie in it, and
// what they hold now. Blocks live on the heap: a few of them on the stack would not
// fit a small one (ulimit -s 128).
struct OwnBlock {
    std::string path;
    uint32_t base = 0;
    Image image{};
    uint32_t kioskAt = 0;
    KioskRecord kiosk{};
};

// The menu and the kiosk record that a commit writes.
struct WholeMenu {
    Image image{};
    KioskRecord kiosk{};
};

std::string_view BytesOf(const KioskRecord& record) {
    return {reinterpret_cast<const char*>(record.data()), record.size()};
}

KioskRecord RecordWithout() {
    return *store::EncodeKioskRecord(std::nullopt);
}

std::unique_ptr<OwnBlock> ReadOwnBlock() {
    auto owned = std::make_unique<OwnBlock>();
    OwnBlock& own = *owned;
    own.path = host::RunningExecutablePath();
    const std::optional<uint32_t> base = host::FileOffsetOfAddress(store::DefaultImage().data());
    const std::optional<uint32_t> kioskAt =
        host::FileOffsetOfAddress(store::OwnKioskRecordAddress());
    if (own.path.empty() || !base || !kioskAt) {
        Say("cannot tell where this program's own file and menu are");
        return nullptr;
    }
    own.base = *base;
    own.kioskAt = *kioskAt;
    std::string bytes;
    std::string kiosk;
    std::string why;
    if (!host::ReadFileRange(own.path, own.base, own.image.size(), bytes, why) ||
        !host::ReadFileRange(own.path, own.kioskAt, own.kiosk.size(), kiosk, why)) {
        Say("cannot read the menu of " + own.path + ": " + why);
        return nullptr;
    }
    std::copy(bytes.begin(), bytes.end(), own.image.begin());
    std::copy(kiosk.begin(), kiosk.end(), own.kiosk.begin());
    return owned;
}

// One commit of the whole block and the kiosk record, through the locked copy,
// fsync and rename of every save: a running instance or a crash sees the old menu
// or the new one. `update` makes the new block from the block as it stands once
// the lock is held, so that what another instance saved just before (an access
// code) is kept; when it fails, nothing is written.
bool Commit(const OwnBlock& own, const std::function<bool(WholeMenu&)>& update, WholeMenu& menu) {
    if (const std::string why = host::WhyNotWritable(own.path); !why.empty()) {
        Say("cannot write the menu into " + own.path + ": " + why);
        return false;
    }
    QuietHost quiet;
    // No drive C: is needed; the block is written through the copy that every
    // save of the running program goes through.
    host::PosixFiles hostFiles({{}, -1, own.path});
    pc::MachineConfig config;
    config.files = &hostFiles;
    config.programPath = own.path;
    pc::Machine machine(quiet, config);
    common::SharedState shared;
    shared.ProgramFile = own.path;
    shared.MenuDataBase = own.base;
    files::FileServices files(machine, shared.LastFileError);
    store::BlockFile file(files, shared);
    const std::string current = file.Read(kWholeBlock);
    const std::string currentKiosk = file.ReadAt(own.kioskAt, store::kKioskRecordBytes);
    bool updated = false;
    bool same = false;
    if (file.FirstError() == 0) {
        std::copy(current.begin(), current.end(), menu.image.begin());
        std::copy(currentKiosk.begin(), currentKiosk.end(), menu.kiosk.begin());
        updated = update(menu);
        // What another instance saved just before may already be the new menu.
        same = std::memcmp(menu.image.data(), current.data(), menu.image.size()) == 0 &&
               BytesOf(menu.kiosk) == currentKiosk;
    }
    if (updated && !same) {
        file.Write(kWholeBlock, std::string_view(reinterpret_cast<const char*>(menu.image.data()),
                                                 menu.image.size()));
        file.WriteAt(own.kioskAt, BytesOf(menu.kiosk));
    }
    file.Close();
    if (file.FirstError() == 0 && !updated) {
        Say("cannot write the menu into " + own.path + ": the new menu could not be made");
        return false;
    }
    if (file.FirstError() != 0) {
        Say("cannot write the menu into " + own.path + ": " +
            std::string(files::DescribeFileError(file.FirstError(), file.FirstCause())));
        return false;
    }
    return true;
}

// A text without titles, or with fewer than four, blanks the titles it leaves out.
void WarnIfTitlesLeftOut(const store::ImportNotes& notes) {
    const std::vector<int>& pages = notes.untitledPages;
    if (pages.empty()) return;
    if (pages.size() == static_cast<size_t>(store::layout::kPages)) {
        Say("warning: the text has no titles, so all the page titles are blank");
        return;
    }
    std::string named = std::to_string(pages.front());
    for (size_t i = 1; i < pages.size(); ++i) {
        named += (i + 1 == pages.size() ? " and " : ", ") + std::to_string(pages[i]);
    }
    Say("warning: the text gives no title for " +
        (pages.size() == 1 ? "page " + named + ", so its title is blank"
                           : "pages " + named + ", so their titles are blank"));
}

void WarnIfNoKeyRuns(const Image& image) {
    if (store::AnyKeyRuns(image)) return;
    Say("warning: no key has a first step, so the menu cannot be left from the keyboard");
}

// What the C++ library throws on an option's way (memory that ran out, above all)
// ends it with one line and status 1, as a file that could not be read or written
// does. The line is written without taking memory.
template <typename Work>
int Contained(const char* option, const Work& work) noexcept {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "fkmenu: %s: not enough memory\n", option);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fkmenu: %s: %s\n", option, error.what());
    }
    return kFailed;
}

// The menu text of this executable as --export writes it, its [kiosk] table
// included; nullopt, said, when its kiosk record cannot be read.
std::optional<std::string> OwnText(const OwnBlock& own) {
    const std::optional<store::KioskSettings> kiosk = store::DecodeKioskRecord(BytesOf(own.kiosk));
    if (!kiosk && store::MarksKioskCopy(BytesOf(own.kiosk))) {
        Say("cannot read the kiosk settings stored in " + own.path);
        return std::nullopt;
    }
    return store::ExportMenuText(own.image, kiosk);
}

int ExportMenu(const std::string& file) {
    const std::unique_ptr<OwnBlock> own = ReadOwnBlock();
    if (!own) return kFailed;
    const std::optional<std::string> ownText = OwnText(*own);
    if (!ownText) return kFailed;
    const std::string& text = *ownText;
    std::string why;
    if (file.empty()) {
        if (host::WriteStandardOutput(text, why)) return 0;
        Say("cannot write the menu to standard output: " + why);
        return kFailed;
    }
    if (host::WriteFileWhole(file, text, why)) return 0;
    Say("cannot write " + file + ": " + why);
    return kFailed;
}

// The answers of --check.
constexpr int kSame = 0;
constexpr int kWouldChange = 1;

// What --diff prints and --check answers for a change from `before` to `after`,
// the menu texts of the executable as it is and as it would be; nullopt when the
// change is to be made, else the exit status.
std::optional<int> Preview(const ChangeMode& mode, const std::string& before,
                           const std::string& after, const std::string& from,
                           const std::string& to) {
    if (mode.diff) {
        const std::string diff = UnifiedDiff(before, after, from, to);
        std::string why;
        if (!host::WriteStandardOutput(diff, why)) {
            Say("cannot write the difference to standard output: " + why);
            return mode.check ? kRefused : kFailed;
        }
    }
    if (mode.check) return before == after ? kSame : kWouldChange;
    return std::nullopt;
}

std::string CurrentName(const OwnBlock& own) {
    return own.path + " (current menu)";
}

int ImportMenu(const std::string& file, const ChangeMode& mode) {
    const std::string shown = file == "-" ? "<stdin>" : file;
    // Under --check a menu that cannot be read gives no answer: 2, as a refusal.
    const int failed = mode.check ? kRefused : kFailed;
    std::string text;
    std::string why;
    if (!host::ReadWholeFile(file, store::kMostMenuTextBytes, text, why)) {
        Say("cannot read " + shown + ": " + why);
        return kRefused;
    }
    const std::unique_ptr<OwnBlock> own = ReadOwnBlock();
    if (!own) return failed;
    // Checked first, without the lock; whether the text is good does not depend on
    // the block it goes into.
    const auto checked = std::make_unique<Image>(own->image);
    store::ImportNotes notes;
    std::optional<store::KioskSettings> kiosk;
    if (const auto fault = store::ImportMenuText(text, *checked, &notes, &kiosk)) {
        std::fprintf(stderr, "%s:%d:%d: %s\n", shown.c_str(), fault->line, fault->column,
                     fault->what.c_str());
        return kRefused;
    }
    const std::optional<KioskRecord> record = store::EncodeKioskRecord(kiosk);
    if (!record) {
        Say(shown + ": the [kiosk] table is too long to store");
        return kRefused;
    }
    const std::optional<std::string> before = OwnText(*own);
    if (!before) return failed;
    // The text as the executable would hold it, its kiosk table as stored.
    const std::string after =
        store::ExportMenuText(*checked, store::DecodeKioskRecord(BytesOf(*record)));
    if (const std::optional<int> status =
            Preview(mode, *before, after, CurrentName(*own), shown + " (imported)")) {
        return *status;
    }
    // The menu already says what the text says: nothing is written.
    if (*before == after) return 0;
    const auto menu = std::make_unique<WholeMenu>();
    const auto update = [&text, &record](WholeMenu& current) {
        current.kiosk = *record;
        return !store::ImportMenuText(text, current.image).has_value();
    };
    if (!Commit(*own, update, *menu)) return kFailed;
    WarnIfTitlesLeftOut(notes);
    WarnIfNoKeyRuns(menu->image);
    return 0;
}

int ImportMenuFrom(const std::string& executable) {
    host::ExecutableFile donor;
    std::vector<uint64_t> found;
    std::string why;
    if (!donor.Open(executable, kMostExecutableBytes, why) || !MenuBlocksIn(donor, found, why)) {
        Say("cannot read " + executable + ": " + why);
        return kRefused;
    }
    if (found.size() != 1) {
        Say(executable +
            (found.empty() ? " holds no fkmenu menu"
                           : " holds more than one menu block; which is its own "
                             "cannot be told") +
            ", so nothing was copied");
        return kRefused;
    }
    // A donor of a build before kiosk records has none, and so no kiosk table.
    const KioskRecordOf kiosk = KioskRecordIn(donor, executable);
    if (!kiosk.error.empty()) {
        Say(kiosk.error + ", so nothing was copied");
        return kRefused;
    }
    std::string block;
    if (!donor.Read(found.front(), store::layout::kBlockBytes, block, why)) {
        Say("cannot read " + executable + ": " + why);
        return kRefused;
    }
    const std::unique_ptr<OwnBlock> own = ReadOwnBlock();
    if (!own) return kFailed;
    const KioskRecord record = *store::EncodeKioskRecord(kiosk.settings);
    const auto menu = std::make_unique<WholeMenu>();
    const auto update = [&block, &record](WholeMenu& current) {
        std::copy_n(block.begin(), current.image.size(), current.image.begin());
        current.kiosk = record;
        return true;
    };
    if (!Commit(*own, update, *menu)) return kFailed;
    WarnIfNoKeyRuns(menu->image);
    return 0;
}

// The three access codes as the block's security records hold them.
std::string StoredCodes(const Image& image) {
    std::string codes;
    for (int level = 1; level <= store::security::kCodes; ++level) {
        for (int j = 0; j < store::security::kRecords; ++j) {
            const uint32_t at = store::layout::SecurityRecord(j).offset +
                                static_cast<uint32_t>(store::security::Position(j, level) - 1);
            codes += static_cast<char>(store::security::DecodeCharacter(j, image[at]));
        }
    }
    return codes;
}

int ResetMenu(const ChangeMode& mode) {
    const int failed = mode.check ? kRefused : kFailed;
    const std::unique_ptr<OwnBlock> own = ReadOwnBlock();
    if (!own) return failed;
    // Made straight on the heap: a block on a small stack (ulimit -s) would not fit.
    const std::unique_ptr<Image> built(new Image(store::layout::BuildDefaultImage()));
    const std::optional<std::string> before = OwnText(*own);
    if (!before) return failed;
    const std::string after = store::ExportMenuText(*built);
    // A reset puts back the build's access codes too, which the text leaves out.
    const bool sameCodes = StoredCodes(own->image) == StoredCodes(*built);
    if (const std::optional<int> status =
            Preview(mode, *before, after, CurrentName(*own), "build (menu of a new build)")) {
        return *status == kSame && !sameCodes ? kWouldChange : *status;
    }
    if (*before == after && sameCodes) return 0;
    const auto menu = std::make_unique<WholeMenu>();
    const auto update = [](WholeMenu& current) {
        // Made straight on the heap: a block on a small stack (ulimit -s) would not fit.
        const std::unique_ptr<Image> fresh(new Image(store::layout::BuildDefaultImage()));
        current.image = *fresh;
        current.kiosk = RecordWithout();
        return true;
    };
    return Commit(*own, update, *menu) ? 0 : kFailed;
}

int DigestMenu() {
    const std::unique_ptr<OwnBlock> own = ReadOwnBlock();
    if (!own) return kFailed;
    const std::optional<std::string> text = OwnText(*own);
    if (!text) return kFailed;
    const std::string line =
        host::Sha256Hex(*text) + "  menu text as --export writes it, access codes left out\n";
    std::string why;
    if (host::WriteStandardOutput(line, why)) return 0;
    Say("cannot write the digest to standard output: " + why);
    return kFailed;
}

bool BlockBytesMatch(std::string_view candidate) {
    return store::ReadsAsBlock(candidate);
}

}  // namespace

bool MenuBlocksIn(host::ExecutableFile& file, std::vector<uint64_t>& found, std::string& why) {
    // The gap before the titles, where every block has it.
    static constexpr auto kTitlesGap = store::layout::GapBefore(store::layout::kTitles);
    const host::RecordShape shape{
        store::layout::kBlockBytes,
        std::string_view(reinterpret_cast<const char*>(kTitlesGap.data()), kTitlesGap.size()),
        store::layout::kTitles.offset - store::layout::kGapBytes, &BlockBytesMatch};
    return file.Find(shape, found, why);
}

KioskRecordOf KioskRecordIn(host::ExecutableFile& file, const std::string& shown) {
    KioskRecordOf result;
    const std::string mark = store::KioskRecordMark();
    const host::RecordShape shape{store::kKioskRecordBytes, mark, 0, &KioskRecordMatches};
    std::vector<uint64_t> found;
    std::string record;
    std::string why;
    if (!file.Find(shape, found, why)) {
        result.error = "cannot read " + shown + ": " + why;
        return result;
    }
    if (found.empty()) return result;
    if (found.size() > 1) {
        result.error = shown + " holds more than one kiosk record; which is its own cannot be told";
        return result;
    }
    if (!file.Read(found.front(), store::kKioskRecordBytes, record, why)) {
        result.error = "cannot read " + shown + ": " + why;
        return result;
    }
    result.kiosk = store::MarksKioskCopy(record);
    result.settings = store::DecodeKioskRecord(record);
    if (result.kiosk && !result.settings) {
        result.error = shown + " holds kiosk settings that this fkmenu cannot read";
    }
    return result;
}

std::optional<uint32_t> MenuBlockOffsetIn(const std::string& path) {
    try {
        host::ExecutableFile file;
        std::vector<uint64_t> found;
        std::string why;
        if (!file.Open(path, kMostExecutableBytes, why) || !MenuBlocksIn(file, found, why)) {
            return std::nullopt;
        }
        if (found.size() != 1 || found.front() > UINT32_MAX) return std::nullopt;
        return static_cast<uint32_t>(found.front());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

KioskRecordOf ReadKioskSettingsOf(const std::string& path) {
    host::ExecutableFile file;
    std::string why;
    if (!file.Open(path, kMostExecutableBytes, why)) {
        KioskRecordOf result;
        result.error = "cannot read " + path + ": " + why;
        return result;
    }
    return KioskRecordIn(file, path);
}

int Export(const std::string& file) {
    return Contained("--export", [&file] { return ExportMenu(file); });
}

int Import(const std::string& file, ChangeMode mode) {
    return Contained("--import", [&file, &mode] { return ImportMenu(file, mode); });
}

int ImportFrom(const std::string& executable) {
    return Contained("--import-from", [&executable] { return ImportMenuFrom(executable); });
}

int Reset(ChangeMode mode) {
    return Contained("--reset", [&mode] { return ResetMenu(mode); });
}

int Digest() {
    return Contained("--digest", [] { return DigestMenu(); });
}

}  // namespace fkmenu::options
