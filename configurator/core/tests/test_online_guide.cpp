/*
 * Checks that the guide host comes from its environment variable when that is set and non-empty,
 * and from the built-in value otherwise. Opening a page must join host and path with a single
 * slash, seen through a stub opener.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher.h"
#include "online_guide.h"

TEST(OnlineGuide, HostFromTheEnvironmentOrBuiltIn)
{
    std::vector<std::string> opened;
    set_document_opener([&](const std::string& t) { return opened.push_back(t), true; });
    unsetenv(kGuideHostVariable);
    EXPECT_EQ(guide_host(), kGuideHost);
    setenv(kGuideHostVariable, "", 1);
    EXPECT_EQ(guide_host(), kGuideHost);
    setenv(kGuideHostVariable, "http://intranet:8080//", 1);
    EXPECT_TRUE(open_guide_page("/drafts/pg_birch/ch-iic.html"));
    EXPECT_EQ(opened, std::vector<std::string>{"http://intranet:8080/drafts/pg_birch/ch-iic.html"});
    unsetenv(kGuideHostVariable);
    set_document_opener(nullptr);
}
