// Converting the steps' text for the shell.
#include "host/shell/shell_text.h"

#include <iconv.h>

#include <array>
#include <optional>

#include "common/cp437.h"
#include "host/locale_codeset.h"

namespace fkmenu::host::shell {
namespace {

constexpr char kNoForm = '?';

// A converter from UTF-8 into one character set, closed when it goes.
class Converter {
public:
    explicit Converter(const std::string& codeset)
        : descriptor_(::iconv_open(codeset.c_str(), "UTF-8")) {}
    ~Converter() {
        if (Usable()) ::iconv_close(descriptor_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Usable() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

    // One character whole, back in the initial shift state after it, or "?".
    std::string Character(std::string_view utf8) {
        if (!Usable()) return std::string(1, kNoForm);
        std::array<char, 32> buffer{};
        char* in = const_cast<char*>(utf8.data());
        size_t inLeft = utf8.size();
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        const bool converted =
            ::iconv(descriptor_, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) &&
            inLeft == 0 &&
            ::iconv(descriptor_, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
        if (!converted) {
            ::iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
            return std::string(1, kNoForm);
        }
        return std::string(buffer.data(), static_cast<size_t>(out - buffer.data()));
    }

private:
    iconv_t descriptor_;
};

}  // namespace

std::string Cp437ToCodeset(std::string_view text, std::string_view codeset) {
    const bool utf8 = IsUtf8Codeset(codeset);
    // Latin-1 and ASCII are written here: a statically linked C library's iconv
    // would load its converters for them from the system's shared files.
    const bool latin1 = IsLatin1Codeset(codeset);
    const bool ascii = IsAsciiCodeset(codeset);
    std::string converted;
    converted.reserve(text.size());
    // Opened only once a byte needs it: most steps are plain ASCII.
    std::optional<Converter> converter;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            converted += c;
            continue;
        }
        if (latin1 || ascii) {
            const char32_t character = common::Cp437ToUnicode(byte);
            converted += latin1 && character < 0x100 ? static_cast<char>(character) : kNoForm;
            continue;
        }
        const std::string_view glyph = common::Cp437ToUtf8(byte);
        if (utf8) {
            converted += glyph;
            continue;
        }
        if (!converter) converter.emplace(std::string(codeset));
        converted += converter->Character(glyph);
    }
    return converted;
}

}  // namespace fkmenu::host::shell
