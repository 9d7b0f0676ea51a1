// Loads random bytes as the menu data block, the way start-up and the key loop read
// it, and checks that every text comes out in its shape.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/shared_state.h"
#include "edit/stored_codes.h"
#include "files/file_services.h"
#include "host/headless/headless_host.h"
#include "host/posix_files.h"
#include "pc/machine.h"
#include "store/block_layout.h"
#include "store/menu_store.h"

namespace {

using namespace fkmenu;

// Unlike assert, this still fires in builds that define NDEBUG, and the abort is what the fuzzer
// records as a failing input.
void Check(bool condition) {
    if (!condition) std::abort();
}

// One private directory for the whole run; each input rewrites the program file.
const std::filesystem::path& Directory() {
    // The static is initialised on the first call only, so later inputs reuse the directory.
    // mkdtemp replaces the six X's inside the string's own buffer, so the path is built from it
    // afterwards.
    static const std::filesystem::path directory = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fkmenu-fuzz-XXXXXX").string();
        Check(mkdtemp(pattern.data()) != nullptr);
        return std::filesystem::path(pattern);
    }();
    return directory;
}

// Callbacks handed to LoadMenuData. It holds references, so the codes and the shared state must
// outlive it.
struct Hooks : store::LoadHooks {
    explicit Hooks(edit::StoredCodes& codes, common::SharedState& shared)
        : codes_(codes), shared_(shared) {}
    void SaveBlankSecurityCodes() override {
        // Slots count from 1, and slot 0 is left alone. Ten blanks just fit the length limit
        // checked after loading.
        for (int k = 1; k <= 3; ++k)
            shared_.SecurityCodes[static_cast<size_t>(k)] = std::string(10, ' ');
        codes_.SaveSecurityCodes();
    }
    void PrepareClockTexts() override {}

    edit::StoredCodes& codes_;
    common::SharedState& shared_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path program = Directory() / "FKMENU.EXE";
    {
        // A short input leaves the end of the block missing from the file.
        std::ofstream out(program, std::ios::binary | std::ios::trunc);
        // Input beyond kBlockBytes is cut off. The enclosing scope closes the stream, so the bytes
        // are in the file before the loader opens it.
        out.write(reinterpret_cast<const char*>(data),
                  static_cast<std::streamsize>(std::min<size_t>(size, store::layout::kBlockBytes)));
    }
    host::headless::HeadlessHost host;
    host::PosixFiles hostFiles({Directory(), -1, program.string()});
    pc::MachineConfig config;
    config.drives.driveC = Directory();
    config.files = &hostFiles;
    config.programPath = program.string();
    pc::Machine machine(host, config);
    // Built afresh for each input, so no text from an earlier one can satisfy the checks.
    common::SharedState shared;
    shared.ProgramFile = program.string();
    files::FileServices files(machine, shared.LastFileError);
    store::MenuStore menu(files, shared);
    edit::StoredCodes codes(files, shared, machine);
    Hooks hooks(codes, shared);

    menu.LoadMenuData(hooks);
    codes.LoadSecurityCodes();
    for (int page = 1; page <= 4; ++page) {
        // Titles and descriptions must be exactly 28 characters, however short the file was; the
        // security codes below have only an upper limit.
        Check(shared.PageTitle[static_cast<size_t>(page)].size() == 28);
        for (int n = 1; n <= 12; ++n) {
            Check(shared.KeyDescription[static_cast<size_t>(page)][static_cast<size_t>(n)].size() ==
                  28);
        }
    }
    for (int k = 1; k <= 3; ++k) Check(shared.SecurityCodes[static_cast<size_t>(k)].size() <= 10);
    for (int key = 0; key < 55; ++key) {
        // Each call loads into the same KeySteps, so a record's twelve steps are checked before
        // the next is loaded.
        menu.LoadKeyRecord(key);
        for (int i = 1; i <= 12; ++i) {
            const std::string& step = shared.KeySteps[static_cast<size_t>(i)];
            Check(step.size() <= 40);
            // The empty test comes first because front and back need at least one character.
            // Blanks inside a step are allowed, only those at its ends are not.
            Check(step.empty() || (step.front() != ' ' && step.back() != ' '));
        }
    }
    return 0;
}
