/*
 * Drives the highlighter on a real QTextDocument and compares what the blocks show with one
 * colourText pass over the same text. Doc builds the document and runs a first full pass; a test
 * then edits through a QTextCursor and calls run(), and shownColours reads the colours back from
 * the block layouts. Block counts check that a pass stays local where it can. The last test reads
 * the colours before a new pass has run.
 */
#include "app/editor/KTSourceText.h"
#include "app/editor/KTSyntaxColouring.h"
#include "app/editor/KTSyntaxHighlighter.h"

#include <QPlainTextDocumentLayout>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace KTSyntaxColouring;

namespace {

// Member order matters: the highlighter takes the document's address and, being declared after it,
// is destroyed first.
struct Doc {
    QTextDocument doc;
    KTSyntaxHighlighter highlighter{&doc};
    Doc(const QString &text, std::int64_t base)
    {
        doc.setDocumentLayout(new QPlainTextDocumentLayout(&doc));
        doc.setPlainText(text);
        highlighter.setBaseState(base);
        highlighter.markAllDirty();
        highlighter.run();
    }
    QString lines() const
    {
        QString s = doc.toRawText();
        // toRawText separates blocks with U+2029; swapping one unit for one keeps document
        // positions equal to indices into this string.
        s.replace(QChar(QChar::ParagraphSeparator), u'\n');
        return s;
    }
};

// The colour each unit of the document shows, read back from the blocks' formats.
std::vector<Colour> shownColours(const QTextDocument &doc, const Palette &palette)
{
    std::vector<Colour> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // length() counts the block separator too, hence the - 1. Units that no format covers stay
        // Base.
        std::vector<Colour> line(size_t(b.length() - 1), Colour::Base);
        for (const QTextLayout::FormatRange &r : b.layout()->formats()) {
            const QColor c = r.format.foreground().color();
            Colour which = Colour::Base;
            // Looks the colour up backwards, which works because no two entries of a palette are
            // equal.
            for (int i = 0; i < ColourCount; ++i)
                if (palette.colours[i] == c)
                    which = Colour(i);
            for (int k = r.start; k < r.start + r.length && k < int(line.size()); ++k)
                line[size_t(k)] = which;
        }
        out.insert(out.end(), line.begin(), line.end());
        if (b.next().isValid())
            out.push_back(Colour::Base); // the line break shows nothing
    }
    return out;
}

std::vector<Colour> expectedColours(const QString &text, std::int64_t base)
{
    std::vector<Colour> c = colourText(text, base).colours;
    // A whole pass also colours a newline inside a string or comment, but a block has no unit to
    // show it on. In <?php 'a\nb' the String at index 8 becomes Base.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'\n')
            c[size_t(i)] = Colour::Base;
    return c;
}

// Openers and closers are separate pieces, so random joins leave strings and comments open and
// form new tokens across the joins, such as a backslash before a quote.
const QStringList kPieces = {
    QStringLiteral("<?php "), QStringLiteral("?>"), QStringLiteral("$abc"), QStringLiteral(" = "),
    QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("//"), QStringLiteral("/*"),
    QStringLiteral("*/"), QStringLiteral("#"), QStringLiteral("\n"), QStringLiteral("\n\n"),
    QStringLiteral("12"), QStringLiteral("\\"), QStringLiteral("<script>"), QStringLiteral("</script>"),
    QStringLiteral("<div class=\"a\">"), QStringLiteral("</div>"), QStringLiteral("<s"), QStringLiteral("x"),
    QStringLiteral("echo "), QStringLiteral("(1+2);"), QStringLiteral(" "), QStringLiteral("\t"),
};

QString randomText(QRandomGenerator &rng, int pieces)
{
    QString s;
    for (int i = 0; i < pieces; ++i)
        s += kPieces[int(rng.bounded(kPieces.size()))];
    return s;
}

class IncrementalColouring : public testing::TestWithParam<std::int64_t> {};

// After any series of edits, each followed by a pass, the colours on screen are those of one
// whole pass over the text as it now stands.
TEST_P(IncrementalColouring, EqualsAWholePassAfterEveryEdit)
{
    const std::int64_t base = GetParam();
    QRandomGenerator rng(1234 + quint32(base));
    for (int round = 0; round < 12; ++round) {
        Doc d(randomText(rng, 120), base);
        for (int edit = 0; edit < 40; ++edit) {
            const int length = d.doc.characterCount() - 1;
            const int pos = int(rng.bounded(length + 1));
            // About one edit in three may remove text. The bound is exclusive, so the outer + 1
            // makes the limit reachable and keeps the bound above 0 at the end of the text: with 5
            // units left, 0 to 5 are removed.
            const int removed = rng.bounded(3) == 0 ? int(rng.bounded(std::min(12, length - pos) + 1)) : 0;
            QTextCursor c(&d.doc);
            c.setPosition(pos);
            c.setPosition(pos + removed, QTextCursor::KeepAnchor);
            // insertText replaces the selection, so an empty string makes a pure deletion, or no
            // change when nothing is selected.
            c.insertText(rng.bounded(4) == 0 ? QString() : randomText(rng, 1 + int(rng.bounded(3))));
            if (rng.bounded(3) != 0) // sometimes several edits come before one pass
                d.highlighter.run();
            else
                continue;
            ASSERT_EQ(shownColours(d.doc, darkPalette()), expectedColours(d.lines(), base))
                << "round " << round << " edit " << edit << "\n" << d.lines().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BaseStates, IncrementalColouring, testing::Values(HtmlText, Script));

// Each line ends in the same state, PHP code after a line comment, so a change within one line
// need not spread. The final newline adds an empty block: 3000 lines make 3001 blocks.
QString largePhp(int lines)
{
    QString s;
    for (int i = 0; i < lines; ++i)
        s += QStringLiteral("<?php $v%1 = \"text %1\"; // note\n").arg(i);
    return s;
}

TEST(IncrementalColouring, AKeystrokeInTheMiddleRecoloursAFewBlocks)
{
    Doc d(largePhp(3000), HtmlText);
    EXPECT_EQ(d.highlighter.blocksColouredInLastPass(), 3001);
    QTextCursor c(d.doc.findBlockByNumber(1500));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 8);
    c.insertText(QStringLiteral("x"));
    d.highlighter.run();
    EXPECT_LE(d.highlighter.blocksColouredInLastPass(), 3);
    EXPECT_EQ(shownColours(d.doc, darkPalette()), expectedColours(d.lines(), HtmlText));
}

TEST(IncrementalColouring, OpeningACommentRecoloursToTheEnd)
{
    Doc d(largePhp(200), HtmlText);
    QTextCursor c(d.doc.findBlockByNumber(100));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 6);
    c.insertText(QStringLiteral("/*"));
    d.highlighter.run();
    // Nothing below closes the comment, so blocks 100 to 200 all change, which is 101; the upper
    // limit leaves room for one more.
    EXPECT_GE(d.highlighter.blocksColouredInLastPass(), 101);
    EXPECT_LE(d.highlighter.blocksColouredInLastPass(), 102);
    EXPECT_EQ(shownColours(d.doc, darkPalette()), expectedColours(d.lines(), HtmlText));
}

// Growing the text moves "<s" near the old end out of the last 8 units, which turns it from
// plain text into a tag: the pass must look back across the edit.
TEST(IncrementalColouring, TextAddedAtTheEndRecoloursALateTagOpener)
{
    // The < is at index 4 of 7 units, with 3 left counting itself; the nine units added below make
    // that 12.
    Doc d(QStringLiteral("abc\n<s\n"), HtmlText);
    EXPECT_EQ(colourText(d.lines(), HtmlText).colours[4], Colour::Base);
    QTextCursor c(&d.doc);
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("more text"));
    d.highlighter.run();
    EXPECT_EQ(shownColours(d.doc, darkPalette()), expectedColours(d.lines(), HtmlText));
    EXPECT_EQ(shownColours(d.doc, darkPalette())[4], Colour::Tag);
}

TEST(IncrementalColouring, OffClearsEveryColour)
{
    Doc d(largePhp(5), HtmlText);
    // There is no markAllDirty() here: changing the base state has to be enough for the next run()
    // to reach all blocks.
    d.highlighter.setBaseState(Off);
    d.highlighter.run();
    for (QTextBlock b = d.doc.begin(); b.isValid(); b = b.next())
        EXPECT_TRUE(b.layout()->formats().isEmpty());
}

// Between a keystroke and the next pass, the typed text takes the colour before it and the
// rest of the line keeps its own, also when the line is split.
TEST(IncrementalColouring, ColoursMoveWithTheTextUntilThePass)
{
    Doc d(QStringLiteral("<?php $abc = 1;"), HtmlText);
    QTextCursor c(&d.doc);
    c.setPosition(8); // inside $abc
    c.insertText(QStringLiteral("zz"));
    std::vector<Colour> shown = shownColours(d.doc, darkPalette());
    EXPECT_EQ(shown[8], Colour::Variable);
    EXPECT_EQ(shown[9], Colour::Variable);
    EXPECT_EQ(shown[15], Colour::Number); // the 1, moved two units on
    c.setPosition(12);
    // Splits the line right after $azzbc, so the 1 moves from 15 to 16 and now sits in the second
    // block.
    c.insertText(QStringLiteral("\n"));
    shown = shownColours(d.doc, darkPalette());
    EXPECT_EQ(shown[16], Colour::Number);
}

} // namespace
