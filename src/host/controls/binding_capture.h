#pragma once
// Rebinding by pressing: a key row or pad-button row starts a capture in the
// menu, and the next key, pad button or trigger goes into the row's slot. A
// key drives at most one slot of both players together, a pad button at most
// one slot of its player. A slot is (player 0 or 1, slot kind 0 the first
// binding or 1 the second, action).

#include <SDL3/SDL_events.h>

struct controls_host;

// binding_capture.cpp

/// A key row's activate: prompts and captures the next key.
void capture_key(const controls_host& h, int player, int slot, int action);
/// The key capture's hook: true when the slot took the key (or Backspace or Delete cleared it).
bool key_capture_hook(const controls_host& h, int player, int slot, int action, const SDL_Event& e);
/// A key row's clear.
void clear_key(const controls_host& h, int player, int slot, int action);
/// A pad-button row's activate (actions guard to menu): prompts and captures the next button or trigger.
void capture_pad_button(const controls_host& h, int player, int slot, int action);
/// The pad capture's hook: true when the slot took a button or trigger, was cleared, or View kept it.
bool pad_capture_hook(const controls_host& h, int player, int slot, int action, const SDL_Event& e);
/// A pad-button row's clear.
void clear_pad_button(const controls_host& h, int player, int slot, int action);
