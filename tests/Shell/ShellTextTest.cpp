// Values in translated texts go in at their markers only: a translation is never a format.
#include "ShellText.h"

#include <gtest/gtest.h>

TEST(ShellText, FillsMarkersInOrderAndLeavesEverythingElse)
{
    struct Case
    {
        const char* text;
        std::initializer_list<std::string> values;
        const char* filled;
    };
    const Case cases[] = {
        {"Error code: %u. Restart.", {"193"}, "Error code: 193. Restart."},
        {"%s %s Configuration", {"Duskmere 3D Screensaver", "1.1"}, "Duskmere 3D Screensaver 1.1 Configuration"},
        {"Multi-monitor: %s master", {"%n%s"}, "Multi-monitor: %n%s master"}, // a value is never read again
        {"100% %s", {"x"}, "100% x"},
        {"%s and %s", {"one"}, "one and %s"}, // a marker without a value stays
        {"no markers", {"unused"}, "no markers"},
        {"%x %n %", {"v"}, "%x %n %"},
        {"%i%d", {"1", "2"}, "12"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.filled, FillTextMarkers(test.text, test.values)) << test.text;
}
