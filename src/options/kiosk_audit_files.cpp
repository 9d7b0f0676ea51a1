// The kiosk audit's report lines, its bounded reads of files, and what makes a
// copy of the menu a kiosk copy.
#include <algorithm>

#include "host/executable_file.h"
#include "host/menu_file.h"
#include "host/path_facts.h"
#include "host/text_file.h"
#include "options/menu_options.h"
#include "options/private/kiosk_audit.h"

namespace fkmenu::kiosk_check {

namespace fs = std::filesystem;

// The level is padded to four columns, so "ok" and "FAIL" lines start their text in the same
// column. A string_view need not end in a zero byte, so it is copied into a string before %s reads
// it.
void Report::Line(std::string_view level, const std::string& text) {
    std::fprintf(out_, "%-4s  %s\n", std::string(level).c_str(), text.c_str());
}

// Each file is read once and kept under its normalised path, so "/etc/./shells" and "/etc/shells"
// share an entry and a refusal is reported once. The first call's `mostBytes` decides; a later
// call with another bound gets the kept answer.
const FileText& AuditFiles::Text(const fs::path& path, uint64_t mostBytes) {
    const std::string key = path.lexically_normal().string();
    if (const auto found = texts_.find(key); found != texts_.end()) return found->second;
    FileText& file = texts_[key];
    if (!host::FactsOf(path, true)) return file;
    std::string why;
    if (host::ReadRegularFile(key, mostBytes, file.text, why)) {
        file.state = FileText::State::Read;
    } else {
        file.state = FileText::State::Refused;
        // FindAccount and CheckLogind walk the text without asking for the state, so nothing of a
        // refused file may remain in it.
        file.text.clear();
        report_.Fail("refused to read " + key + ": " + why +
                     " (the audit reads regular files of a bounded size only)");
    }
    return file;
}

const AuditFiles::Copy& AuditFiles::CopyOf(const fs::path& path) {
    const std::string key = path.lexically_normal().string();
    if (const auto found = copies_.find(key); found != copies_.end()) return found->second;
    Copy& copy = copies_[key];
    host::ExecutableFile file;
    std::vector<uint64_t> blocks;
    std::string bytes;
    if (!file.Open(key, options::kMostExecutableBytes, copy.why) ||
        !options::MenuBlocksIn(file, blocks, copy.why)) {
        return copy;
    }
    if (blocks.size() != 1) {
        copy.why = blocks.empty() ? "it holds no menu" : "it holds more than one menu";
        return copy;
    }
    if (!file.Read(blocks.front(), store::layout::kBlockBytes, bytes, copy.why)) return copy;
    // The menu is kept before the [kiosk] record is looked at, so a copy can have a menu and no
    // settings.
    copy.menu.emplace();
    std::copy_n(bytes.begin(), copy.menu->size(), copy.menu->begin());
    const options::KioskRecordOf record = options::KioskRecordIn(file, key);
    if (!record.error.empty()) {
        copy.why = record.error;
    } else if (!record.kiosk || !record.settings) {
        copy.why = "its menu has no [kiosk] table";
    } else {
        copy.kiosk = record.settings;
    }
    return copy;
}

bool IsKioskCopy(Audit& audit, const fs::path& path, std::string& why) {
    const AuditFiles::Copy& copy = audit.read.CopyOf(path);
    why = copy.why;
    return copy.kiosk.has_value();
}

bool ListsName(std::string_view text, std::string_view name) {
    for (const std::string_view line : host::LinesOf(text)) {
        const std::vector<std::string_view> words = host::WordsOf(line);
        // Only the whole first word counts: for "bob", the line "bob x" matches and "bobby" does
        // not.
        if (!words.empty() && words.front() == name) return true;
    }
    return false;
}

}  // namespace fkmenu::kiosk_check
