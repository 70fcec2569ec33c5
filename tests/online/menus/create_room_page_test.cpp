// The create room page: its rows by the list's state, the steps of the rule
// values, what going back keeps and drops, CREATE refused and accepted, and
// its screen (rows, rule list, help strip, hints, the CREATE button).

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus_support.h"
#include "online_fixture.h"
#include "online/menus/create_room_page.h"
#include "online/menus/name_pages.h"
#include "online/menus/online_page.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/lookup.h"

namespace {

using menus_test::key_event;
using menus_test::pad_event;

// Drives the create room page on top of a pause menu and the online page: a test prepares the
// settings, pushes the page with open_page(), steps rows by index, then compares row values,
// settings and drawn markup. With list state 1 the rows are 0 for the name, 1 for Listed, 2 to 5
// for the rules and 6 for CREATE. The page edits its own copy of the rules and hands it over on
// CREATE, while Listed goes straight to the settings. The list state has to be set before
// open_page(), since the rows are chosen when the page is built.
struct CreateRoom : menus_test::OnlineMenuTest {
    void SetUp() override {
        OnlineMenuTest::SetUp();
        settings.name = "ANN";
        online.list_state = 1;
        menu->open(menu_test::plain_page("Pause", 3));
        menu->push(online_menu::page(online, settings, *menu, counted()));
    }
    // The reference is to the page on top of the menu's stack, so it is good only until that page
    // is left. A test that opens the page again has to take a new one.
    const menu_page& open_page() {
        menu->push(online_menu::create_room_page(online, settings, *menu, counted()));
        return menu->stack.back();
    }
    // Calls the row's function anew, so a setting written directly by a test shows without
    // reopening the page. The index is not checked and must be a row of the page on top.
    std::string value(int row) const { return menu->stack.back().rows[static_cast<std::size_t>(row)].value(); }
    // Draws with the menu's current selection and checks that the markup is well formed. The pad
    // argument picks the hint labels: Enter for the keyboard, A and B for the pad.
    std::string screen(bool pad = false) {
        const std::string s = menu->stack.back().screen(menu->selected, pad);
        EXPECT_EQ(menus_test::xml_problem(s), "");
        return s;
    }
};

TEST_F(CreateRoom, TheRowsWithAndWithoutTheListedRow) {
    struct Case {
        int list_state;
        std::vector<std::string> rows;
        // CREATE is the last row, so its index is one less than the row count: 6 of seven, 5 of
        // six.
        int create;
        // The closing quote belongs to the text, so "row crow" can't match a row that also has the
        // class "last". Without the Listed row, Name is itself the last of its group and gets that
        // class.
        const char* name_classes;
    };
    const std::vector<std::string> rules = {"Winner may change side", "Random fighters", "Players in the room",
                                            "Winner may change character"};
    std::vector<std::string> seven = {"Name", "Listed in Rooms"};
    seven.insert(seven.end(), rules.begin(), rules.end());
    seven.push_back("CREATE");
    std::vector<std::string> six = {"Name"};
    six.insert(six.end(), rules.begin(), rules.end());
    six.push_back("CREATE");
    // States 1 and -1 both keep the Listed row; state 3 drops it, which moves the rules and CREATE
    // up by one.
    const Case cases[] = {{1, seven, 6, "row crow\""}, {-1, seven, 6, "row crow\""}, {3, six, 5, "row crow last\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list_state);
        online.list_state = c.list_state;
        const menu_page& p = open_page();
        EXPECT_EQ(p.title, "Create room");
        EXPECT_EQ(p.note, "");
        EXPECT_EQ(labels(), c.rows);
        EXPECT_EQ(menu->selected, c.create) << "opens on CREATE";
        EXPECT_TRUE(p.rebuild_on_select && p.screen && p.on_event);
        EXPECT_FALSE(p.text_input || p.inline_notices || p.rebuild_on_height);
        for (const menu_item& r : p.rows) EXPECT_FALSE(r.info || r.heading || r.sub || r.big || r.clear || !r.key.empty());
        const std::string s = screen();
        EXPECT_TRUE(has(s, "<div class=\"" + std::string(c.name_classes) + " id=\"r0\"><div class=\"cl\">Name</div>"
                           "<div class=\"cv\"><span class=\"fbox\">ANN'S ROOM</span></div></div>"))
            << s;
        EXPECT_TRUE(has(s, "<div class=\"crstrip\"><div>Every rule can be changed later in ROOM SETTINGS. Changes count "
                           "from the next pair seated.</div></div>"));
        EXPECT_TRUE(has(s, "<div class=\"row btn crgo selected\" id=\"r" + std::to_string(c.create) + "\">CREATE</div></div></div>"));
        // Four rules in 176dp make 44dp a rule. The longer list in TheRuleListFolds stops at
        // 264dp, which is six of them.
        EXPECT_TRUE(has(s, "<div class=\"crlist scrolls\" data-row=\"0\" style=\"height: 176dp;\">"));
        EXPECT_FALSE(has(s, "crmore"));
        EXPECT_TRUE(has(s, "<div class=\"foot crfoot\"><div class=\"hint\"><div class=\"key\">Enter</div><div>create</div>"));
        // Every row's element, once.
        for (std::size_t i = 0; i < p.rows.size(); ++i) EXPECT_TRUE(has(s, "id=\"r" + std::to_string(i) + "\"")) << i;
        // Leaves the page so that the next case pushes a new one, built for its own list state, on
        // the same online page.
        menu->back();
    }
}

TEST_F(CreateRoom, TheDefaultRoomName) {
    struct Case {
        const char* name;
        const char* room_name;
        const char* shown;
    };
    // The suffix adds seven characters: a name of ten makes 17, so the final M falls off at the
    // limit of 16. A saved room name wins over the one made from the player's name.
    const Case cases[] = {
        {"ANN", "", "ANN'S ROOM"},
        {"ABCDEFGHIJ", "", "ABCDEFGHIJ'S ROO"},  // cleaned as a whole: 16 characters
        {"ANN", "THE DOJO", "THE DOJO"},
        {"A<B", "", "AB'S ROOM"},  // what a room name may not hold goes
    };
    for (const Case& c : cases) {
        settings.name = c.name;
        settings.room_name = c.room_name;
        EXPECT_EQ(online_menu::default_room_name(settings), c.shown);
        open_page();
        EXPECT_EQ(value(0), c.shown);
        menu->back();
    }
}

TEST_F(CreateRoom, StepsOfTheValues) {
    // Players in the room, through its list both ways, wrapping; a value not in it counts as no limit.
    struct Step {
        int from, step, to;
    };
    // The last three cases start outside the list. 7 counts as 0, so forward gives 2 and back
    // wraps to 16. A step of 0 moves forward like 1, so 33 also ends on 2.
    const Step steps[] = {{0, 1, 2}, {2, 1, 3}, {6, 1, 8}, {12, 1, 16}, {16, 1, 0}, {0, -1, 16},
                          {2, -1, 0}, {7, 1, 2},  {7, -1, 16}, {33, 0, 2}};
    for (const Step& s : steps) EXPECT_EQ(online_menu::step_room_max(s.from, s.step), s.to) << s.from << " " << s.step;

    // Set before opening, because the page takes its copy of the rules from the settings when it
    // is built.
    settings.rules.max = 16;
    open_page();
    EXPECT_EQ(value(4), "16");
    menu->select(4);
    // change() acts on the selected row, hence the select() before it. 16 is the end of the list,
    // so one step forward wraps to no limit and one step back returns to 16.
    menu->change(1);
    EXPECT_EQ(value(4), "No limit");
    menu->change(-1);
    EXPECT_EQ(value(4), "16");

    // The flags flip either way; Enter on a rule row steps it.
    EXPECT_EQ(value(2), "Off");
    menu->select(2);
    // A step of -1 turns the flag on just as 1 would: a flag has two values, so the direction
    // doesn't matter.
    menu->change(-1);
    EXPECT_EQ(value(2), "On");
    menu->activate();
    EXPECT_EQ(value(2), "Off");

    // Listed: 1 or 2 (On) become 0, 0 becomes 2; saved at once.
    for (const auto& [from, to] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{0, 2}}) {
        // Written while the page is open: unlike the rules, this row reads the setting itself, so
        // its value follows without a new page.
        settings.room_listed = from;
        EXPECT_EQ(value(1), from > 0 ? "On" : "Off");
        const int before = changes;
        menu->select(1);
        menu->change(1);
        EXPECT_EQ(settings.room_listed, to);
        // One step saves once. Both 1 and 2 read as On, but stepping from Off gives 2, so 1 is
        // never written here.
        EXPECT_EQ(changes, before + 1);
    }

    // Left and right on the Name row change nothing.
    menu->select(0);
    menu->change(1);
    menu->change(-1);
    EXPECT_EQ(value(0), "ANN'S ROOM");
    // The default name is only shown. It isn't stored until CREATE, so a later change of the
    // player's name still changes the default.
    EXPECT_TRUE(settings.room_name.empty());
    EXPECT_EQ(settings.rules.max, 16) << "no rule reaches the settings before CREATE";
}

TEST_F(CreateRoom, GoingBackDropsTheRulesAndKeepsListed) {
    for (const SDL_Event& e : {key_event(SDL_SCANCODE_ESCAPE), key_event(SDL_SCANCODE_BACKSPACE),
                               pad_event(SDL_GAMEPAD_BUTTON_EAST)}) {
        settings.room_listed = 0;
        // Both are put back for each way of leaving, so that a value left by the previous pass
        // can't hide a failure in this one.
        settings.rules = RoomRules{};
        open_page();
        // Steps Listed, the three flags and the player limit once each. The page's copy then
        // differs from the settings in all four rules, and dropping it is what the checks below
        // can see.
        for (int row = 1; row <= 5; ++row) {
            menu->select(row);
            menu->change(1);
        }
        EXPECT_TRUE(send(e));
        EXPECT_EQ(menu->stack.back().title, "Online");
        EXPECT_EQ(settings.room_listed, 2);
        EXPECT_FALSE(settings.rules.side || settings.rules.random || settings.rules.change);
        EXPECT_EQ(settings.rules.max, 0);
    }
    // A held Escape, Enter and the pad's South are not the page's.
    open_page();
    // The hook is called directly, not through send(), so its own answer is seen: false means the
    // page leaves the event to the menu. The reference is into the open page, which none of these
    // events may close.
    const auto& hook = menu->stack.back().on_event;
    EXPECT_FALSE(hook(key_event(SDL_SCANCODE_ESCAPE, SDLK_UNKNOWN, SDL_KMOD_NONE, true)));
    EXPECT_FALSE(hook(key_event(SDL_SCANCODE_RETURN)));
    EXPECT_FALSE(hook(pad_event(SDL_GAMEPAD_BUTTON_SOUTH)));
    EXPECT_EQ(menu->stack.size(), 3u);
}

TEST_F(CreateRoom, ARefusedCreateSaysWhyAndKeepsWhatItSet) {
    settings.room_listed = 2;
    open_page();
    menu->select(2);
    menu->change(1);  // side on
    menu->select(4);
    menu->change(1);  // at most 2
    // Not set up to reach the online service: refused.
    menu->select(6);
    menu->activate();
    EXPECT_EQ(menu->stack.back().title, "Create room");
    std::string s = screen();
    const std::string first = tr::get(tr::ONLINE_NOT_READY);
    // The expected text runs from the end of the rule list to the start of the button bar, so it
    // fixes the place of the problem line as well as its words.
    EXPECT_TRUE(has(s, "</div></div><div class=\"problem crproblem\">" + menu->escape(first) + "</div></div><div class=\"crbar\">"))
        << s;
    // CREATE writes the page's values to the settings before the room is tried, so a refusal keeps
    // them. This is also where the default name becomes a saved one.
    EXPECT_EQ(settings.room_name, "ANN'S ROOM");
    EXPECT_TRUE(settings.rules.side);
    EXPECT_EQ(settings.rules.max, 2);
    // The name and both rules go out in a single save. Listed was already 2 and its row wasn't
    // stepped, so it adds none.
    EXPECT_EQ(changes, 1);
    // A second refusal replaces the first.
    online.identity.game_id = "0123456789abcdef";
    // With the game id filled in, the entry gets past the first refusal and reaches the check of
    // the lobby's address, where plain http to a public host is turned down.
    settings.lobby = "http://example.com";
    menu->activate();
    s = screen();
    EXPECT_FALSE(has(s, menu->escape(first)));
    EXPECT_TRUE(has(s, "<div class=\"problem crproblem\">" + menu->escape(tr::get(tr::LOBBY_NOT_HTTPS)) + "</div>")) << s;
}

TEST_F(CreateRoom, CreateStartsTheRoomAndTheOnlinePageShowsIt) {
    online.identity.game_id = "0123456789abcdef";
    // Plain http is accepted for the loopback address, unlike the public host in the refusal test.
    settings.lobby = "http://127.0.0.1:9";  // nobody answers: the room waits
    settings.room_name = "THE DOJO";
    // These two rules have no row on the page. They are set here to show that CREATE hands over
    // the whole set of rules, not just the four it can change.
    settings.rules.stage = false;
    settings.rules.vexel = true;
    open_page();
    menu->select(5);
    menu->change(1);  // the winner may change character
    menu->select(6);
    menu->activate();
    ASSERT_TRUE(online.room2->member);
    EXPECT_TRUE(online.room2->member->created);
    EXPECT_TRUE(online.room2->member->rules.change);
    EXPECT_TRUE(online.room2->member->rules.vexel) << "the rules this page leaves alone go as they were";
    EXPECT_FALSE(online.room2->member->rules.stage);
    EXPECT_EQ(settings.room_name, "THE DOJO");
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(menu->stack.size(), 2u) << "the page closed";
    EXPECT_EQ(menu->stack.back().title, "Online");
    EXPECT_EQ(menu->stack.back().rows.back().label, tr::get(tr::BUTTON_LEAVE_ROOM)) << "the room's page";
}

TEST_F(CreateRoom, TheScreenFollowsTheSelection) {
    settings.room_listed = 0;
    open_page();
    struct Case {
        int row;
        // Only the beginning of the strip's text, matched right after its opening tag. The rest
        // may differ without failing the case.
        const char* strip;
        const char* first_hint;  // pad label, then text
    };
    const std::string note = tr::get(tr::CREATE_ROOM_NOTE);
    const Case cases[] = {
        {0, "Anyone with the code can watch or get in line.", "<div class=\"key\">A</div><div>change the name</div>"},
        {1, "Only players with the code. Anyone with the code", "<div class=\"key\">\xE2\x80\xB9 \xE2\x80\xBA</div><div>change</div>"},
        {4, "The most who may be in the room at once.", "<div class=\"key\">\xE2\x80\xB9 \xE2\x80\xBA</div><div>change</div>"},
        {6, "Every rule can be changed later", "<div class=\"key\">A</div><div>create</div>"},
    };
    for (const Case& c : cases) {
        menu->select(c.row);
        const std::string s = screen(true);
        EXPECT_TRUE(has(s, std::string("<div class=\"crstrip\"><div>") + c.strip)) << s;
        EXPECT_TRUE(has(s, std::string("<div class=\"foot crfoot\"><div class=\"hint\">") + c.first_hint)) << s;
        EXPECT_TRUE(has(s, "<div class=\"key\">B</div><div>back</div>"));
        EXPECT_TRUE(has(s, "selected\" id=\"r" + std::to_string(c.row) + "\""));
    }
    menu->select(1);
    // Set without reopening or selecting again, so the strip and the row's value must be read from
    // the setting at each draw.
    settings.room_listed = 2;
    EXPECT_TRUE(has(screen(), "<div>Anyone can see it and join. " + menu->escape(note) + "</div>"));
    // Listed closes the first group of rows and so has the class "last". The arrows stand around
    // the value because the row is selected.
    EXPECT_TRUE(has(screen(), "<div class=\"row crow last selected\" id=\"r1\"><div class=\"cl\">Listed in Rooms</div><div class=\"cv\">"
                              "<span class=\"arrow back\">\xE2\x80\xB9&nbsp;&nbsp;</span>On<span class=\"arrow\">&nbsp;&nbsp;\xE2\x80\xBA</span>"
                              "</div></div>"));
}

TEST_F(CreateRoom, TheRuleListFolds) {
    // This page's four rules never fold; a longer list scrolls with the selection.
    std::vector<menu_item> rows(11);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].label = "R" + std::to_string(i);
    int offset = 0;
    const auto draw = [&](int selected) {
        // The numbers after the rows are the Listed row, the first rule and CREATE, so the rules
        // are rows 2 to 9. The offset is passed by reference and carries over from one draw to the
        // next, which makes the order of the draws matter.
        return online_menu::create_room_screen(settings, "", rows, 1, 2, 10, offset, selected, false);
    };
    std::string s = draw(9);  // the eighth of eight rules
    // Six rules fit. Row 9 is rule 7 counted from 0, so the first one shown must be 7 - 6 + 1 = 2.
    EXPECT_EQ(offset, 2);
    EXPECT_TRUE(has(s, "<div class=\"crmore up on\"><div class=\"chev\"></div><div class=\"crmt\">2 MORE ABOVE</div></div>"
                       "<div class=\"crlist scrolls\" data-row=\"2\" style=\"height: 264dp;\">"))
        << s;
    // 8 rules less 6 shown less 2 above leaves none below: the block stays in the markup but is
    // empty.
    EXPECT_TRUE(has(s, "</div><div class=\"crmore down\"></div></div>"));
    s = draw(3);
    // Row 3 is rule 1, above the window that began at 2. The list scrolls back just far enough to
    // show it.
    EXPECT_EQ(offset, 1);
    s = draw(0);
    EXPECT_EQ(offset, 1) << "off the rules the list stays";
    // With the offset at 1, 8 - 6 - 1 = 1 rule is left below.
    EXPECT_TRUE(has(s, "1 MORE BELOW"));
    EXPECT_EQ(menus_test::xml_problem(s), "");
    EXPECT_EQ(online_menu::fold_block("down", 0, tr::CREATE_MORE_BELOW), "<div class=\"crmore down\"></div>");
    // The value is given as plain text and escaped by the row, so "<b>" can't break the markup.
    EXPECT_EQ(online_menu::create_room_row(rows, 3, 3, "<b>", true, "crow"),
              "<div class=\"row crow selected\" id=\"r3\"><div class=\"cl\">R3</div><div class=\"cv\"><span class=\"arrow "
              "back\">\xE2\x80\xB9&nbsp;&nbsp;</span>&lt;b&gt;<span class=\"arrow\">&nbsp;&nbsp;\xE2\x80\xBA</span></div></div>");
}

}  // namespace
