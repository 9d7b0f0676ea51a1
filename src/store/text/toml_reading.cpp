#include "store/text/private/toml_reading.h"

namespace fkmenu::store {
namespace {

// What the parser reads through: the characters of the text as the parser's own
// reader decodes them, each beyond ASCII shown as U+FFFD but with its own bytes.
class SparingReader final : public toml::impl::utf8_reader_interface {
public:
    explicit SparingReader(std::string_view text) : decoded_(text) {}

    const toml::source_path_ptr& source_path() const noexcept override {
        return decoded_.source_path();
    }

    const toml::impl::utf8_codepoint* read_next() noexcept override {
        const toml::impl::utf8_codepoint* next = decoded_.read_next();
        if (next == nullptr) return nullptr;
        shown_ = *next;
        if (shown_.value >= 0x80 && !toml::impl::is_unicode_surrogate(shown_.value)) {
            shown_.value = U'\uFFFD';
        }
        return &shown_;
    }

    bool peek_eof() const noexcept override { return decoded_.peek_eof(); }

    toml::optional<toml::parse_error>&& error() noexcept override { return decoded_.error(); }

private:
    toml::impl::utf8_reader<std::string_view> decoded_;
    // The parser copies what it is given before it asks for the next one.
    toml::impl::utf8_codepoint shown_{};
};

}  // namespace

toml::parse_result ParseToml(std::string_view text) {
    return toml::impl::parser{SparingReader(text)};
}

}  // namespace fkmenu::store
