/*
 * Turns the table files into arrays by including them under different definitions of TR. en.inc is
 * read twice, for key names and for English texts, and each translated file once, into a list of
 * entries. The exported arrays then give each list's start and length by language index.
 */
#include "tr/messages.h"

#include <initializer_list>

namespace tr {

// Both arrays come from the same lines in the same order, so one id fits both.
const char* const key_names[message_count] = {
#define TR(key, english) #key,
#include "tr/tables/en.inc"
#undef TR
};

const char* const english[message_count] = {
#define TR(key, english) english,
#include "tr/tables/en.inc"
#undef TR
};

namespace {

// Initializer lists, unlike arrays, may be empty: a language whose file
// holds no line yet is simply not translated. Index 0, English, has none.
#define TR(key, translated) entry{key, translated},
// The order is that of the language table in language.cpp: zh-Hant, index 4, must be the fifth
// list. The entries live as long as lists, so pointers to them stay valid.
constexpr std::initializer_list<entry> lists[table_count] = {
    {},
    {
#include "tr/tables/ko.inc"
    },
    {
#include "tr/tables/ja.inc"
    },
    {
#include "tr/tables/zh-Hans.inc"
    },
    {
#include "tr/tables/zh-Hant.inc"
    },
    {
#include "tr/tables/es.inc"
    },
    {
#include "tr/tables/pt-BR.inc"
    },
    {
#include "tr/tables/fr.inc"
    },
    {
#include "tr/tables/ru.inc"
    },
    {
#include "tr/tables/de.inc"
    },
    {
#include "tr/tables/it.inc"
    },
    {
#include "tr/tables/pl.inc"
    },
    {
#include "tr/tables/tr.inc"
    },
};
#undef TR

// An empty list gives null with a count of 0, so readers must go by the count.
constexpr const entry* list_start(int language) { return lists[language].size() ? lists[language].begin() : nullptr; }
constexpr std::size_t list_size(int language) { return lists[language].size(); }

}  // namespace

const entry* const translations[table_count] = {
    list_start(0), list_start(1), list_start(2),  list_start(3),  list_start(4),
    list_start(5), list_start(6), list_start(7),  list_start(8),  list_start(9),
    list_start(10), list_start(11), list_start(12),
};

// Must follow the order of translations, since readers use the same index for both.
const std::size_t translation_counts[table_count] = {
    list_size(0), list_size(1), list_size(2),  list_size(3),  list_size(4),
    list_size(5), list_size(6), list_size(7),  list_size(8),  list_size(9),
    list_size(10), list_size(11), list_size(12),
};

}  // namespace tr
