// The message table: ids, keys and the English texts others rely on.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tr/check.h"
#include "tr/messages.h"

namespace {

// Pins down the message table, so that a change to an id, a key or an English text shows up at
// once. The ranges list the ids group by group and are walked in order, each picking up where the
// last one stopped, until the whole table is covered. Other tests tie the named constants to fixed
// numbers, keep the keys unique and compare chosen texts byte for byte. The last one goes through
// every text for rules of form and checks totals, which have to be updated when texts change on
// purpose.
struct id_range {
    // Both ends belong to the range.
    int first, last;
    const char* first_key;
    const char* last_key;
};

// The groups of ids as other code knows them: each range starts where the
// previous one ended.
const id_range ranges[] = {
    {0, 22, "ON", "HINT_CHOOSE"},
    {23, 42, "M_RESUME", "M_QUIT_HELP"},
    {43, 124, "D_SCALE", "D_STANDARD"},
    {125, 142, "CPU_NOTICE", "CPU_TODO_LOWER_SCALE"},
    {143, 148, "S_VOLUME", "S_EFFECTS_HELP"},
    {149, 165, "G_LANGUAGE", "G_UPDATES_HELP"},
    {166, 193, "P_ARCADE", "A_SERVICE_HELP"},
    {194, 244, "P_CHEATS_RESTART", "C_VEXEL_GOLD"},
    {245, 312, "CTL_UP", "PAD_DPAD_RIGHT"},
    {313, 323, "SETUP_PRESS", "SETUP_TIMEOUT"},
    {324, 396, "BANNER_PRESS", "ROOM2_AWAY_SAID"},
    {397, 436, "NOTICE_DROPPED", "MR_LEAVE_GO"},
    {437, 472, "ONLINE", "HOSTS_ROOM"},
    {473, 493, "HINT_JOIN", "KEY_OK"},
    {494, 518, "P_ROOM", "BUTTON_WATCH_AGAIN"},
    {519, 550, "P_CREATE_ROOM", "ROOM_CODE_BAD"},
    {551, 570, "P_MORE", "OS_ZIRAVED_HELP"},
    {571, 598, "P_PLAY_ADDRESS", "DIRECT_THEN_RELAY"},
    {599, 632, "STEP_SEARCH", "USUALLY_WIFI"},
    {633, 657, "ST_GETTING_READY", "PLAYING_PRESS_START"},
    {658, 689, "NO_LOBBY", "ONLINE_DOWN"},
    {690, 712, "NET_HOST_SETTINGS", "NET_WATCH_START"},
    {713, 750, "WATCHING", "LINK_FINISH_FIRST"},
    {751, 756, "ROMS_CHOOSE", "ROMS_BAD_SET"},
    {757, 761, "FAIL_VIDEO", "CORE_STOPPED"},
    {762, 768, "MR_LEAVE_ROOM_HELP", "WATCH_GAME_STOPPED"},
};

TEST(TrMessages, IdRangesCoverTheTableWithoutGaps) {
    // Checked before the loop, which reads the key table at fixed positions up to 768; a shorter
    // table must end the test here.
    ASSERT_EQ(tr::message_count, 769u);
    int next = 0;
    for (const id_range& r : ranges) {
        SCOPED_TRACE(r.first_key);
        // A gap or an overlap between two groups shows here: after 0 to 22 the next must start at
        // 23. An id inserted in the middle of the table moves all the ranges behind it.
        EXPECT_EQ(r.first, next);
        EXPECT_STREQ(tr::key_names[r.first], r.first_key);
        EXPECT_STREQ(tr::key_names[r.last], r.last_key);
        next = r.last + 1;
    }
    EXPECT_EQ(next, 769);
    EXPECT_EQ(tr::ON, 0);
    EXPECT_EQ(tr::FAIL_VAREDIILE, 760);
}

TEST(TrMessages, IdsOtherCodeQuotes) {
    // These are the constants themselves, while the ranges read the key names by position; the two
    // together keep constants and names in step. LANG_AUTO, for example, is 14, inside the first
    // range of 0 to 22.
    const std::pair<int, int> ids[] = {
        {tr::LANG_AUTO, 14},          {tr::G_PLAY_STYLE, 151},   {tr::G_PLAY_STYLE_HELP, 152},
        {tr::G_RESET, 155},           {tr::G_RESET_HELP, 156},   {tr::G_ZIP_FILTER, 157},
        {tr::ROOM2_STREAK, 333},      {tr::ROOM2_LOST_NEXT, 335}, {tr::ROOM2_TO_LINE, 336},
        {tr::ROOM2_STREAK_1, 372},    {tr::ROOM2_MORE_N, 384},   {tr::ROOM2_WINS_N, 385},
        {tr::ROOM2_AWAY_SAID, 396},   {tr::ROMS_CHOOSE, 751},    {tr::ROMS_BAD_SET, 756},
    };
    for (auto [id, expected] : ids) EXPECT_EQ(id, expected) << tr::key_names[id];
}

TEST(TrMessages, KeysAreUniqueUpperCaseIdentifiers) {
    std::set<std::string> seen;
    for (const char* key : tr::key_names) {
        // Has to stop the test, as the loop below would read through a null key.
        ASSERT_TRUE(key && *key);
        // The letters are compared as plain ASCII ranges, so the result doesn't hang on the C
        // locale as isupper would.
        for (const char* c = key; *c; ++c)
            EXPECT_TRUE((*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_') << key;
        // The insert reports false for a key already seen. Two messages under one key would leave
        // a search by key with two possible ids.
        EXPECT_TRUE(seen.insert(key).second) << key;
    }
}

// Texts quoted byte for byte, chosen for what is easy to get wrong: no-break
// spaces, dashes, runs of spaces, line breaks and quotes.
TEST(TrMessages, EnglishTextsKeepTheirExactBytes) {
    // The escapes are UTF-8: C2 A0 is a no-break space, C2 B7 a middle dot, E2 80 93 an en dash,
    // E2 80 94 an em dash and E2 80 A6 an ellipsis. Written as bytes, they can't be mistaken for
    // the plain characters they resemble.
    const std::pair<tr::text, const char*> cases[] = {
        {tr::P1_VS_P2, "{p1} \xC2\xA0vs\xC2\xA0 {p2}"},
        {tr::LINE_HOSTING_ROOM, "Hosting   room {code}"},
        {tr::LINE_HOSTING_A_ROOM, "Hosting   a room"},
        {tr::ROOM_NAME_LETTERS, "Letters, numbers and  !  .  -  '"},
        {tr::NAME_LETTERS, "Letters, numbers and  !  .  -"},
        {tr::C_SEED_HINT, "Letters type   Backspace delete   Enter play it   Esc cancel   (a pad: Up / Down the "
                          "letter, Right the next, Left delete, A play it, B cancel)"},
        {tr::ROOM2_GET_READY_N, "GET READY \xE2\x80\x94 {n}"},
        {tr::ROWS_RANGE, "{from}\xE2\x80\x93{to} of {n}"},
        {tr::ROOM2_MORE_N, "\xE2\x80\xA6 {n} more"},
        {tr::ROOM2_CHIP_LINE_READY, "IN LINE: #{n} \xC2\xB7 READY"},
        {tr::ROMS_CHOOSE, "Choose your copy of Ringfall: the arcade \"qk\" set (qk.zip).\n\n{where}"},
        {tr::ROMS_NOT_A_SET, "{file} isn't the Ringfall arcade set.\n\nChoose your qk.zip.\n\n{where}"},
        {tr::ROMS_BAD_SET, "{why}\n\nChoose the arcade \"qk\" set (qk.zip)."},
        {tr::CODE_PASTE, "Type it, or paste with{keys}"},
        {tr::ROOM2_PAIR_BARRED, "You and {name} couldn't connect twice in a row: you're AWAY. With READY on you'll "
                                "play someone else first, or {name} again in a few minutes."},
        {tr::FAIL_VAREDIILE, "Couldn't varediile the game ({file} missing or unusable, or no executable memory): "
                             "running it on the slower interpreter instead."},
    };
    for (auto [id, text] : cases) EXPECT_STREQ(tr::english[id], text) << tr::key_names[id];
}

TEST(TrMessages, EnglishTextsKeepTheShapeOfTheTable) {
    // The length is in bytes, so an em dash adds three. The second total counts texts with at
    // least one placeholder, not the placeholders.
    std::size_t longest = 0, with_placeholders = 0;
    std::map<std::string, int> names;  // name -> texts that carry it
    for (std::size_t id = 0; id < tr::message_count; ++id) {
        const std::string text = tr::english[id];
        const std::string key = tr::key_names[id];
        EXPECT_FALSE(text.empty()) << key;
        // No English text may hold an opening angle bracket, so none can contain a markup tag.
        EXPECT_EQ(text.find('<'), std::string::npos) << key;
        // Works both ways: texts with a ROMS_ key must have a line break, and the others mustn't.
        // ROMS_COPIED_INTO is the one exception.
        EXPECT_EQ(text.find('\n') != std::string::npos, key.starts_with("ROMS_") && key != "ROMS_COPIED_INTO") << key;
        longest = std::max(longest, text.size());
        const std::vector<std::string> found = tr::placeholders_of(text);
        if (!found.empty()) ++with_placeholders;
        // The set folds repeats within one text, so ROOM2_PAIR_BARRED, which has {name} twice,
        // adds one to that name's count.
        for (const std::string& name : std::set<std::string>(found.begin(), found.end())) {
            ++names[name];
            EXPECT_FALSE(name.empty()) << key;
            // Names are small ASCII letters and digits only; since names match by case, a capital
            // would be a different name.
            for (char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << key;
        }
        // Braces come only in placeholder pairs.
        std::size_t braces = 0;
        for (char c : text) braces += c == '{' || c == '}';
        // Repeats count here, unlike in the set above: ROOM2_PAIR_BARRED has two placeholders and
        // four braces. A stray brace would make the numbers differ.
        EXPECT_EQ(braces, 2 * found.size()) << key;
    }
    EXPECT_EQ(longest, 423u);
    EXPECT_EQ(with_placeholders, 145u);
    // This has to come before the counts below, because reading a map with [] adds a missing name
    // and would change its size.
    EXPECT_EQ(names.size(), 45u);
    // A few of the names' counts, as callers rely on them.
    EXPECT_EQ(names["name"], 37);
    // Counts are texts that carry the name, not the times it appears.
    EXPECT_EQ(names["n"], 32);
    EXPECT_EQ(names["code"], 18);
    EXPECT_EQ(names["why"], 14);
    EXPECT_EQ(names["control"], 6);
}

}  // namespace
