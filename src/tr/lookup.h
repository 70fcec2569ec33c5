#pragma once
// Texts by id in the current language, placeholders filled by name, and the
// generated pseudo language.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tr/messages.h"

namespace tr {

/// The pseudo language's index, after the thirteen real languages.
inline constexpr int pseudo_language = 13;
/// Languages that have a row of texts: the thirteen and the pseudo language.
inline constexpr int language_count = 14;

/// A placeholder's name and the text put in its place.
using arg = std::pair<const char*, std::string>;

// lookup.cpp

/// Lays a language's list over a copy of the English row: later entries win; empty, null and unknown ones are skipped.
void apply_translations(std::vector<const char*>& row, const entry* entries, std::size_t count);
/// The id's text in a language; "" past the table. Builds the rows on first use.
const char* lookup(text id, int language);
/// The id's text in the current language.
std::string get(text id);
/// The same as a pointer that stays valid for the rest of the run.
const char* c_str(text id);
/// The id's text in the current language with its placeholders filled.
std::string format(text id, std::initializer_list<arg> args);
/// A template the caller holds, with its placeholders filled.
std::string fill(const std::string& tmpl, std::initializer_list<arg> args);
/// Replaces each {name} by the value of the first pair of that name; unknown names stay.
std::string substitute(const std::string& tmpl, const std::vector<std::pair<std::string, std::string>>& args);
/// The pseudo-language form of an English text.
std::string pseudo_localise(const std::string& english_text);
/// Makes a language index current for every lookup that follows.
void set_language(int language);
/// The current language index.
int language();
/// The id whose key name is exactly this, or -1.
int id_of_key(const char* key);

}  // namespace tr
