#include "options/menu_options.h"

#include <algorithm>
#include <cstdio>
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
#include "pc/host.h"
#include "pc/machine.h"
#include "store/block_file.h"
#include "store/default_image.h"
#include "store/text/menu_text.h"

namespace fkmenu::options {
namespace {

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

// This executable's file, where its block lies in it, and the block it holds now.
// Blocks live on the heap: a few of them on the stack would not fit a small one
// (ulimit -s 128).
struct OwnBlock {
    std::string path;
    uint32_t base = 0;
    Image image{};
};

std::unique_ptr<OwnBlock> ReadOwnBlock() {
    auto owned = std::make_unique<OwnBlock>();
    OwnBlock& own = *owned;
    own.path = host::RunningExecutablePath();
    const std::optional<uint32_t> base = host::FileOffsetOfAddress(store::DefaultImage().data());
    if (own.path.empty() || !base) {
        Say("cannot tell where this program's own file and menu are");
        return nullptr;
    }
    own.base = *base;
    std::string bytes;
    std::string why;
    if (!host::ReadFileRange(own.path, own.base, own.image.size(), bytes, why)) {
        Say("cannot read the menu of " + own.path + ": " + why);
        return nullptr;
    }
    std::copy(bytes.begin(), bytes.end(), own.image.begin());
    return owned;
}

// One commit of the whole block, through the locked copy, fsync and rename of
// every save: a running instance or a crash sees the old menu or the new one.
// `update` makes the new block from the block as it stands once the lock is held,
// so that what another instance saved just before (an access code) is kept; when
// it fails, nothing is written.
bool Commit(const OwnBlock& own, const std::function<bool(Image&)>& update, Image& image) {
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
    bool updated = false;
    if (file.FirstError() == 0) {
        std::copy(current.begin(), current.end(), image.begin());
        updated = update(image);
    }
    if (updated) {
        file.Write(kWholeBlock,
                   std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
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

int ExportMenu(const std::string& file) {
    const std::unique_ptr<OwnBlock> own = ReadOwnBlock();
    if (!own) return kFailed;
    const std::string text = store::ExportMenuText(own->image);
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

int ImportMenu(const std::string& file) {
    const std::string shown = file == "-" ? "<stdin>" : file;
    std::string text;
    std::string why;
    if (!host::ReadWholeFile(file, store::kMostMenuTextBytes, text, why)) {
        Say("cannot read " + shown + ": " + why);
        return kRefused;
    }
    const std::unique_ptr<OwnBlock> own = ReadOwnBlock();
    if (!own) return kFailed;
    // Checked first, without the lock; whether the text is good does not depend on
    // the block it goes into.
    const auto checked = std::make_unique<Image>(own->image);
    store::ImportNotes notes;
    if (const auto fault = store::ImportMenuText(text, *checked, &notes)) {
        std::fprintf(stderr, "%s:%d:%d: %s\n", shown.c_str(), fault->line, fault->column,
                     fault->what.c_str());
        return kRefused;
    }
    const auto image = std::make_unique<Image>();
    const auto update = [&text](Image& current) {
        return !store::ImportMenuText(text, current).has_value();
    };
    if (!Commit(*own, update, *image)) return kFailed;
    WarnIfTitlesLeftOut(notes);
    WarnIfNoKeyRuns(*image);
    return 0;
}

int ImportMenuFrom(const std::string& executable) {
    std::string bytes;
    std::string why;
    if (!host::ReadRegularFile(executable, kMostExecutableBytes, bytes, why)) {
        Say("cannot read " + executable + ": " + why);
        return kRefused;
    }
    const std::vector<uint64_t> found = MenuBlocksIn(bytes);
    if (found.size() != 1) {
        Say(executable +
            (found.empty() ? " holds no fkmenu menu"
                           : " holds more than one menu block; which is its own "
                             "cannot be told") +
            ", so nothing was copied");
        return kRefused;
    }
    const std::unique_ptr<OwnBlock> own = ReadOwnBlock();
    if (!own) return kFailed;
    const auto copied = bytes.begin() + static_cast<std::ptrdiff_t>(found.front());
    const auto image = std::make_unique<Image>();
    const auto update = [copied](Image& current) {
        std::copy_n(copied, current.size(), current.begin());
        return true;
    };
    if (!Commit(*own, update, *image)) return kFailed;
    WarnIfNoKeyRuns(*image);
    return 0;
}

int ResetMenu() {
    const std::unique_ptr<OwnBlock> own = ReadOwnBlock();
    if (!own) return kFailed;
    const auto image = std::make_unique<Image>();
    const auto update = [](Image& current) {
        // Made straight on the heap: a block on a small stack (ulimit -s) would not fit.
        const std::unique_ptr<Image> fresh(new Image(store::layout::BuildDefaultImage()));
        current = *fresh;
        return true;
    };
    return Commit(*own, update, *image) ? 0 : kFailed;
}

bool BlockBytesMatch(std::string_view candidate) {
    return store::ReadsAsBlock(candidate);
}

}  // namespace

std::vector<uint64_t> MenuBlocksIn(std::string_view bytes) {
    // The gap before the titles, where every block has it.
    constexpr auto kTitlesGap = store::layout::GapBefore(store::layout::kTitles);
    const std::string_view hint(reinterpret_cast<const char*>(kTitlesGap.data()),
                                kTitlesGap.size());
    return host::FindInLoadedRanges(bytes, store::layout::kBlockBytes, hint,
                                    store::layout::kTitles.offset - store::layout::kGapBytes,
                                    &BlockBytesMatch);
}

int Export(const std::string& file) {
    return Contained("--export", [&file] { return ExportMenu(file); });
}

int Import(const std::string& file) {
    return Contained("--import", [&file] { return ImportMenu(file); });
}

int ImportFrom(const std::string& executable) {
    return Contained("--import-from", [&executable] { return ImportMenuFrom(executable); });
}

int Reset() {
    return Contained("--reset", [] { return ResetMenu(); });
}

}  // namespace fkmenu::options
