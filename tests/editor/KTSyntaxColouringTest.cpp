/*
 * Checks how mixed HTML, PHP and script text is coloured, and the two theme palettes. A table
 * pairs a source text and a base state with a string of one letter per UTF-16 unit; coloured()
 * spells the result of colourText in the same letters, so a failure shows both strings. The other
 * tests look at the state left at the end of a text, at one text coloured in consecutive pieces
 * that hand that state on, and at the palettes' values.
 */
#include "app/editor/KTSyntaxColouring.h"

#include <gtest/gtest.h>

using namespace KTSyntaxColouring;

namespace {

// One letter per colour, so an expectation reads along the text it describes.
char letter(Colour c)
{
    // With no default label, a value outside the list ends at '?', a letter no expectation uses,
    // so it shows as a mismatch.
    switch (c) {
    case Colour::Base: return 'B';
    case Colour::Tag: return 'T';
    case Colour::HtmlString: return 'H';
    case Colour::Php: return 'P';
    case Colour::Variable: return 'V';
    case Colour::String: return 'S';
    case Colour::Comment: return 'C';
    case Colour::ScriptBase: return 'J';
    case Colour::Number: return 'N';
    }
    return '?';
}

std::string coloured(const QString &text, std::int64_t base)
{
    std::string out;
    for (Colour c : colourText(text, base).colours)
        out += letter(c);
    return out;
}

struct Case {
    const char *name;
    // One element per colour: a character outside the basic plane, such as U+1F600, is a surrogate
    // pair and needs two letters in the expectation.
    const char16_t *text;
    std::int64_t base;
    // For "x = 12ab;" started as script this is JJJJNNNNJ: four units of plain script, then a
    // number that opens at the digit after the space and runs on through the letters up to the
    // semicolon.
    const char *expected;
};

class ColouringTable : public testing::TestWithParam<Case> {};

TEST_P(ColouringTable, PaintsEachUnit)
{
    const Case &c = GetParam();
    // Without a length, fromUtf16 reads up to the terminating zero, so a row cannot hold a zero
    // unit inside its text.
    const QString text = QString::fromUtf16(c.text);
    const std::string expected = c.expected;
    // The length check comes first and is fatal, so a miscounted expectation is reported as such
    // and not as a wrong colour.
    ASSERT_EQ(expected.size(), size_t(text.size())) << "expectation length for " << c.name;
    EXPECT_EQ(coloured(text, c.base), expected) << c.name;
}

// clang-format off
const Case kCases[] = {
    // The worked examples.
    {"html paragraph", u"<p class=\"x\">Hi</p>", 0,
     "TTTTTTTTTHHHTBBTTTT"},
    {"php with variable, number, comment and string", u"<?php $a = 10; // c\necho \"s$a\" ?>x", 0,
     "PPPPPPVVPPPNNPPCCCCPPPPPPSSSSSPPPB"},
    {"script element", u"<script>var x = 'a'; y = 1+2;</script><b>", 0,
     "JJJJJJJJJJJJJJJJSSSJJJJJJNJNJJJJJJJJJJTTT"},
    {"bare <script> at the end", u"<script>", 0, "BBBBBBBB"},
    {"<span> at the very end", u"Hello <span>", 0, "BBBBBBBBBBBB"},
    {"number at position 1 has no prev", u" 1 2", 8, "JJJN"},
    {"number runs to the next delimiter", u"x = 12ab;", 8, "JJJJNNNNJ"},
    {"closing tag at the very start stays script", u"</script>y", 8, "JJJJJJJJJJ"},
    {"closing tag later switches to html", u"x</script>y", 8, "JJJJJJJJJJB"},
    {"*// does not end a block comment", u"<?php /* x*// y ?>z", 0, "PPPPPPCCCCCCCCCCCCC"},
    {"escaped quote stays in the string", u"<?php \"a\\\"b\" x", 0, "PPPPPPSSSSSSPP"},

    // Strings.
    {"quotes in html text are plain", u"a \"b\" 'c'", 0, "BBBBBBBBB"},
    {"the other quote is string text", u"<?php \"it's\" x", 0, "PPPPPPSSSSSSPP"},
    {"strings run across lines", u"<?php 'a\nb' c", 0, "PPPPPPSSSSSPP"},
    {"$name inside a string is string", u"<?php \"$a\" $b", 0, "PPPPPPSSSSPVV"},
    {"quote after a variable stays variable", u"<?php $a\"b c", 0, "PPPPPPVVVVPP"},
    {"script string with the other quote", u"'a\"b' c", 8, "SSSSSJJ"},
    {"tag string keeps > inside", u"<a t=\">\">x", 0, "TTTTTHHHTB"},

    // Variables.
    {"unicode letters and digits continue a variable", u"<?php $\u00e91_ x", 0, "PPPPPPVVVVPP"},
    {"a surrogate pair ends a variable", u"<?php $a\U0001F600b", 0, "PPPPPPVVPPP"},
    {"$ in html and script is plain", u"$a", 0, "BB"},

    // Comments.
    {"# comments in php only", u"<?php # c\nx # y", 0, "PPPPPPCCCPPPCCC"},
    {"# in html is text", u"# a", 0, "BBB"},
    {"// in html is text", u"a // b", 0, "BBBBBB"},
    {"script line comment ends at the newline", u"a // b\nc", 8, "JJCCCCJJ"},
    {"script block comment", u"/* a */b", 8, "CCCCCCCJ"},
    {"slash star slash opens and closes", u"<?php /*/ x", 0, "PPPPPPCCCPP"},
    {"backslash continues a line comment", u"<?php //a\\\nb", 0, "PPPPPPCCCCCC"},

    // Numbers.
    {"number ends at a delimiter that opens a comment", u"<?php 1//c", 0, "PPPPPPNCCC"},
    {"tab is no delimiter", u"x\t1 x(1", 8, "JJJJJJN"},
    {"digit after a dot is no number", u"a.1 (1.5e3)", 8, "JJJJJNNNNNJ"},
    {"hex and letters run on", u"a =0x1F;", 8, "JJJNNNNJ"},
    {"numbers in html text are plain", u"a 1", 0, "BBB"},

    // Tags and markers.
    {"< at the last position opens a tag", u"a<", 0, "BT"},
    {"<? at the very end", u"<?", 0, "PP"},
    {"> without ? stays php", u"<?php a>b", 0, "PPPPPPPPP"},
    {"uppercase script tag with attributes", u"<SCRIPT src=x>y</SCRIPT>z", 0, "JJJJJJJJJJJJJJJJJJJJJJJJB"},
    {"<style> is an ordinary tag", u"<style>a</style>", 0, "TTTTTTTBTTTTTTTT"},
    {"<s followed by other letters is a tag", u"<span>x</span>12", 0, "TTTTTTBTTTTTTTBB"},

    // Escapes.
    {"backslash escapes a tag opener in html", u"a\\<b>", 0, "BBBBB"},
    {"a backslash at position 0 escapes nothing", u"\\\"a\"", 8, "JSSS"},

    // Base states.
    {"any other base state paints base", u"<?a\"", 42, "BBBB"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ColouringTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::to_string(info.index); });

TEST(Colouring, EndStateCarriesStateReturnStateAndOpenQuote)
{
    // The extra parentheses keep the preprocessor from splitting the macro arguments at the commas
    // inside the braces. The comment is still open here, so the second member holds the state to
    // return to once it closes; 0 means no open quote.
    EXPECT_EQ(colourText(u"<?php /* x", 0).end, (State{BlockComment, PhpCode, 0}));
    // The open quote has to be carried as well, since the other kind of quote is ordinary text
    // inside the string.
    EXPECT_EQ(colourText(u"<?php 'a", 0).end, (State{CodeString, PhpCode, u'\''}));
    EXPECT_EQ(colourText(u"<a href=\"x", 0).end, (State{TagString, Tag, u'"'}));
    EXPECT_EQ(colourText(u"x = 12", 8).end, (State{Number, Script, 0}));
    EXPECT_EQ(colourText(u"", 8).end, initialState(8));
}

// Colouring a text in pieces, each from the state the one before ended in and with the
// document around it, gives what one pass over the whole text gives.
TEST(Colouring, RangesFromCarriedStatesEqualOneWholePass)
{
    const QString text = QStringLiteral(
        "<html><script type=\"x\">var a = 'b'; /* c\n d */ f(1, 2);</script>\n"
        "<?php $x = \"y\n$z\"; # note\nif ($a>1) { echo 'q'; } ?><p a='1'>t</p>\n");
    const Result whole = colourText(text, HtmlText);
    // Step 1 puts a border between all neighbouring units and so cuts through each marker and
    // name; the larger steps place the borders elsewhere.
    for (qsizetype step : {1, 3, 7, 20}) {
        std::vector<Colour> pieces(size_t(text.size()));
        State s = initialState(HtmlText);
        for (qsizetype from = 0; from < text.size(); from += step) {
            const qsizetype to = std::min(text.size(), from + step);
            // The window is clipped at both ends of the document; its margins are context to read,
            // not units to colour.
            const qsizetype ws = std::max<qsizetype>(0, from - LookAround);
            const qsizetype we = std::min(text.size(), to + LookAround);
            // Positions stay those of the whole document, and ws says where the window lies in it.
            // The full length is needed because some rules depend on the distance to the end: a
            // <script> that makes up the last 8 units stays plain. The returned state feeds the
            // next piece, so the pieces must run front to back.
            s = colourRange(QStringView(text).mid(ws, we - ws), ws, text.size(), from, to, s, pieces.data() + from);
        }
        EXPECT_EQ(pieces, whole.colours) << "step " << step;
        EXPECT_EQ(s, whole.end);
    }
}

TEST(Colouring, PalettesOfBothThemes)
{
    const Palette &light = lightPalette();
    const Palette &dark = darkPalette();
    EXPECT_EQ(light[Colour::Php], QColor::fromRgbF(0.1f, 0.2f, 0.7f));
    EXPECT_EQ(dark[Colour::Php], QColor::fromRgbF(0.4f, 0.71f, 1.0f));
    EXPECT_EQ(light[Colour::Base], QColor::fromRgbF(0.05f, 0.05f, 0.05f));
    EXPECT_EQ(dark[Colour::Variable], QColor::fromRgbF(1.0f, 0.6f, 0.2f));
    // The float divisor matters: 36 / 255 in integers would be 0.
    EXPECT_EQ(dark.gutterBackground, QColor::fromRgbF(36 / 255.f, 36 / 255.f, 36 / 255.f));
    EXPECT_EQ(light.readOnlyBackground, QColor::fromRgbF(0.8f, 0.82f, 0.86f));
    // Within a theme every colour is its own, so what is shown names what was meant.
    for (const Palette *p : {&light, &dark})
        for (int i = 0; i < ColourCount; ++i)
            for (int j = i + 1; j < ColourCount; ++j)
                EXPECT_NE(p->colours[i], p->colours[j]) << i << " " << j;
}

} // namespace
