// The extra fighters' names as the Cheats page and the online settings page show them.
#include <gtest/gtest.h>

#include <string>

#include "host/menu/fighter_names.h"
#include "tr/language.h"
#include "tr/lookup.h"

namespace {

TEST(ZiravedNames, TheTableAndItsNotes) {
    const char* const english[] = {"Orvek", "Oket (Farrow)", "Talv", "Wendov (early Orvek)",
                                   "Ossin (Brevik brother)", "Ledra (Brevik brother)", "Fyor (Brevik brother)",
                                   "Vexel", ""};
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(ziraved_name_text(i), english[i]) << i;
    EXPECT_EQ(ziraved_name_text(1000), "");
    // The two notes are the language's own; the other names stay as they are.
    const int turkish = tr::language_of_locale("tr", nullptr);
    ASSERT_EQ(std::string(tr::language_code(turkish)), "tr");
    tr::set_language(turkish);
    EXPECT_EQ(ziraved_name_text(3), tr::format(tr::C_SECRET_EARLY, {{"name", "Wendov"}}));
    EXPECT_EQ(ziraved_name_text(5), tr::format(tr::C_SECRET_BREVIK, {{"name", "Ledra"}}));
    EXPECT_EQ(ziraved_name_text(1), "Oket (Farrow)");
    tr::set_language(0);
}

}  // namespace
