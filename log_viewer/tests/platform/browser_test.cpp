/*
 * Checks that browser::open_url passes a URL to the opener program as exactly one unaltered
 * argument, that empty or dash-leading input is refused without starting anything, and that a
 * missing opener program gives an error naming it. A FakeOpener records the arguments it is
 * started with, and the test reads them back after each call.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/browser.h"
#include "ui_support/windows_test_util.h"

namespace {

using windows_test::FakeOpener;

TEST(BrowserOpen, UrlReachesTheOpenerAsOneUnchangedArgument) {
    FakeOpener opener;
    // The marker file sits in the opener's own directory. Every case below that uses shell syntax
    // would create this file if a shell ever interpreted the URL, so its absence at the end is the
    // second check.
    const std::string marker = (opener.dir() / "pwned").string();
    const std::string cases[] = {
        "https://example.com/download",
        "https://example.com/a b  c",
        "https://example.com/?q=\"double\"&r='single'",
        "https://example.com/;touch " + marker + ";",
        "https://example.com/$(touch " + marker + ")`touch " + marker + "`|&<>*?\\",
    };
    for (const auto& url : cases) {
        SCOPED_TRACE(url);
        // Clears the previous URL's record so that wait_args returns the arguments of this call
        // alone.
        opener.reset();
        ASSERT_TRUE(browser::open_url(url).ok());
        const auto args = opener.wait_args();
        ASSERT_TRUE(args.has_value());
        // A one-element vector equal to the input means nothing was split at spaces, stripped of
        // quotes or expanded.
        EXPECT_EQ(*args, std::vector<std::string>{url});
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a shell interpreted the URL";
}

TEST(BrowserOpen, RefusedUrlsStartNothing) {
    FakeOpener opener;
    // The empty string and the two strings that look like command-line options must each be
    // refused.
    for (const char* url : {"", "-e", "--help"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(browser::open_url(url).ok());
    }
    // Gives any opener that was wrongly started time to run before ran() is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(opener.ran());
}

TEST(BrowserOpen, MissingOpenerIsAnError) {
    // The second argument names the opener program; this name is not expected to exist on any
    // system.
    const auto r = browser::open_url("https://example.com", "pelnora-no-such-opener");
    ASSERT_FALSE(r.ok());
    // The error message must contain the program's name, so the user can see which opener is
    // missing.
    EXPECT_NE(r.error().message.find("pelnora-no-such-opener"), std::string::npos);
}

}  // namespace
