/*
 * Checks how find_data_dir picks the data folder, using a table of cases that each carry their own
 * environment map, passwd home and expected result. The expected paths show the rules:
 * XDG_DATA_HOME counts only when it is absolute and non-empty. Otherwise ".local/share" is
 * appended to HOME, or to the passwd home when HOME is empty or unset, and "pelnora" goes last. A
 * home must exist even when XDG_DATA_HOME is usable.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/data_dir.h"

namespace {
struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> passwd;
    std::optional<std::string> expected;
};
}  // namespace

TEST(DataDir, FollowsXdgHomeAndPasswdRules) {
    const Case cases[] = {
        {"home only", {{"HOME", "/h"}}, "/p", "/h/.local/share/pelnora"},
        {"absolute xdg", {{"HOME", "/h"}, {"XDG_DATA_HOME", "/x/data"}}, "/p", "/x/data/pelnora"},
        {"relative xdg ignored", {{"HOME", "/h"}, {"XDG_DATA_HOME", "rel/data"}}, "/p", "/h/.local/share/pelnora"},
        {"empty xdg ignored", {{"HOME", "/h"}, {"XDG_DATA_HOME", ""}}, "/p", "/h/.local/share/pelnora"},
        {"empty home uses passwd", {{"HOME", ""}}, "/p", "/p/.local/share/pelnora"},
        {"missing home uses passwd", {}, "/p", "/p/.local/share/pelnora"},
        {"passwd home with xdg", {{"XDG_DATA_HOME", "/x"}}, "/p", "/x/pelnora"},
        {"no home at all", {}, std::nullopt, std::nullopt},
        {"empty passwd home", {{"HOME", ""}}, "", std::nullopt},
        {"xdg without any home", {{"XDG_DATA_HOME", "/x"}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup reads only the case's map, so the real process environment never reaches a
        // case. A name missing from the map reads as unset, which is not the same as an empty
        // value.
        EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        // The passwd source is a callable so a case can supply no entry (nullopt) or an empty home
        // (""). Both must yield no directory.
        auto got = find_data_dir(env, [&] { return c.passwd; });
        if (!c.expected) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->string(), *c.expected);
        }
    }
}
