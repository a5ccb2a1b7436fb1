// The editor's chrome on a 500 KB PHP file, side by side: a tap on the accessory row (the
// insertion, its change report and the autosave of the whole file) against a typed key that
// does the same, the row coming and going with the keyboard focus, and reopening the file
// with and without its remembered place, against the 16 ms of one frame.

#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSourceViewController.h"
#include "app/editor/chrome/KTAccessoryViewController.h"
#include "app/editor/chrome/KTThemedButton.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: for 20 samples, the one at index 10 after sorting.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Counts in nanoseconds, since elapsed() would round a step shorter than a millisecond down to 0.
double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Adds numbered lines until the size is reached, then cuts to exactly that many bytes, so the last
// line may stop in the middle of a statement.
QByteArray phpFile(qsizetype bytes)
{
    QByteArray s;
    for (int i = 0; s.size() < bytes; ++i)
        s += "<?php foreach ($rows_" + QByteArray::number(i) + " as $row) { echo $row['name'], \"\\n\"; } ?>\n";
    s.truncate(bytes);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is built, which chooses its platform plugin then. A value
    // given from outside wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and files of this run stay in a folder of its own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);

    const QString path = home.path() + QStringLiteral("/page.php");
    const QString other = home.path() + QStringLiteral("/other.php");
    {
        // This scope closes both files at its end, which writes out buffered data before the
        // editor reads them.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(phpFile(500 * 1024)) < 0)
            return 1;
        QFile g(other);
        if (!g.open(QIODevice::WriteOnly) || g.write("<?php\n") < 0)
            return 1;
    }

    KTSourceViewController editor;
    editor.resize(1000, 700);
    editor.show();
    editor.activateWindow();
    // Keyboard focus needs an active window, and the row comes and goes with that focus, so
    // nothing below could be measured without it.
    if (!QTest::qWaitForWindowActive(&editor))
        return 1;
    // An empty list in place of real error records keeps the gutter's error marks out of the
    // timings.
    editor.gutterView()->setErrorSource([] { return QList<KTPHPErrorRecord>(); });
    editor.openFile(path);
    KTSourceTextView *view = editor.sourceTextView();
    KTAccessoryViewController *row = editor.accessoryViewController();
    QApplication::processEvents();

    QElapsedTimer t;
    std::vector<double> show, hide;
    for (int i = 0; i < 20; ++i) {
        t.start();
        // The events are processed inside the timed span, so layout and painting queued by the
        // focus change count as well.
        view->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        show.push_back(ms(t));
        t.start();
        // Focus on the name field takes it from the text view, which hides the row.
        editor.fileNameTextField()->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        hide.push_back(ms(t));
    }

    // The loop above ended with the focus elsewhere; the row has to be back before its buttons are
    // clicked.
    view->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    // Taken once, so each insertion lands at the same position although the text grows from round
    // to round.
    const int middle = view->document()->characterCount() / 2;
    std::vector<double> tap, key, direct, paste;
    const QString snippet = KTAccessoryViewController::textForTitle(QStringLiteral("foreach"));
    for (int i = 0; i < 20; ++i) {
        // The cursor is put back before each of the four measurements, outside the timed span.
        // They go from the row's own method and a bare insertion of the same text to a real click
        // and a real key press.
        view->setSelectedRange(middle, 0);
        t.start();
        row->typeButtonTitle(row->buttonTitled(QStringLiteral("foreach")));
        direct.push_back(ms(t));
        view->setSelectedRange(middle, 0);
        t.start();
        view->insertPlainText(snippet);
        paste.push_back(ms(t));
        view->setSelectedRange(middle, 0);
        t.start();
        QTest::mouseClick(row->buttonTitled(QStringLiteral("foreach")), Qt::LeftButton);
        tap.push_back(ms(t));
        view->setSelectedRange(middle, 0);
        t.start();
        QTest::keyClick(view, Qt::Key_X);
        key.push_back(ms(t));
    }

    // Moves away from the top, so that returning to a remembered place differs from opening at the
    // start.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    std::vector<double> withPlace, withoutPlace;
    for (int i = 0; i < 5; ++i) {
        // Leaves the file untimed, so the next openFile is a real reopening and not a request for
        // the item already shown.
        editor.openFile(other);
        t.start();
        editor.openFile(path);
        QApplication::processEvents();
        withPlace.push_back(ms(t));
        editor.openFile(other);
        // Removed after the file has been left and before the clock starts, so this opening finds
        // no remembered place.
        editor.inputLocationCache().remove(path);
        t.start();
        editor.openFile(path);
        QApplication::processEvents();
        withoutPlace.push_back(ms(t));
        // Opening without a place may have moved the view, so it is scrolled to the middle again
        // for the next round.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        QApplication::processEvents();
    }

    const double tapMs = median(tap);
    // characterCount includes the document's closing paragraph separator, which is not part of the
    // file.
    std::printf("file: %d characters\n", view->document()->characterCount() - 1);
    std::printf("row shown on focus:          %8.3f ms, hidden %.3f ms (median of %zu)\n", median(show), median(hide),
                show.size());
    std::printf("row tap \"foreach\" + save:    %8.3f ms\n", tapMs);
    std::printf("  the insertion alone:       %8.3f ms; the same text pasted %.3f ms\n", median(direct),
                median(paste));
    std::printf("typed key + save:            %8.3f ms (ratio tap / key %.2f)\n", median(key), tapMs / median(key));
    std::printf("reopen at the remembered place %6.2f ms, without %.2f ms (ratio %.2f)\n", median(withPlace),
                median(withoutPlace), median(withPlace) / median(withoutPlace));
    std::printf("target: tap under 16 ms:     %s (%.1f%% of a frame)\n", tapMs < 16 ? "met" : "MISSED", tapMs / 16 * 100);
    // Exit code 2 means the target was missed and 1 that the setup failed. A median tap of 12 ms
    // prints "met" at 75% of a frame.
    return tapMs < 16 ? 0 : 2;
}
