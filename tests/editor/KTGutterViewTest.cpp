/*
 * Puts text into the source view of a shown KTSourceViewController and checks the rows the gutter
 * then reports: label, line number, mark and rectangle. The GutterView fixture feeds the gutter
 * from a list of errors the test fills, so marks can be tried without running PHP; the last test
 * leaves the source alone and runs a page through the shared runtime. Rows depend on the text
 * layout, so the window is shown and exposed first and events are processed after a change of
 * text.
 */
#include "app/editor/KTGutterView.h"
#include "app/server/KTPHPParser.h"
#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSourceViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

class GutterView : public testing::Test {
protected:
    void SetUp() override
    {
        path = home.home() + QStringLiteral("/filestore/page.php");
        writeFile(path, "<?php\n");
        screen = std::make_unique<KTSourceViewController>();
        screen->resize(420, 400);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        screen->openFile(path);
        // The lambda reads the member each time it is called, so a test can assign errors later
        // without registering a source again.
        gutter()->setErrorSource([this] { return errors; });
    }

    KTGutterView *gutter() const { return screen->gutterView(); }
    KTSourceTextView *view() const { return screen->sourceTextView(); }

    // Processing events after setText lets layout and gutter settle before a test reads the rows.
    void show(const QString &text)
    {
        view()->setText(text);
        QApplication::processEvents();
    }

    QStringList labels() const
    {
        QStringList out;
        for (const KTGutterView::Row &r : gutter()->rows())
            out << r.label();
        return out;
    }

    QList<qint64> markedLines() const
    {
        QList<qint64> out;
        for (const KTGutterView::Row &r : gutter()->rows())
            if (r.marked)
                out << r.lineNumber;
        return out;
    }

    // Grows the line one word at a time and measures it in the view itself, so the result fits the
    // font and width in use. It overwrites the view's text, and if the row count is never met it
    // returns the longest line tried, leaving the caller's checks to fail.
    QString wrappingLine(int rows) const
    {
        // Words until the view wraps the line over the given number of rows.
        QString line;
        for (int words = 1; words < 2000; ++words) {
            line += QStringLiteral("word ");
            view()->setText(line);
            QApplication::processEvents();
            if (view()->document()->firstBlock().layout()->lineCount() == rows)
                return line;
        }
        return line;
    }

    // Members are destroyed in reverse order: the screen goes first, while the error list its
    // gutter reads and the temporary home still exist.
    TempHome home;
    QString path;
    QList<KTPHPErrorRecord> errors;
    std::unique_ptr<KTSourceViewController> screen;
};

TEST_F(GutterView, NumbersLogicalLines)
{
    show(QString());
    EXPECT_EQ(labels(), QStringList{QStringLiteral("1")});
    show(QStringLiteral("a"));
    EXPECT_EQ(labels(), QStringList{QStringLiteral("1")});
    // A final newline opens one more numbered line, while \r\n counts as a single break:
    // "a\r\nb\rc" has two breaks and so three lines.
    show(QStringLiteral("a\n"));
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    show(QStringLiteral("a\r\nb\rc"));
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

TEST_F(GutterView, WrappedRowsShowADash)
{
    const QString line = wrappingLine(3);
    show(line + QStringLiteral("\nnext"));
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("1"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("2")}));
    const QList<KTGutterView::Row> rows = gutter()->rows();
    // Each row sits where the text view has it.
    const QTextBlock first = view()->document()->firstBlock();
    // A layout line's y is relative to its block, so the block's top in the viewport is added to
    // get the place the gutter row must share.
    const qreal top = view()->blockGeometryInViewport(first).top();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rows[i].rect.top(), top + first.layout()->lineAt(i).y(), 0.5);
    EXPECT_GT(rows[3].rect.top(), rows[2].rect.top());

    show(QStringLiteral("x\n") + wrappingLine(2));
    show(QStringLiteral("x\n") + view()->text());
    EXPECT_EQ(labels().last(), QStringLiteral("-"));
}

TEST_F(GutterView, MarksTheOpenFilesErrorLines)
{
    show(QStringLiteral("1\n2\n3\n4\n"));
    errors = {KTPHPErrorRecord{QStringLiteral("Parse error"), 3, path},
              KTPHPErrorRecord{QStringLiteral("again"), 3, path},
              KTPHPErrorRecord{QStringLiteral("other file"), 1, path + QStringLiteral(".bak")},
              KTPHPErrorRecord{QStringLiteral("case"), 2, path.toUpper()},
              KTPHPErrorRecord{QStringLiteral("slash"), 4, path + u'/'},
              KTPHPErrorRecord{QStringLiteral("no file"), 4, QString()}};
    EXPECT_EQ(markedLines(), QList<qint64>{3});

    // The bar is drawn once, red over the row, with the number in white.
    const QImage image = gutter()->grab().toImage();
    const KTGutterView::Row row3 = gutter()->rows()[2];
    // The grabbed image is measured in device pixels, so the row's centre is scaled by the pixel
    // ratio; without that the sample would hit another row on a high-density screen.
    const QColor bar = image.pixelColor(2, int(row3.rect.center().y() * image.devicePixelRatio()));
    const QColor under = gutter()->backgroundColour();
    // Red 1.0, green and blue 0.1 at half strength over the background.
    EXPECT_NEAR(bar.redF(), 0.5 + under.redF() / 2, 0.01);
    EXPECT_NEAR(bar.greenF(), 0.05 + under.greenF() / 2, 0.01);
    const QColor plain = image.pixelColor(2, int(gutter()->rows()[0].rect.center().y() * image.devicePixelRatio()));
    EXPECT_EQ(plain, gutter()->backgroundColour());

    screen->openFile(std::nullopt);
    EXPECT_TRUE(markedLines().isEmpty());
}

TEST_F(GutterView, ARowScrolledAboveTheTopLosesItsNumber)
{
    // Line 1 grows with the lines below it (and so the scroll bar) already there, until the
    // view wraps it over three rows: where it wraps is up to the font and the view.
    QString rest;
    for (int i = 0; i < 80; ++i)
        rest += QStringLiteral("line\n");
    QString first;
    // The size limit ends the loop if the line never wraps to three rows; the assertion after it
    // then stops the test.
    while (view()->document()->firstBlock().layout()->lineCount() < 3 && first.size() < 20000) {
        first += QStringLiteral("word ");
        show(first + u'\n' + rest);
    }
    ASSERT_EQ(view()->document()->firstBlock().layout()->lineCount(), 3);
    view()->verticalScrollBar()->setValue(1); // the second row of line 1 at the top
    QApplication::processEvents();

    // Line 1's number went with its first row; what shows of it are continuation rows, then
    // line 2. (A font whose rows overlap by a pixel may leave only the third row showing.)
    const QStringList shown = labels();
    const qsizetype line2 = shown.indexOf(QStringLiteral("2"));
    ASSERT_GE(line2, 1) << shown.join(u' ').toStdString();
    EXPECT_LE(line2, 2);
    for (qsizetype i = 0; i < line2; ++i)
        EXPECT_EQ(shown[i], QStringLiteral("-"));
    EXPECT_FALSE(shown.contains(QStringLiteral("1")));
    for (const KTGutterView::Row &r : gutter()->rows())
        EXPECT_GE(r.rect.top(), -KTGutterView::TopEdgeTolerance);
}

TEST_F(GutterView, RowsFollowANewFontSize)
{
    show(QStringLiteral("a\nb\nc"));
    // Each of these lines takes one row, so the distance between two tops is the height of a row.
    const qreal before = gutter()->rows()[1].rect.top() - gutter()->rows()[0].rect.top();
    // The value is stored before the notification, because the post carries no size with it.
    UserDefaults::standard().setObject(30.0, QStringLiteral("FontSize"));
    NotificationCenter::defaultCenter().post(QStringLiteral("WQFontSizeChanged"));
    QApplication::processEvents();
    const qreal after = gutter()->rows()[1].rect.top() - gutter()->rows()[0].rect.top();
    EXPECT_GT(after, before * 1.5);
    EXPECT_NEAR(after, view()->document()->findBlockByNumber(0).layout()->lineAt(0).height(), 0.5);
}

TEST_F(GutterView, BackgroundFollowsTheTheme)
{
    EXPECT_EQ(gutter()->backgroundColour(), KTSyntaxColouring::darkPalette().gutterBackground);
    UserDefaults::standard().setObject(true, QStringLiteral("LightThemeEnabled"));
    NotificationCenter::defaultCenter().post(QStringLiteral("WQThemeChanged"));
    // No events are processed in between, so the gutter has to take the new theme while the
    // notification is being posted.
    EXPECT_EQ(gutter()->backgroundColour(), KTSyntaxColouring::lightPalette().gutterBackground);
}

} // namespace

namespace {

// The marks come from the active runtime's last run.
TEST(GutterWithRuntime, MarksTheLineOfTheLastRunsError)
{
    TempHome home;
    const QString root = home.home() + QStringLiteral("/filestore");
    const QString page = root + QStringLiteral("/page.php");
    ASSERT_TRUE(writeFile(page, "<?php\n$a = 1;\necho $undefined;\n"));
    // The version is chosen before the shared parser is fetched, so the page runs in the runtime
    // that is then active, the one the gutter takes its marks from.
    KTPHPParser::switchToPHPVersion(5);
    const std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    ASSERT_NE(runtime, nullptr);
    runtime->configurePHPStorePath(root);
    runtime->setUrlRequest(std::nullopt);
    runtime->setPhpFilePath(page);
    runtime->setRequestedURL(QUrl::fromLocalFile(page));
    ASSERT_TRUE(runtime->execute());

    KTSourceViewController screen;
    screen.resize(400, 300);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    screen.openFile(page);
    QList<qint64> marked;
    for (const KTGutterView::Row &r : screen.gutterView()->rows())
        if (r.marked)
            marked << r.lineNumber;
    EXPECT_EQ(marked, QList<qint64>{3});
    // The runtime is shared, so its errors are cleared to keep them out of tests that run later in
    // the same process.
    runtime->clearErrors();
}

} // namespace
