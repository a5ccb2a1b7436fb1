/*
 * Checks what the editor screen shows for each kind of item and when it writes to disk. The
 * fixture builds a workspace in a temporary home; its helpers write a file there, type at the end
 * of the text and collect which widgets are visible. Most tests open an item, perhaps type, then
 * save or switch, and compare the bytes with what was there before. The rule behind them is that
 * opening, reopening, closing and saving leave an unedited file untouched, and that an edited file
 * is saved before another one takes its place.
 */
#include "app/editor/KTGutterView.h"
#include "app/editor/KTImageView.h"
#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSourceViewController.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace KTSyntaxColouring;

namespace {

// What a person sees of the screen.
struct Shown {
    // The constants below fill these fields by position, and as all are bool a changed order would
    // still compile. Keep it in step with them and with the fixture's shown().
    bool text, image, label, run, star, openAsText, title;
    bool operator==(const Shown &) const = default;
};

// GoogleTest prints through this operator when a comparison fails, so the message names the widget
// that differs.
std::ostream &operator<<(std::ostream &os, const Shown &s)
{
    return os << "text " << s.text << " image " << s.image << " label " << s.label << " run " << s.run << " star "
              << s.star << " openAsText " << s.openAsText << " title " << s.title;
}

constexpr Shown kTextState{true, false, false, true, true, false, true};
constexpr Shown kImageState{false, true, false, false, false, false, true};
constexpr Shown kOtherState{false, false, true, false, false, true, true};
constexpr Shown kFolderState{false, false, false, false, false, false, false};

// A file's bytes and modification time, to see that nothing wrote it.
struct Stamp {
    QByteArray bytes;
    // Writing the same bytes again would go unnoticed in the contents alone; the time gives it
    // away. It is kept in nanoseconds so that two writes within one second still differ.
    qint64 mtimeNs;
    bool operator==(const Stamp &) const = default;
};

Stamp stampOf(const QString &path)
{
    // Zeroed first, so a path that stat cannot read gives time 0 and not leftover memory.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return Stamp{readFile(path), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

QByteArray jpegBytes()
{
    // The size, 16 by 8, is what the image case later expects from the screen.
    QImage img(16, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return bytes;
}

QByteArray binaryBytes(int size)
{
    // The bytes follow from their index, so each run gets the same ones. Byte 4 is 4 * 37 = 148,
    // or 0x94, which UTF-8 allows only after a lead byte; the 111 before it is none, so this data
    // cannot pass as UTF-8.
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 37 + i / 7) & 0xFF);
    return b;
}

class SourceViewController : public testing::Test {
protected:
    void SetUp() override
    {
        workspace = home.home() + QStringLiteral("/filestore");
        QDir().mkpath(workspace);
        screen = std::make_unique<KTSourceViewController>();
        // No runtime is active here; the gutter's marks have tests of their own.
        screen->gutterView()->setErrorSource([] { return QList<KTPHPErrorRecord>(); });
        screen->resize(700, 500);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }

    // EXPECT_TRUE is used because ASSERT_TRUE needs a function that returns void. A failed write
    // is reported and the path is still returned.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = workspace + u'/' + name;
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // A widget counts as visible only if its parents are too, so these values mean something only
    // after the fixture has shown the screen.
    Shown shown() const
    {
        return Shown{screen->sourceTextView()->isVisible(), screen->imageView()->isVisible(),
                     screen->noPreviewLabel()->isVisible(), screen->executeButton()->isVisible(),
                     screen->starButton()->isVisible(),     screen->openAsTextButton()->isVisible(),
                     screen->fileNameTextField()->isVisible()};
    }

    KTSourceTextView *view() const { return screen->sourceTextView(); }

    // The caret goes to the end first, wherever opening the file has left it.
    void typeAtEnd(const QString &keys)
    {
        view()->setFocus();
        view()->moveCursor(QTextCursor::End);
        QTest::keyClicks(view(), keys);
    }

    TempHome home;
    QString workspace;
    std::unique_ptr<KTSourceViewController> screen;
};

TEST_F(SourceViewController, TextKindsAreTheFixedList)
{
    const QStringList &kinds = KTSourceViewController::textFileExtensions();
    EXPECT_EQ(kinds.join(u','), QStringLiteral("txt,html,htm,php,css,js,xml,xslt,csv,json,md,inc,svg"));
    // Comparing addresses shows that each call hands out the same list and not a fresh copy.
    EXPECT_EQ(&kinds, &KTSourceViewController::textFileExtensions());
}

struct KindCase {
    const char *name;
    QByteArray bytes;
    Shown state;
    std::int64_t baseState; // for text kinds
    const char *message;    // the label, when it shows
    const char *button;     // the open-as-text button, when it shows
};

class OpeningByKind : public SourceViewController, public testing::WithParamInterface<KindCase> {};

TEST_P(OpeningByKind, ShowsTheKindsStateAndWritesNothing)
{
    const KindCase &c = GetParam();
    const QString path = file(QString::fromUtf8(c.name), c.bytes);
    // Taken before the file is opened, so a write caused by opening alone would show as well.
    const Stamp before = stampOf(path);
    Log::Capture log;
    screen->openFile(path);
    EXPECT_EQ(shown(), c.state) << c.name;
    EXPECT_EQ(screen->pathOfOpenFile(), std::optional<QString>(path));
    EXPECT_EQ(screen->fileNameTextField()->text(), QString::fromUtf8(c.name));
    if (c.state.text) {
        EXPECT_EQ(view()->syntaxColouringBaseState(), c.baseState) << c.name;
        EXPECT_EQ(view()->text().toUtf8(), c.bytes);
    }
    if (c.state.label) {
        EXPECT_EQ(screen->noPreviewLabel()->text(), QString::fromUtf8(c.message));
    }
    if (c.state.openAsText) {
        EXPECT_EQ(screen->openAsTextButton()->text(), QString::fromUtf8(c.button));
    }
    if (c.state.image) {
        EXPECT_EQ(screen->shownImage().size(), QSize(16, 8));
    }
    // None of these kinds is an error, so opening them must leave the log empty.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();

    // Leaving it, saving on the way, and coming back change no byte.
    screen->saveCurrentFile();
    // Switching away runs the save for the item being left, and coming back loads it anew; with
    // the explicit saves around them, each usual chance to write has been used.
    screen->openFile(file(QStringLiteral("other.txt"), "x"));
    screen->openFile(path);
    screen->saveCurrentFile();
    EXPECT_EQ(stampOf(path), before) << c.name;
}

// The extension decides, and its case does not matter: INDEX.PHP and photo.JPG open as text and
// image. Makefile holds plain text but has no extension, so it gets the message and the button. An
// SVG opens as uncoloured text, not as an image.
const KindCase kKinds[] = {
    {"INDEX.PHP", "<?php echo 'hi';\r\n?>\r\n", kTextState, HtmlText, "", ""},
    {"style.css", "p { color: red; }\n", kTextState, Script, "", ""},
    {"app.js", "var a = 1;", kTextState, Script, "", ""},
    {"page.htm", "<p>x</p>", kTextState, HtmlText, "", ""},
    {"notes.md", "# Notes\n\n- one\n", kTextState, Off, "", ""},
    {"logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", kTextState, Off, "", ""},
    {"empty.txt", "", kTextState, Off, "", ""},
    {"photo.JPG", jpegBytes(), kImageState, 0, "", ""},
    {"archive.zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), kOtherState, 0,
     "Item cannot be displayed or edited.", "Unzip..."},
    {"data.bin", binaryBytes(300), kOtherState, 0, "Item cannot be displayed or edited.", "Open as text..."},
    {"Makefile", "all:\n\ttrue\n", kOtherState, 0, "Item cannot be displayed or edited.", "Open as text..."},
};

INSTANTIATE_TEST_SUITE_P(Kinds, OpeningByKind, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindCase> &info) { return std::to_string(info.index); });

TEST_F(SourceViewController, ATextFileInNoReadableEncodingShowsWhy)
{
    // In this file 0xE9 is followed by a blank, where UTF-8 would need a continuation byte, so
    // decoding has to fail.
    const QString path = file(QStringLiteral("latin1.txt"), "caf\xe9 cr\xe8me\n");
    const Stamp before = stampOf(path);
    // Run and star keep what the item before set.
    screen->openFile(file(QStringLiteral("a.php"), "<?php"));
    Log::Capture log;
    screen->openFile(path);
    EXPECT_EQ(shown(), (Shown{false, false, true, true, true, false, true}));
    EXPECT_TRUE(screen->noPreviewLabel()->text().contains(QStringLiteral("latin1.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "WQX ERROR: KTSourceViewController: Text file decoding failed. Encoding not supported: ")));
    // The screen has no text for this file, so a save here that trusted the empty view would wipe
    // it. Closing must not write it either.
    screen->saveCurrentFile();
    screen->openFile(std::nullopt);
    EXPECT_EQ(stampOf(path), before);
}

TEST_F(SourceViewController, AMissingTextFileIsUnreadable)
{
    screen->openFile(workspace + QStringLiteral("/gone.php"));
    EXPECT_FALSE(shown().text);
    EXPECT_TRUE(shown().label);
    EXPECT_TRUE(screen->noPreviewLabel()->text().contains(QStringLiteral("no such file")));
    // Asking for a file that is not there must not create it.
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/gone.php")));
}

TEST_F(SourceViewController, FoldersAndClosingHideEverything)
{
    // The spy counts from before the first file: a.php adds nothing, the folder brings the count
    // to 1 and closing to 2.
    QSignalSpy reveal(screen.get(), &KTSourceViewController::fileBrowserRevealRequested);
    screen->openFile(file(QStringLiteral("a.php"), "<?php"));
    const QString folder = workspace + QStringLiteral("/sub.php"); // a folder, whatever its name
    QDir().mkpath(folder);
    screen->openFile(folder);
    EXPECT_EQ(shown(), kFolderState);
    EXPECT_EQ(screen->pathOfOpenFile(), std::optional<QString>(folder));
    EXPECT_EQ(reveal.count(), 1);
    screen->openFile(std::nullopt);
    EXPECT_EQ(shown(), kFolderState);
    EXPECT_FALSE(screen->pathOfOpenFile().has_value());
    EXPECT_EQ(reveal.count(), 2);
}

TEST_F(SourceViewController, SwitchingSavesOnlyWhatTheUserEdited)
{
    const QString a = file(QStringLiteral("a.php"), "<?php\r\necho 1;\r\necho 2;\r\n");
    const QString b = file(QStringLiteral("b.php"), "<?php echo 'b';");
    const Stamp bBefore = stampOf(b);
    screen->openFile(a);
    view()->setFocus();
    // A \r\n is one position here: 5 for the opening tag, 1 for the break and 7 for "echo 1;" make
    // 13.
    view()->setSelectedRange(13, 0); // end of "echo 1;"
    QTest::keyClicks(view(), QStringLiteral(" // "));
    QTest::sendKeyEvent(QTest::Click, view(), Qt::Key_Eacute, QStringLiteral("\u00e9"), Qt::NoModifier);
    // Opening b is what saves a; no explicit save is made. The typed letter is written as UTF-8
    // and the other lines keep their \r\n.
    screen->openFile(b);
    EXPECT_EQ(readFile(a), QByteArray("<?php\r\necho 1; // \xc3\xa9\r\necho 2;\r\n"));
    screen->openFile(a);
    // By now b has been opened and left again without an edit, so its stamp must be the old one.
    EXPECT_EQ(stampOf(b), bBefore);
    EXPECT_EQ(view()->text(), QString::fromUtf8(readFile(a)));
}

TEST_F(SourceViewController, AFileReadAsUtf16BecomesUtf8OnlyAfterAnEdit)
{
    // The data contains zero bytes, so the length of 6 is given; as a plain C string it would end
    // early.
    const QString path = file(QStringLiteral("wide.txt"), QByteArray("\xff\xfeh\0i\0", 6));
    const Stamp before = stampOf(path);
    screen->openFile(path);
    EXPECT_EQ(view()->text(), QStringLiteral("hi"));
    screen->saveCurrentFile();
    EXPECT_EQ(stampOf(path), before);
    typeAtEnd(QStringLiteral("!"));
    screen->saveCurrentFile();
    // After the edit the file is UTF-8 without a byte order mark: three bytes where there were six
    // before.
    EXPECT_EQ(readFile(path), QByteArray("hi!"));
}

TEST_F(SourceViewController, AUtf8ByteOrderMarkIsKept)
{
    const QString path = file(QStringLiteral("bom.php"), "\xef\xbb\xbf<?php echo 1;");
    // The mark has to survive an edit made elsewhere in the text, unlike the UTF-16 one, which
    // goes away with its encoding.
    screen->openFile(path);
    typeAtEnd(QStringLiteral(" "));
    screen->saveCurrentFile();
    EXPECT_EQ(readFile(path), QByteArray("\xef\xbb\xbf<?php echo 1; "));
}

TEST_F(SourceViewController, ReloadShowsTheFileAsItIsNowAndKeepsTheState)
{
    QByteArray lines;
    // Enough lines that the scroll bar can reach 120, and the same ones in both versions of the
    // file, so the place to return to still exists.
    for (int i = 0; i < 300; ++i)
        lines += "echo " + QByteArray::number(i) + ";\n";
    const QString path = file(QStringLiteral("page.php"), "<?php\n" + lines);
    screen->openFile(path);
    typeAtEnd(QStringLiteral("x"));
    // Saved before the file is changed from outside, so no unsaved edit stands against the new
    // contents.
    screen->saveCurrentFile();
    view()->verticalScrollBar()->setValue(120);
    writeFile(path, "<?php // changed by a script\n" + lines);
    screen->openFile(path);
    EXPECT_EQ(view()->text(), QString::fromUtf8("<?php // changed by a script\n" + lines));
    EXPECT_EQ(view()->verticalScrollBar()->value(), 120); // the reader keeps their place
    EXPECT_EQ(view()->syntaxColouringBaseState(), HtmlText);
    EXPECT_EQ(shown(), kTextState);
    // The steps of the old text would not fit the new one, so a reload that changes the text
    // starts with an empty history.
    EXPECT_FALSE(view()->canUndo());
}

TEST_F(SourceViewController, AFailedReloadNeverEmptiesTheFile)
{
    const QString path = file(QStringLiteral("page.php"), "<?php echo 1;");
    screen->openFile(path);
    // The last byte begins a UTF-8 sequence that never ends, so the file that opened a moment ago
    // can no longer be decoded.
    writeFile(path, "caf\xe9");
    Log::Capture log;
    screen->openFile(path);
    EXPECT_TRUE(log.contains(QStringLiteral("WQX ERROR: KTSourceViewController: Source view text reload failed: ")));
    EXPECT_FALSE(shown().text);
    EXPECT_TRUE(shown().label);
    // After a failed reload neither saving nor closing may write, whether an empty text or the old
    // one, over the bytes now on disk.
    screen->saveCurrentFile();
    screen->openFile(std::nullopt);
    EXPECT_EQ(readFile(path), QByteArray("caf\xe9"));
}

TEST_F(SourceViewController, AFileRemovedMeanwhileIsNotCreatedAgain)
{
    const QString path = file(QStringLiteral("page.php"), "<?php");
    screen->openFile(path);
    typeAtEnd(QStringLiteral(" echo"));
    QFile::remove(path);
    // There is an unsaved edit, so this save has a reason to write and must still not bring the
    // file back.
    screen->saveCurrentFile();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(SourceViewController, SavingWritesThroughALinkAndKeepsPermissions)
{
    const QString target = file(QStringLiteral("real.php"), "<?php");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QString link = workspace + QStringLiteral("/link.php");
    ASSERT_TRUE(QFile::link(target, link));
    screen->openFile(link);
    typeAtEnd(QStringLiteral(" ?>"));
    screen->saveCurrentFile();
    // A save that put a new file in place of the path would turn the link into a plain file and
    // could lose the permissions. Owner read and write plus group read is 0640.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), QByteArray("<?php ?>"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SourceViewController, ReopeningAnImageOrOtherItemChangesNothing)
{
    const QString png = workspace + QStringLiteral("/p.png");
    QImage(4, 4, QImage::Format_RGB32).save(png);
    const Stamp before = stampOf(png);
    screen->openFile(png);
    EXPECT_EQ(shown(), kImageState);
    screen->openFile(png);
    EXPECT_EQ(shown(), kImageState);
    // Saving while an image is shown has no text to write and must leave the file alone.
    screen->saveCurrentFile();
    screen->openFile(file(QStringLiteral("a.txt"), "a"));
    EXPECT_EQ(stampOf(png), before);
}

struct OpenAsTextCase {
    const char *name;
    QByteArray bytes;
    QString shownText;
};

class OpenAsText : public SourceViewController, public testing::WithParamInterface<OpenAsTextCase> {};

TEST_P(OpenAsText, TriesUtf8ThenUtf16ThenLatin1)
{
    const OpenAsTextCase &c = GetParam();
    const QString path = file(QStringLiteral("item.dat"), c.bytes);
    const Stamp before = stampOf(path);
    screen->openFile(path);
    // The extension is not on the text list, so the file waits behind the button, and the
    // encodings are tried only after the click.
    EXPECT_EQ(shown(), kOtherState);
    QTest::mouseClick(screen->openAsTextButton(), Qt::LeftButton);
    EXPECT_EQ(shown(), kTextState) << c.name;
    EXPECT_EQ(view()->text(), c.shownText) << c.name;
    EXPECT_EQ(view()->syntaxColouringBaseState(), Off);

    screen->saveCurrentFile();
    // Reopening and closing after the unedited view was saved give two more chances to write;
    // neither may be taken.
    screen->openFile(path);
    screen->openFile(std::nullopt);
    EXPECT_EQ(stampOf(path), before) << c.name;

    // From the first edit on it is UTF-8.
    screen->openFile(path);
    // Opening the file again starts from the message and the button, so the click is needed once
    // more before typing.
    QTest::mouseClick(screen->openAsTextButton(), Qt::LeftButton);
    typeAtEnd(QStringLiteral("+"));
    screen->saveCurrentFile();
    EXPECT_EQ(readFile(path), (c.shownText + u'+').toUtf8()) << c.name;
}

// Each case fails the attempts before its own: 0xFE never occurs in UTF-8, and 0xE9 before a blank
// is no valid sequence. Latin-1 comes last because it has a character for each byte and so cannot
// fail, which is why even the binary data opens.
const OpenAsTextCase kOpenAsTextCases[] = {
    {"utf-8", "line one\r\nd\xc3\xa9j\xc3\xa0\n", QStringLiteral("line one\r\nd\u00e9j\u00e0\n")},
    {"utf-16 big endian", QByteArray("\xfe\xff\0a\0\xe9", 6), QStringLiteral("a\u00e9")},
    {"latin-1", "caf\xe9 cr\xe8me\r\n", QStringLiteral("caf\u00e9 cr\u00e8me\r\n")},
    {"binary", binaryBytes(4000), QString::fromLatin1(binaryBytes(4000))},
};

INSTANTIATE_TEST_SUITE_P(Encodings, OpenAsText, testing::ValuesIn(kOpenAsTextCases),
                         [](const testing::TestParamInfo<OpenAsTextCase> &info) { return std::to_string(info.index); });

TEST_F(SourceViewController, OpenAsTextStopsAboveFiveHundredThousandBytes)
{
    // The limit itself still opens: 500000 bytes are shown and 500001 are refused.
    const QString atLimit = file(QStringLiteral("limit.log"), QByteArray(500000, 'a'));
    const Stamp atLimitBefore = stampOf(atLimit);
    screen->openFile(atLimit);
    QTest::mouseClick(screen->openAsTextButton(), Qt::LeftButton);
    EXPECT_EQ(shown(), kTextState);
    EXPECT_EQ(view()->text().size(), 500000);
    screen->saveCurrentFile();

    const QString over = file(QStringLiteral("over.log"), QByteArray(500001, 'a'));
    const Stamp before = stampOf(over);
    screen->openFile(over);
    // Capturing starts after the file is opened, so the logged line comes from the click.
    Log::Capture log;
    QTest::mouseClick(screen->openAsTextButton(), Qt::LeftButton);
    EXPECT_FALSE(shown().text);
    EXPECT_TRUE(shown().label);
    // A refusal changes the message but leaves the button where it was.
    EXPECT_TRUE(shown().openAsText);
    EXPECT_EQ(screen->noPreviewLabel()->text(), QStringLiteral("This file is too big to be opened."));
    EXPECT_TRUE(log.contains(QStringLiteral("WQX ERROR: KTSourceViewController: File too large.")));
    screen->saveCurrentFile();
    EXPECT_EQ(stampOf(over), before);
    EXPECT_EQ(stampOf(atLimit), atLimitBefore);
}

TEST_F(SourceViewController, OpenAsTextOnAnArchiveAsksForTheUnpacking)
{
    const QString zip = file(QStringLiteral("site.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    screen->openFile(zip);
    QSignalSpy unzip(screen.get(), &KTSourceViewController::unzipRequested);
    QTest::mouseClick(screen->openAsTextButton(), Qt::LeftButton);
    ASSERT_EQ(unzip.count(), 1);
    // The screen does not unpack anything itself; it passes on the path in a signal and stays as
    // it is.
    EXPECT_EQ(unzip.at(0).at(0).toString(), zip);
    EXPECT_EQ(shown(), kOtherState);
}

TEST_F(SourceViewController, OpenAsTextOfAFileThatVanishedShowsTheError)
{
    const QString path = file(QStringLiteral("x.dat"), "abc");
    screen->openFile(path);
    // Removed between opening and clicking, so the read fails at the click. The screen shows and
    // logs the same error as for text it cannot decode.
    QFile::remove(path);
    Log::Capture log;
    QTest::mouseClick(screen->openAsTextButton(), Qt::LeftButton);
    EXPECT_FALSE(shown().text);
    EXPECT_EQ(screen->noPreviewLabel()->text(),
              QStringLiteral("An error occurred when opening this file. Most likely its text encoding is not supported."));
    EXPECT_TRUE(log.contains(QStringLiteral("WQX ERROR: KTSourceViewController: Text file decoding failed. Encoding not supported.")));
}

TEST_F(SourceViewController, TheStarShowsWhetherTheOpenFileIsTheStartFile)
{
    const QString a = file(QStringLiteral("a.php"), "<?php");
    const QString b = file(QStringLiteral("b.php"), "<?php");
    // Reads the palette at each call, so one lambda serves all three checks.
    auto starColour = [&] { return screen->starButton()->palette().color(QPalette::ButtonText); };
    screen->openFile(a);
    EXPECT_EQ(starColour(), QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    // Stored directly, without the star button, so the colour can change only through the next
    // openFile. With a as the start file, b gets the light grey and a the yellow.
    UserDefaults::standard().setObject(a, QStringLiteral("starred"));
    screen->openFile(b);
    EXPECT_EQ(starColour(), QColor::fromRgbF(0.9f, 0.9f, 0.9f));
    screen->openFile(a);
    EXPECT_EQ(starColour(), QColor::fromRgbF(1, 1, 0));
}

TEST_F(SourceViewController, ReopeningKeepsTheUndoHistoryUntilTheFileChanges)
{
    const QString a = file(QStringLiteral("a.txt"), "a");
    screen->openFile(a);
    typeAtEnd(QStringLiteral("bc"));
    // The pause closes the typed "bc" into one undo step before the same file is opened again.
    ASSERT_TRUE(waitUntil([&] { return !view()->hasPendingColouring(); }));
    screen->openFile(a);
    EXPECT_TRUE(screen->undoButton()->isEnabled());
    QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view()->text(), QStringLiteral("a"));
    EXPECT_EQ(readFile(a), QByteArray("a"));

    writeFile(a, "changed");
    // The contents now differ from the text in the view, so this time opening reloads the file and
    // both directions of the history are emptied.
    screen->openFile(a);
    EXPECT_EQ(view()->text(), QStringLiteral("changed"));
    EXPECT_FALSE(screen->undoButton()->isEnabled());
    EXPECT_FALSE(screen->redoButton()->isEnabled());
}

TEST_F(SourceViewController, AnImageIsShownWholeAndCentredInTheRoomBelowTheTitle)
{
    // One image too wide, one too tall and one that fits, so that either side can be the one that
    // limits the scale.
    for (const QSize size : {QSize(3000, 1200), QSize(40, 2000), QSize(16, 8)}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = workspace + QStringLiteral("/picture.png");
        ASSERT_TRUE(image.save(path));
        // The same path is used for each size. Closing first makes the next call a fresh opening
        // and not a reopening of the item on screen.
        screen->openFile(std::nullopt);
        screen->openFile(path);
        // The view gets its final size from the layout, so events are processed before its
        // rectangles are read.
        QApplication::processEvents();
        KTImageView *shownIn = screen->imageView();
        const QRect room = shownIn->rect();
        const QRect drawn = shownIn->displayedRect();
        // The view fills the screen under the title, whatever was shown before.
        const QRect inScreen(shownIn->mapTo(screen.get(), QPoint(0, 0)), shownIn->size());
        EXPECT_LE(inScreen.top(), KTSourceViewController::HeaderHeight); // right under the title's bar
        EXPECT_EQ(inScreen.bottom(), screen->rect().bottom());
        EXPECT_TRUE(room.contains(drawn)) << size.width() << "x" << size.height();
        // Centres are whole pixels, so an odd amount of spare room can put them one pixel apart.
        EXPECT_LE(std::abs(drawn.center().x() - room.center().x()), 1);
        EXPECT_LE(std::abs(drawn.center().y() - room.center().y()), 1);
        if (size.width() <= room.width() && size.height() <= room.height()) {
            EXPECT_EQ(drawn.size(), size); // never blown up
        } else {
            // A larger image is shrunk until one side fills the room. In a view 700 wide, 3000 by
            // 1200 would become 700 by 280.
            EXPECT_TRUE(drawn.width() == room.width() || drawn.height() == room.height());
            EXPECT_NEAR(double(drawn.width()) / drawn.height(), double(size.width()) / size.height(), 0.05);
        }
        // What is painted is the image: red in the middle of the drawn area.
        const QImage grabbed = shownIn->grab().toImage();
        // The grabbed picture is in device pixels, so the point is scaled by the pixel ratio
        // before the colour is read.
        EXPECT_EQ(grabbed.pixelColor(drawn.center() * grabbed.devicePixelRatio()), QColor(Qt::red));
    }
}

} // namespace
