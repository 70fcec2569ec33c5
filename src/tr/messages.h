#pragma once
// The message table: ids, key names, English texts and the translated lists.
// The data lives in tables/*.inc, one file per language.

#include <cstddef>
#include <cstdint>

namespace tr {

/// A message id: the message's index in every table.
using text = std::uint16_t;

/// The ids, one constant per key, in the order of tables/en.inc.
enum message : text {
#define TR(key, english) key,
#include "tr/tables/en.inc"
#undef TR
    message_end
};

/// How many messages the table holds; every bound on ids is this.
inline constexpr std::size_t message_count = message_end;

/// English and the twelve translated languages (language indexes 0 to 12).
inline constexpr int table_count = 13;

/// One translated text.
struct entry {
    text id;
    const char* utf8;
};

// messages.cpp

/// The key names, indexed by id.
extern const char* const key_names[message_count];
/// The English texts, indexed by id.
extern const char* const english[message_count];
/// Each language's list of translated texts; index 0 (English) holds none.
extern const entry* const translations[table_count];
/// The lengths of those lists.
extern const std::size_t translation_counts[table_count];

}  // namespace tr
