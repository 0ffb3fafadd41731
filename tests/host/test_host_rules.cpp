/*
 * Checks the host's small rules by value: text conversion and checking, command line arguments,
 * DPI scaling, the title bar's theme and the project's paths. The table-driven suites run one body
 * per row, and plain tests cover what needs a loop or several calls. The text rules share one
 * outcome: malformed input gives an empty string, not a repaired or shortened one. The argument
 * test builds on that, since one bad argument must come out empty without disturbing its
 * neighbours.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host_rules.h"

using namespace vesko::host;

namespace {

struct Utf16Case {
    // Becomes the test's suffix through the lambda at the end of the table, so it must be unique
    // in the suite and hold only letters, digits and underscores.
    const char *name;
    std::u16string in;
    std::string out;
};

class Utf16ToUtf8 : public ::testing::TestWithParam<Utf16Case>
{
};

TEST_P(Utf16ToUtf8, ConvertsOrGivesEmpty)
{
    EXPECT_EQ(utf8FromUtf16(GetParam().in), GetParam().out);
}

// The broken rows reuse the halves of the `pair` row: U+1F4FA is 0xD83D then 0xDCFA. They are
// built from char16_t values because a literal may not name a lone surrogate. The last row ends in
// a proper pair, yet the stray half before it empties the whole result.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16ToUtf8,
    ::testing::Values(Utf16Case{"ascii", u"--lang=en", "--lang=en"}, Utf16Case{"cyrillic", u"Київ", "Київ"},
                      Utf16Case{"empty", u"", ""}, Utf16Case{"lastBmp", u"\uFFFF", "\xEF\xBF\xBF"},
                      Utf16Case{"pair", u"tv \U0001F4FA", "tv \xF0\x9F\x93\xBA"},
                      Utf16Case{"highest", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
                      Utf16Case{"highAtEnd", {u'a', char16_t(0xD83D)}, ""},
                      Utf16Case{"lowAlone", {char16_t(0xDCFA), u'a'}, ""},
                      Utf16Case{"highThenLetter", {char16_t(0xD83D), u'a', char16_t(0xDCFA)}, ""},
                      Utf16Case{"reversedPair", {char16_t(0xDCFA), char16_t(0xD83D)}, ""},
                      Utf16Case{"twoHighsThenLow", {char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDCFA)}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

struct Utf8Case {
    const char *name;
    std::string in;
    bool valid;
};

class Utf8Check : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8Check, KeepsWellFormedOnly)
{
    EXPECT_EQ(utf8OrEmpty(GetParam().in), GetParam().valid ? GetParam().in : std::string());
}

// Several rows sit on either side of a limit: E0 A0 80 is U+0800, the first to need three bytes,
// while E0 9F BF would be U+07FF written too long; F4 8F BF BF is U+10FFFF and F4 90 80 80 would
// be one past it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Check,
    ::testing::Values(
        Utf8Case{"ascii", "--fullscreen", true}, Utf8Case{"cyrillic", "Київ", true}, Utf8Case{"empty", "", true},
        Utf8Case{"smallestThreeByte", "\xE0\xA0\x80", true}, Utf8Case{"highest", "\xF4\x8F\xBF\xBF", true},
        Utf8Case{"latin1", "caf\xE9", false}, Utf8Case{"overlongSlash", "\xC0\xAF", false},
        Utf8Case{"overlongThreeByte", "\xE0\x9F\xBF", false}, Utf8Case{"encodedSurrogate", "\xED\xA0\x80", false},
        Utf8Case{"aboveUnicode", "\xF4\x90\x80\x80", false}, Utf8Case{"cutAtEnd", "ok\xE2\x82", false},
        Utf8Case{"strayContinuation", "\x80ok", false}, Utf8Case{"fiveByteLead", "\xF8\x88\x80\x80\x80", false}),
    [](const auto &info) { return std::string(info.param.name); });

// Every Unicode scalar value in one text: the converter's output is as long as UTF-8 says and is
// itself well-formed, so the two rules agree everywhere and not just on the cases above.
TEST(HostRules, AllScalarValuesConvertAndCheckConsistently)
{
    std::u16string all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values, and a single unpaired one would turn the whole
        // converted text into an empty string.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        if (c < 0x10000) {
            all.push_back(char16_t(c));
        } else {
            // For U+1F4FA the offset is 0xF4FA: its upper bits give 0x3D, so 0xD83D, and its lower
            // ten give 0xFA, so 0xDCFA.
            all.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            all.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    const std::string utf8 = utf8FromUtf16(all);
    // The three-byte range holds 63488 code points less the 2048 surrogates, hence 61440. The
    // count includes U+0000, so a zero inside the text must not end it.
    EXPECT_EQ(utf8.size(), 128u * 1 + 1920u * 2 + 61440u * 3 + 1048576u * 4);
    EXPECT_EQ(utf8OrEmpty(utf8), utf8);
}

TEST(HostRules, EntryArgumentsDropTheProgramAndEmptyOnlyTheBadOne)
{
    const std::vector<std::u16string> line = {u"C:\\Program Files\\Vesko TV\\vesko_tv.exe", u"--lang=uk",
                                              std::u16string{u'x', char16_t(0xD800)}, u"Київ"};
    // The bad argument keeps its place as an empty string, so those after it do not shift.
    EXPECT_EQ(entryArguments(line), (std::vector<std::string>{"--lang=uk", "", "Київ"}));
    EXPECT_TRUE(entryArguments(std::vector<std::u16string>{u"vesko_tv.exe"}).empty());
    EXPECT_TRUE(entryArguments(std::vector<std::u16string>{}).empty());

    const char *argv[] = {"/opt/vesko-tv/vesko_tv", "--lang=uk", "caf\xE9", "Київ", nullptr};
    // The count of 4 leaves out the closing nullptr; with 1 or 0 the later entries must be ignored
    // although the array holds them.
    EXPECT_EQ(entryArguments(4, argv), (std::vector<std::string>{"--lang=uk", "", "Київ"}));
    EXPECT_TRUE(entryArguments(1, argv).empty());
    EXPECT_TRUE(entryArguments(0, argv).empty());
}

struct DpiCase {
    unsigned dpi;
    double scale;
    Rect window;
};

class DpiScale : public ::testing::TestWithParam<DpiCase>
{
};

TEST_P(DpiScale, ScalesTheLogicalWindow)
{
    const DpiCase &c = GetParam();
    EXPECT_DOUBLE_EQ(scaleForDpi(c.dpi), c.scale);
    // All four numbers are scaled: at 168 DPI the 10 becomes 17.5 and rounds to 18, while 1280
    // becomes exactly 2240.
    EXPECT_EQ(scaled(kWindowRect, scaleForDpi(c.dpi)), c.window);
}

// 96 DPI is the logical pixel; 0 is a monitor that did not say. Halves round away from zero.
INSTANTIATE_TEST_SUITE_P(Cases, DpiScale,
                         ::testing::Values(DpiCase{96, 1.0, {10, 10, 1280, 720}}, DpiCase{0, 1.0, {10, 10, 1280, 720}},
                                           DpiCase{120, 1.25, {13, 13, 1600, 900}},
                                           DpiCase{144, 1.5, {15, 15, 1920, 1080}},
                                           DpiCase{168, 1.75, {18, 18, 2240, 1260}},
                                           DpiCase{192, 2.0, {20, 20, 2560, 1440}},
                                           DpiCase{72, 0.75, {8, 8, 960, 540}}));

TEST(HostRules, TitleBarFollowsTheLightThemeValueOnlyWhenRead)
{
    const struct {
        std::optional<std::uint32_t> value;
        std::optional<bool> dark;
    } cases[] = {{std::nullopt, std::nullopt}, {0u, true}, {1u, false}, {0xFFFFFFFFu, false}};
    for (const auto &c : cases)
        EXPECT_EQ(darkTitleBar(c.value), c.dark) << (c.value ? std::to_string(*c.value) : "unreadable");
}

TEST(HostRules, ProjectLivesInDataBesideTheProgram)
{
    for (const char *dir : {"/opt/vesko-tv", "/opt/vesko-tv/", "/opt/vesko-tv//"}) {
        const Project p = projectIn(dir);
        EXPECT_EQ(p.dataDir, "/opt/vesko-tv/data") << dir;
        EXPECT_EQ(p.assetsDir, "/opt/vesko-tv/data/assets") << dir;
        EXPECT_EQ(p.library, "/opt/vesko-tv/data/app.so") << dir;
    }
    // At the root, the slash must be neither doubled nor lost.
    EXPECT_EQ(projectIn("/").library, "/data/app.so");
}

} // namespace
