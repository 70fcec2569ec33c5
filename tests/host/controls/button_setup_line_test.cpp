// The mapping line the button set-up makes from its answers: the answered
// targets in step order, what the old mapping had for the rest on sources
// not used, the left stick on resting axes, and the spare buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/controls/button_setup.h"

namespace {

// The mapping line's first field, 32 hex digits. The old mappings and the expected lines both
// start with it.
const std::string g = "03000000341200000100000000000000";

/// Steps: Up, Down, Left, Right, Guard, Punch, Kick, Start, Menu.
std::string line(const std::vector<std::string>& fields, const std::string& old, std::vector<s16> rest, int buttons) {
    // The name is fixed to "Stick" while the old mappings say "Old", so the results also show that
    // the new name replaces the old one.
    return button_setup_line(g, "Stick", fields, old, rest, buttons);
}

// Of ten buttons the answers use b0, b1, b2, b6 and b7. The spare b3, b4, b5, b8 and b9 then go to
// y, the shoulders and the triggers, in that order.
TEST(ButtonSetupLine, AnswersInStepOrderThenTheStickThenTheSpareButtons) {
    EXPECT_EQ(line({"h0.1", "h0.4", "h0.8", "h0.2", "b0", "b1", "b2", "b7", "b6"}, "", {0, 0}, 10),
              g + ",Stick,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,x:b0,a:b1,b:b2,start:b7,back:b6,"
                  "leftx:a0,lefty:a1,y:b3,leftshoulder:b4,rightshoulder:b5,lefttrigger:b8,righttrigger:b9,");
}

TEST(ButtonSetupLine, Cases) {
    // A list of fewer than nine fields leaves the later steps unanswered, like empty fields. rest
    // holds one resting value for each axis, so its length is the number of axes.
    struct row {
        const char* what;
        std::vector<std::string> fields;
        std::string old;
        std::vector<s16> rest;
        int buttons;
        std::string fields_out;  ///< after "GUID,Stick,"
    };
    // In the first row x, b and start are answered, so the old b:b1 and start:b3 lose to them,
    // while a:b5 and back:b4 stay and follow the answers. The stick rows meet at the limit: 7999
    // off centre still counts as resting, 8000 does not. With 14 buttons the ten spare targets
    // take b0 to b9, and b10 to b13 stay unmapped.
    const row rows[] = {
        {"a skipped step keeps the old mapping's field for it",
         {"", "", "", "", "b0", "", "b2", "b3", ""}, g + ",Old,a:b5,b:b1,start:b3,back:b4,", {}, 0,
         "x:b0,b:b2,start:b3,a:b5,back:b4,"},
        {"an old field whose source is answered elsewhere goes",
         {"", "", "", "", "b0"}, g + ",Old,a:b0,y:b9,", {}, 0, "x:b0,y:b9,"},
        {"platform, crc, empty fields and fields without a colon go",
         {"b1"}, g + ",Old,platform:Linux,,crc:12ab,nonsense,dpdown:b4,leftx:a0,lefty:a1,", {}, 0,
         "dpup:b1,dpdown:b4,leftx:a0,lefty:a1,"},
        {"inverted and half axes share their axis", {"-a1", "+a1"}, g + ",Old,lefty:a1~,rightx:+a1,", {0, 0}, 0,
         "dpup:-a1,dpdown:+a1,"},
        {"an old mapping of fewer than three fields is nothing", {"b0"}, g + ",Old", {}, 0, "dpup:b0,"},
        {"axes resting off-centre make no stick", {}, "", {0, 8000}, 0, ""},
        {"axes resting within 7999 make one", {}, "", {-7999, 7999}, 0, "leftx:a0,lefty:a1,"},
        {"one axis makes no stick", {}, "", {0}, 0, ""},
        {"an answered stick axis makes no stick", {"+a0"}, "", {0, 0}, 0, "dpup:+a0,"},
        {"the old mapping's stick stays when the axes rest off-centre", {}, g + ",Old,leftx:a0,lefty:a1,",
         {30000, 30000}, 0, "leftx:a0,lefty:a1,"},
        {"spare targets run out after ten", {}, "", {}, 14,
         "y:b0,leftshoulder:b1,rightshoulder:b2,lefttrigger:b3,righttrigger:b4,misc1:b5,paddle1:b6,paddle2:b7,"
         "paddle3:b8,paddle4:b9,"},
        {"spare buttons skip targets the old mapping holds", {"b0"}, g + ",Old,leftshoulder:b7,", {}, 3,
         "dpup:b0,leftshoulder:b7,y:b1,rightshoulder:b2,"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(line(r.fields, r.old, r.rest, r.buttons), g + ",Stick," + r.fields_out);
    }
}

} // namespace
