#pragma once
// The markup texts the menu writes into its documents, made apart from the
// documents so that they can be read as text.

#include <string>
#include <vector>

#include "host/menu/menu_page.h"

// page_markup.cpp

/// The text with "&", "<" and ">" escaped; every other byte as it is.
std::string escape_markup(const std::string& text);
/// Escaped text that keeps its runs of spaces, which some texts space their
/// parts with and the markup would fold into one: all but a run's last space
/// are no-break spaces, so a line can still break there. Line breaks are left
/// as they are.
std::string spaced_markup(const std::string& text);
/// Escaped text for a box that wraps its lines, its runs of spaces kept: in
/// Japanese and Chinese, which write without spaces, each stretch between two
/// places a line may break at (never before closing punctuation or small kana,
/// never after an opening bracket, never inside a word of kana) goes in a span
/// of its own.
std::string wrapping_markup(const std::string& text);
/// A key cap: the escaped text in a span of class "key".
std::string key_span(const std::string& text);
/// The breadcrumb of the open pages, escaped: empty with the root alone.
std::string breadcrumb_markup(const std::vector<menu_page>& stack);
/// A list page's rows, each with its status line; capture_row is the row a
/// running capture is on (-1 none): its value has no arrows.
std::string rows_markup(const menu_page& page, int selected, int capture_row);
/// The key hint bar in the current language.
std::string hint_markup();
/// The notice card; empty for an empty title.
std::string notice_markup(const std::string& title, const std::string& sub, const std::string& small);
/// The banner; empty for an empty title.
std::string banner_markup(const std::string& title, const std::string& sub, const std::string& key);
