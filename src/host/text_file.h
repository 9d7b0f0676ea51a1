// Small text files read whole with plain reads (the password and group files, the
// list of login shells, the login daemon's configuration), and cut into pieces:
// without the stream library, which a statically linked program would otherwise
// carry and set up at every start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fkmenu::host {

// The file's bytes; nullopt when it cannot be opened or read.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path);

// The pieces between separators: "a,,b," gives "a", "", "b", "". Empty text gives
// one empty piece.
std::vector<std::string_view> SplitOn(std::string_view text, char separator);
// The lines of a text, without their line feeds; no empty last line after a final
// line feed, and none at all for empty text.
std::vector<std::string_view> LinesOf(std::string_view text);
// The words of a text between runs of white space (blank, tab, and the like).
std::vector<std::string_view> WordsOf(std::string_view text);

}  // namespace fkmenu::host
