#include "host/accounts.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/text_file.h"

namespace fkmenu::host {
namespace {

// The whole text must be digits: from_chars stops at the "a" of "12a", which leaves end short of
// the text's end. It also refuses signs, leading blanks and values too large for unsigned.
std::optional<unsigned> Number(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Account> FindAccount(const std::filesystem::path& file,
                                   const std::function<bool(const Account&)>& wanted) {
    const std::optional<std::string> text = ReadTextFile(file);
    if (!text) return std::nullopt;
    for (const std::string_view line : LinesOf(*text)) {
        std::optional<Account> account = ParsePasswordLine(line);
        if (account && wanted(*account)) return account;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Account> ParsePasswordLine(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t colon = line.find(':');
        // Without a colon the count is npos, so substr takes the rest of the line as the last
        // field. Empty fields are kept and counted.
        fields.push_back(line.substr(0, colon));
        if (colon == std::string_view::npos) break;
        line.remove_prefix(colon + 1);
    }
    if (fields.size() != 7 || fields[0].empty()) return std::nullopt;
    const std::optional<unsigned> uid = Number(fields[2]);
    const std::optional<unsigned> gid = Number(fields[3]);
    if (!uid || !gid) return std::nullopt;
    return Account{std::string(fields[0]), *uid, *gid, std::string(fields[5]),
                   std::string(fields[6])};
}

std::optional<Account> AccountByName(std::string_view name, const std::filesystem::path& file) {
    return FindAccount(file, [&](const Account& account) { return account.name == name; });
}

std::optional<Account> AccountByUid(unsigned uid, const std::filesystem::path& file) {
    return FindAccount(file, [&](const Account& account) { return account.uid == uid; });
}

Account RunningAccount() {
    if (std::optional<Account> account = AccountByUid(::getuid())) return *account;
    Account user;
    const char* name = std::getenv("USER");
    const char* home = std::getenv("HOME");
    user.uid = ::getuid();
    user.name = name != nullptr ? name : std::to_string(::getuid());
    user.home = home != nullptr ? home : "/";
    return user;
}

}  // namespace fkmenu::host
