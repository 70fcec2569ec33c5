#pragma once
// The in-game menu: a stack of pages drawn through the UI library on the SDL
// renderer, the input that moves through them while the menu is open, and the
// overlay (toasts, notices, the banner) drawn every frame whether the menu is
// open or not. Main thread only.
//
// Fields are public where the host, the pages and the online screens read or
// write them directly (the stack, the selection, the open state, the capture
// hook, the timed rebuild).

#include <SDL3/SDL_events.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/common/types.h"
#include "host/menu/menu_page.h"

struct SDL_Window;
struct SDL_Renderer;
struct vs_info;
struct net_stats;
namespace Rml {
class Element;
class ElementDocument;
}

/// A box in render-output pixels.
struct menu_box {
    float left = 0, top = 0, right = 0, bottom = 0;
};

class game_menu {
public:
    /// An empty, closed menu; nothing of the UI library is touched.
    game_menu();
    /// Removes the context and shuts the library down when this menu started it.
    ~game_menu();
    game_menu(const game_menu&) = delete;
    game_menu& operator=(const game_menu&) = delete;

    // game_menu.cpp: pages, rows and the stack

    /// Opens the menu on a new root page (only with a loaded menu document).
    void open(menu_page&& page);
    /// Opens a deeper page.
    void push(menu_page&& page);
    /// Back to the page below; closes the menu at the root.
    void back();
    /// Closes the menu and drops all pages.
    void close();
    /// A new version of the top page in its place; row -1 keeps the row with the same key.
    void replace(menu_page&& page, int row = -1);
    /// Moves the selection to a row, without a rebuild.
    void select(int row);
    /// Up (-1) or down (+1), wrapping, skipping info rows.
    void move(int d);
    /// Left (-1) or right (+1) on the selected row.
    void change(int d);
    /// Like change, but a value at the end of its range runs round to the other end.
    void change_wrap(int d);
    /// The selected row's activate (or a step of +1 on a row that only changes).
    void activate();
    /// The selected row's clear.
    void clear_row();
    /// A modal capture of the next input: the hook sees it; true ends the capture.
    void capture(std::string prompt, std::function<bool(const SDL_Event&)> hook, std::function<void()> on_cancel);
    /// Ends a capture without calling its cancel callback.
    void end_capture();
    /// Rewrites the top page (deferred while a click is held).
    void refresh();
    /// refresh while the menu is shown.
    void refresh_if_open();
    /// Asks for a rebuild at a time; the earliest request wins.
    void rebuild_by(u64 at_ms);

    // menu_markup.cpp: the markup of pages and the reading of laid-out documents

    /// Writes the top page into its document.
    void rebuild();
    /// The text with &, < and > escaped for markup.
    static std::string escape(const std::string& text);
    /// The attributes that make an element of a screen page act as row `row`.
    static std::string row_attrs(int row, int selected, const std::string& classes);
    /// Element "r" + row exists in the screen document and has a width.
    bool screen_row_shown(int row);
    /// The nearest row of a screen page in a direction.
    void move_spatial(int dx, int dy);
    /// Scrolls the rows so that the selected one is seen.
    void scroll_to_selected();
    /// Writes the note: the capture prompt, the row's help or the page's note.
    void show_note();
    /// The absolute border box of row `row` while the menu is open; false when not shown.
    bool row_box(int row, float& left, float& top, float& right, float& bottom);

    // menu_input.cpp: events while the menu is open

    /// True when the menu consumed the event.
    bool handle_event(const SDL_Event& e);
    /// Starts or stops SDL text input as the page and the input mode ask.
    void update_text_input();
    /// The row of the top page that element "r" + n stands for, or -1.
    int row_at(int n);

    // menu_load.cpp: start-up, language and drawing

    /// Loads the library, the fonts and the documents; false when the menus can't run.
    bool load(SDL_Window* window, SDL_Renderer* renderer, const std::string& assets);
    /// The menu document is loaded.
    bool loaded() const;
    /// The current language's font fallback, body classes and key hints.
    void apply_language();
    /// Draws the menu and the overlay for this frame; without draw only lays
    /// them out as drawing would (the layout self-checks need no pixels).
    void render(bool show_fps, bool draw = true);
    /// The window's height in the 1280 x 720 design space; 720 without a usable size.
    float layout_height() const;
    /// The menu's title (escaped).
    void set_title(const std::string& text);
    /// The version line under the menu (escaped).
    void set_version(const std::string& text);
    /// The window given to load.
    SDL_Window* window() const;
    /// Asks the library to let go of its textures.
    void release_textures();

    // menu_overlay.cpp: toasts, notices and the banner

    /// Shows a toast for that many seconds of running clock; an empty text removes it.
    void toast(const std::string& text, double seconds);
    /// Shows the notice card; an empty title removes it.
    void notice(const std::string& title, const std::string& sub, const std::string& small);
    /// Shows the banner; an empty title removes it; key: a key cap after the title.
    void banner(const std::string& title, const std::string& sub, const std::string& key);
    /// Decides and writes what of the overlay is seen; without force only on a change.
    void sync_overlay(bool force);
    /// Draws the notice card's turning ring.
    void draw_spinner();

    // menu_hud.cpp: the online match HUD

    /// Shows the versus card for at least that many seconds; the same card
    /// already showing is only extended.
    void vs(const vs_info& info, double seconds);
    /// Ends a showing versus card at the next drawing.
    void end_vs();
    /// The connection line: a dot and the text, coloured by level (0 good, 1 fair, 2 poor).
    void set_net(const std::string& text, int level);
    /// Writes the connection element when its markup or classes changed.
    void set_net_markup(const std::string& markup, const char* classes);
    /// The connection panel drawn from the record.
    void set_net_stats(const net_stats& stats);
    /// The frame-rate text, written only when it changed.
    void set_fps(const std::string& text);
    /// Draws the versus card's backdrop for a w x h output and fades the card with it.
    void draw_vs_badge(int w, int h);
    /// The versus card's fade at a time: 0 to 1 over its first and last 250 ms.
    float vs_fade(u64 now) const;

    // menu_checks.cpp: layout self-checks (nothing in the program calls them)

    /// The first of: rows that scroll, a help text too wide or tall, a panel past the window.
    std::string page_fit();
    /// Text lines that run past their boxes or the window.
    std::vector<std::string> overflow();
    /// Texts over texts, and painted boxes over texts.
    std::vector<std::string> clashes();
    /// Row labels that start with a space or off the rows' common column.
    std::vector<std::string> misaligned();
    /// The boxes of the visible elements with this class on the page.
    std::vector<menu_box> boxes(const std::string& class_name);
    /// The text of the first element with all these classes (blank-separated).
    std::string class_text(const std::string& classes);

    // Navigation.
    std::vector<menu_page> stack;   ///< open pages, root first
    std::vector<int> saved_rows;    ///< the selection of each page below the top
    int selected = 0;               ///< the top page's selected row
    bool shown = false;             ///< the menu is open
    std::string capture_prompt;
    std::function<bool(const SDL_Event&)> capture_hook;  ///< empty: no capture
    std::function<void()> capture_cancel;
    bool click_held = false;        ///< the left button went down while the menu was open
    bool refresh_pending = false;   ///< a refresh waits for the button's release
    bool select_rebuild = false;    ///< rebuild at the next frame
    u64 rebuild_at = 0;             ///< a timed rebuild, ms of the menu's clock; 0 none

    // The record of the last rebuild and the scroll memory.
    std::vector<std::pair<std::string, std::string>> shown_rows;  ///< (key, label) of each row
    std::size_t shown_depth = 0;
    std::string shown_title;
    int screen_height = 0;          ///< the rounded layout height at the last screen-page rebuild
    std::string scroll_title;       ///< the screen page whose scroll place is kept
    float scroll_top = 0;
    bool pointer_moved = false;     ///< the mouse moved since the last rebuild

    // Input.
    bool pad_mode = false;          ///< the gamepad is in use
    bool text_input_on = false;     ///< SDL text input is started for the window
    bool text_started = false;      ///< this very event switched text input on
    bool mouse_seen = false;
    int mouse_x = 0, mouse_y = 0;   ///< render-output pixels
    int stick_x = 0, stick_y = 0;   ///< the left stick's latched directions

    // Overlay.
    std::string toast_text;         ///< empty: no toast
    u64 toast_until = 0;            ///< end of the running toast clock; 0 stopped
    double toast_left = 0;          ///< seconds still to run while the clock is stopped
    std::string notice_key = "\n\n";
    std::string banner_key = "\n\n";
    std::string overlay_key;

    // The online match HUD's state, read by the overlay and the frame's drawing.
    std::string vs_markup;          ///< the markup last written into the card
    u64 vs_from = 0;                ///< start of the VS now showing, ms of the menu's clock
    u64 vs_until = 0;               ///< end of the VS; 0: no VS showing
    bool vs_menu_state = false;     ///< the open state last applied to the card's visibility
    std::string net_key = "-";      ///< markup + "\n" + classes last written to the connection element
    std::string fps_text;           ///< text last written to the frame-rate element

    /// The millisecond clock of toasts, timed rebuilds and the spinner (SDL_GetTicks).
    std::function<u64()> now_ms;
    /// Whether the left mouse button is down now (SDL_GetMouseState).
    std::function<bool()> left_button_down;
    /// A program link pasted into a text field: handed to the program, which
    /// follows it as a link it was given; empty: such a paste does nothing.
    std::function<void(const std::string&)> link_pasted;

    /// The private part: the UI library's objects (game_menu_private.h).
    struct impl;
    /// For the menu's own files and its tests.
    impl& parts() { return *p; }

private:
    std::unique_ptr<impl> p;

    // menu_hud.cpp: the online match HUD's steps in the frame's drawing.
    void vs_expire(u64 now);
    void vs_follow_menu();
    /// The connection line and panel beside an open menu's panel, hidden under a full screen.
    void net_follow_menu();
    void fit_vs_names(Rml::Element* vs_element);
    /// The flags' sprites into a document's style sheet (the overlay's and the online screens').
    void add_flag_sprites(Rml::ElementDocument* doc, const std::string& assets);

    // Steps shared by the files above.
    void cancel_capture();
    void settle_toast_clock(u64 now);
    bool inline_page() const;
    /// The menu is open on a full-screen page: toasts and notices go into its note.
    bool screen_page() const;
    void run_toast_clock(u64 now);
    void write_list_page();
    void write_screen_page();
    void shut_library();
};

/// While a match's board boots: keeps the window answering and a showing
/// versus card up (at least a second more), drawn over black. Only pumps
/// events, never handles them.
void vs_boot_progress(game_menu& menu, SDL_Renderer* renderer);
