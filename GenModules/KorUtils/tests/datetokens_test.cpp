/*
 * Checks the translation between picture formats and strftime formats, the filter that removes
 * unwanted fields from either, and the table-driven scan that replaces tokens. Notation 0 stands
 * for pictures and 1 for strftime.
 */
#include <string>
#include <tuple>
#include <vector>

#include "DateFixture.h"

using namespace korDate;

TEST(DateTokens, PictureAndStrftime) {
    // The longest token wins at each position: "yyy" gives %y for the first two letters and leaves
    // the third as text. Quotes are removed and a doubled one yields a quote; a literal percent
    // sign is doubled so that strftime prints it.
    const std::pair<const char*, const char*> toStrftime[] = {
        {"dddd, MMMM dd, yyyy", "%A, %B %d, %Y"},
        {"H:mm:ss", "%#H:%M:%S"},
        {"h:mm tt", "%#I:%M %p"},
        {"yyyy. MM. dd.", "%Y. %m. %d."},
        {"yyy", "%yy"},
        {"d 'de' MMMM", "%#d de %B"},  // quoted text stays literal
        {"'It''s' d", "It's %#d"},
        {"''d", "'%#d"},
        {"d '100%' MM", "%#d 100%% %m"},
        {"d% 'x", "%#d%% x"},  // an unclosed quote runs to the end
    };
    for (auto [picture, want] : toStrftime) EXPECT_EQ(PictureToStrftime(picture), want) << picture;
    // Conversions without a picture counterpart pass through unchanged.
    const std::pair<const char*, const char*> toPicture[] = {
        {"%d.%m.%Y", "dd.MM.yyyy"}, {"%#d.%#m.", "d.M."}, {"%e %j", "%e %j"}};
    for (auto [format, want] : toPicture) EXPECT_EQ(StrftimeToPicture(format), want) << format;
    EXPECT_EQ(PictureToNotation(0, "dd"), "dd");
    EXPECT_EQ(PictureToNotation(1, "dd"), "%d");
    EXPECT_EQ(GetDateTokenTable().size(), 20u);
}

TEST(DateTokens, FilterFields) {
    // A dropped field takes the text behind it along, so 88 = 8 + 16 + 64 turns "h:mm:ss tt" into
    // "h:mm:tt". The keep flag decides whether punctuation after the last kept field survives; a
    // blank at the end goes either way.
    const std::vector<std::tuple<const char*, uint16_t, int, bool, const char*>> cases = {
        {"dd/MM/yyyy", 6, 0, true, "dd/MM/"},
        {"dd/MM/yyyy", 6, 0, false, "dd/MM"},
        {"dd/MM/yyyy", 1, 0, true, "yyyy"},
        {"dd/MM/yyyy", 0, 0, true, ""},
        {"yyyy. MM. dd.", 3, 0, true, "yyyy. MM."},
        {"yyyy. MM. dd.", 7, 0, true, "yyyy. MM. dd."},
        {"dddd, MMMM dd, yyyy", 5, 0, false, "dddd, dd, yyyy"},
        {"dddd, MMMM dd, yyyy", 6, 0, true, "dddd, MMMM dd,"},
        {"HH:mm:ss", 24, 0, false, "HH:mm"},
        {"h:mm:ss tt", 88, 0, false, "h:mm:tt"},
        {"%Y. %m. %d.", 3, 1, true, "%Y. %m."},
        // Adjacent fields after a dropped one.
        {"ddyyyy", 1, 0, true, "yyyy"},
        {"%S%M", 16, 1, false, "%M"},
        {"MMdd", 4, 0, false, "dd"},
    };
    for (auto [format, mask, notation, keep, want] : cases) {
        EXPECT_EQ(FilterFormatFields(mask, format, notation, keep), want)
            << format << " mask " << mask << (keep ? " keep" : "");
    }
}

TEST(DateTokens, GenericTokenScan) {
    // Rows are tried in order, so "aa" must precede "a": "aaab-c" becomes X, y, nothing for b,
    // then "-c". A row with an empty source is skipped, since it would match everywhere without
    // moving on.
    const std::vector<std::array<std::string, 2>> rows = {{"aa", "X"}, {"a", "y"}, {"", "never"}, {"b", ""}};
    EXPECT_EQ(TranslateTokens(rows, "aaab-c", 0, 1), "Xy-c");
    EXPECT_EQ(TranslateTokens(rows, "Xy", 1, 0), "aaa");
    EXPECT_EQ(TranslateTokens(rows, "plain", 0, 1), "pl" "yin");
    EXPECT_EQ(TranslateTokens(rows, "", 0, 1), "");
}
