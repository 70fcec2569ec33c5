#include "core/rec/disasm_text.h"

namespace rec {
namespace {

// The character classes of ECMAScript regular expressions over char.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_upper_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F'); }
/// What "." matches: anything but a line terminator.
bool is_not_line_end(char c) { return c != '\n' && c != '\r'; }

/// A left-to-right reader. None of the patterns needs to backtrack: each
/// repeated class is followed by a character outside it.
class cursor {
public:
    explicit cursor(std::string_view text) : m_text(text) {}

    bool literal(std::string_view s) {
        if (!m_text.substr(m_at).starts_with(s)) return false;
        m_at += s.size();
        return true;
    }
    /// One or more characters of the class; empty when there are none.
    template <typename Class>
    std::string_view run(Class in_class) {
        const std::size_t from = m_at;
        while (m_at < m_text.size() && in_class(m_text[m_at])) ++m_at;
        return m_text.substr(from, m_at - from);
    }
    bool at_end() const { return m_at == m_text.size(); }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

u32 address_from_hex(std::string_view hex) {
    u32 value = 0;
    for (const char c : hex) value = value * 16 + static_cast<u32>(c <= '9' ? c - '0' : c - 'A' + 10);
    return value & 0xFFFFFF;
}

/// ([0-9A-F]+)(\[PC\])? at the cursor: the digits, empty when there are none.
std::string_view address_operand(cursor& at) {
    const std::string_view digits = at.run(is_upper_hex);
    if (!digits.empty()) at.literal("[PC]");
    return digits;
}

/// <mnemonic>\s+<prefix>([0-9A-F]+), R(\d+)$
std::optional<register_form> register_operand_form(std::string_view text, std::string_view mnemonic,
                                                   std::string_view prefix) {
    cursor at(text);
    if (!at.literal(mnemonic) || at.run(is_space).empty() || !at.literal(prefix)) return std::nullopt;
    const std::string_view number = at.run(is_upper_hex);
    if (number.empty() || !at.literal(", R")) return std::nullopt;
    const std::string_view reg = at.run(is_digit);
    if (reg.empty() || !at.at_end()) return std::nullopt;
    return register_form{number, reg};
}

} // namespace

namespace {
/// The digits of the one address operand of `text`; empty when it has none.
std::string_view single_target_digits(std::string_view text) {
    cursor at(text);
    if (at.run(is_word).empty() || at.run(is_space).empty()) return {};
    const std::string_view digits = address_operand(at);
    if (digits.empty() || !at.at_end()) return {};
    return digits;
}
} // namespace

std::optional<u32> single_target(std::string_view text) {
    const std::string_view digits = single_target_digits(text);
    if (digits.empty()) return std::nullopt;
    return address_from_hex(digits);
}

std::optional<u32> exact_single_target(std::string_view text) {
    const std::string_view digits = single_target_digits(text);
    // Up to six digits: the value is within 24 bits, as printed.
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    return address_from_hex(digits);
}

std::optional<u32> call_target(std::string_view text) {
    cursor at(text);
    if (!at.literal("call") || at.run(is_space).empty()) return std::nullopt;
    const std::string_view digits = address_operand(at);
    if (digits.empty() || !at.literal(",")) return std::nullopt;
    at.run(is_not_line_end);
    if (!at.at_end()) return std::nullopt;
    return address_from_hex(digits);
}

std::optional<register_form> byte_load_form(std::string_view text) {
    return register_operand_form(text, "mov.b", "");
}

std::optional<register_form> bit_test_form(std::string_view text) {
    return register_operand_form(text, "test1", "#");
}

} // namespace rec
