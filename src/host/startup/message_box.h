#pragma once
// Message boxes. A hidden run (QK_HIDDEN, the scripted tests) never shows a
// dialog that would wait for a click: the text goes to the log instead.

#include <string_view>

#include "core/common/types.h"
#include "tr/messages.h"

// message_box.cpp

/// A simple box titled "Ringfall" without a parent window, with SDL's message
/// box flags; SDL's answer. Hidden: logs "(hidden: no dialog) TEXT", false.
bool show_message_box(u32 flags, std::string_view text);

/// A start-up failure: the text with SDL's last error as {why} to the log,
/// then shown with the error flag. The caller ends with exit code 1.
void fatal_error_box(tr::text id);
