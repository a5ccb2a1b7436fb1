// Colouring a 500 KB PHP file in the source view, side by side: the machine alone over the
// whole text, the view's first full pass, and what one keystroke in the middle of the file
// costs (the edit with its change report, the delayed pass after it, the repaint), against
// the 16 ms of one frame.

#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSyntaxColouring.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// arg replaces each %1 of a section with the same number, so function names and ids differ between
// sections. A section mixes PHP, HTML, script and style with comments and strings, to lead the
// colouring through many states. The text is plain ASCII, so cutting at a number of characters
// also gives that number of bytes.
QString phpFile(qsizetype bytes)
{
    const QString part = QStringLiteral(
        "<?php\n"
        "/**\n"
        " * Section %1: lists the orders of one customer.\n"
        " */\n"
        "function orders_%1(PDO $db, int $customer): array\n"
        "{\n"
        "    $sql = \"SELECT id, total, created FROM orders WHERE customer = ? AND total > %1\";\n"
        "    $stmt = $db->prepare($sql); // one round trip\n"
        "    $stmt->execute([$customer]);\n"
        "    $rows = [];\n"
        "    foreach ($stmt->fetchAll(PDO::FETCH_ASSOC) as $row) {\n"
        "        $row['total'] = round($row['total'] * 1.19, 2);\n"
        "        # keep it short\n"
        "        $rows[] = $row;\n"
        "    }\n"
        "    return $rows;\n"
        "}\n"
        "?>\n"
        "<div class=\"orders\" id=\"o%1\">\n"
        "  <h2>Orders &amp; totals</h2>\n"
        "  <table><tr><td>'quoted' text</td><td><?= htmlspecialchars($name) ?></td></tr></table>\n"
        "</div>\n"
        "<script>\n"
        "  var rows = document.querySelectorAll('#o%1 tr');\n"
        "  for (var i = 0; i < rows.length; i++) { rows[i].style.opacity = 0.5 + i / 100; }\n"
        "  /* highlight the first row */\n"
        "</script>\n"
        "<style>.orders td { padding: 4px 8px; }</style>\n");
    QString s;
    for (int i = 0; s.size() < bytes; ++i)
        s += part.arg(i);
    s.truncate(bytes);
    return s;
}

// Works on a copy and takes the upper middle value of an even count: index 30 of the 60
// keystrokes.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// max_element returns end() for an empty vector, which must not be dereferenced.
double maxOf(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

double ms(QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which reads the variable when it is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString text = phpFile(500 * 1024);
    std::printf("file: %lld bytes, %lld lines\n", (long long)text.toUtf8().size(), (long long)text.count(u'\n'));

    std::vector<double> machine;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        const auto r = KTSyntaxColouring::colourText(text, KTSyntaxColouring::HtmlText);
        machine.push_back(ms(t));
        // Checked after the time is taken. The machine must give one colour for each UTF-16 unit
        // of the text; otherwise its timing means nothing and the run stops.
        if (r.colours.size() != size_t(text.size()))
            return 1;
    }

    // Qt's own plain text view loading the same text, for comparison.
    double plainLoad = 0;
    {
        // Given the same size as the source view and shown before loading, so the two load times
        // compare. The scope destroys it before the source view exists, which keeps its events out
        // of later timings.
        QPlainTextEdit plain;
        plain.resize(900, 700);
        plain.show();
        if (!QTest::qWaitForWindowExposed(&plain))
            return 1;
        QElapsedTimer pt;
        pt.start();
        plain.setPlainText(text);
        plainLoad = ms(pt);
    }

    KTSourceTextView view;
    view.resize(900, 700);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    // Set before the text arrives, so the first pass starts in the same state as the machine's
    // runs above.
    view.setSyntaxColouringBaseState(KTSyntaxColouring::HtmlText);

    QElapsedTimer t;
    t.start();
    view.setText(text);
    const double load = ms(t);
    // Splits loading from showing: the processed events carry the layout and painting that setText
    // left queued.
    t.restart();
    QApplication::processEvents();
    const double firstPaint = ms(t);
    // Read now, because each later pass replaces the count.
    const int fullBlocks = view.blocksColouredInLastPass();

    // A theme change recolours everything: the full pass on its own.
    std::vector<double> fullPass;
    for (int i = 0; i < 3; ++i) {
        t.restart();
        view.configureForTheme();
        fullPass.push_back(ms(t));
    }

    // Keystrokes in the middle of the file, each followed by its pass and a repaint.
    std::vector<double> edit, step, colour, pass, paint, total;
    std::vector<int> blocks;
    const int middle = view.document()->blockCount() / 2;
    view.setFocus();
    for (int i = 0; i < 60; ++i) {
        // Visits 20 lines, 7 apart, from the middle to 133 lines below it, and goes round three
        // times. Rounds 0, 20 and 40 share a line and leave remainders 0, 2 and 1 when divided by
        // 3, so each line gets two typed letters and one Backspace.
        const QTextBlock block = view.document()->findBlockByNumber(middle + (i % 20) * 7);
        // length() counts the line's separator, so length() - 1 is the end of its text. A line
        // holding only "}" has length 2 and gets the cursor at column 1 instead of 8.
        view.setSelectedRange(block.position() + std::min(8, block.length() - 1), 0);
        view.centerCursor();
        // Scrolling and its painting are finished here, before the clock starts, so they don't
        // count towards the edit.
        QApplication::processEvents();
        t.restart();
        QTest::keyClick(&view, i % 3 == 2 ? Qt::Key_Backspace : Qt::Key_X);
        edit.push_back(ms(t));
        // What the 0.4 s timer runs: the undo step closes (a whole-text snapshot), then colours.
        t.restart();
        // Called directly instead of waiting for the timer, which keeps the pause out of the
        // result and lets the snapshot be timed apart from the colouring.
        view.registerUndoStep();
        step.push_back(ms(t));
        t.restart();
        view.applySyntaxColoringPreservingSelection(true);
        // The timer runs both steps in one go, so a pass is their sum: a 2 ms snapshot and 3 ms of
        // colouring count as 5 ms.
        pass.push_back(ms(t) + step.back());
        colour.push_back(ms(t));
        blocks.push_back(view.blocksColouredInLastPass());
        t.restart();
        // repaint() paints before it returns, while update() would only queue the work and leave
        // it out of this time.
        view.viewport()->repaint();
        paint.push_back(ms(t));
        // Summed per round. The median of these totals can differ from the sum of the three
        // medians printed above it.
        total.push_back(edit.back() + pass.back() + paint.back());
    }

    std::vector<double> textCopy;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        const QString whole = view.text();
        textCopy.push_back(ms(t));
    }
    std::vector<double> rawCopy;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        // toRawText keeps the document's own paragraph separators instead of turning them into
        // newlines, which makes it the baseline for text().
        const QString whole = view.document()->toRawText();
        rawCopy.push_back(ms(t));
    }
    std::printf("text() copy:                      %8.3f ms (raw %.3f)\n", median(textCopy), median(rawCopy));
    // The typical total decides the result; a single slow round shows only in the printed maximum.
    const double keystroke = median(total);
    std::printf("machine alone, whole text:        %8.2f ms (median of %zu)\n", median(machine), machine.size());
    std::printf("setText (load + first full pass): %8.2f ms, first paint %.2f ms, %d blocks coloured\n", load,
                firstPaint, fullBlocks);
    std::printf("  QPlainTextEdit::setPlainText:   %8.2f ms (ratio %.2f)\n", plainLoad, load / plainLoad);
    std::printf("full recolour (theme change):     %8.2f ms (median of %zu)\n", median(fullPass), fullPass.size());
    std::printf("keystroke in the middle:\n");
    std::printf("  edit + change report            %8.3f ms (max %.3f)\n", median(edit), maxOf(edit));
    // The block count is the largest of all rounds, not the median, so one edit that recolours far
    // more than the others shows up.
    std::printf("  colouring pass after it         %8.3f ms (max %.3f), %d blocks\n", median(pass), maxOf(pass),
                *std::max_element(blocks.begin(), blocks.end()));
    std::printf("    of which undo snapshot        %8.3f ms, colouring %.3f ms\n", median(step), median(colour));
    std::printf("  repaint                         %8.3f ms (max %.3f)\n", median(paint), maxOf(paint));
    std::printf("  total                           %8.3f ms (max %.3f)\n", keystroke, maxOf(total));
    // Near 0 when a keystroke recolours just its surroundings; a value near 1 would mean it costs
    // as much as colouring the whole file.
    std::printf("ratio keystroke / full recolour:  %8.4f\n", keystroke / median(fullPass));
    std::printf("target: keystroke under 16 ms:    %s (%.1f%% of a frame)\n", keystroke < 16 ? "met" : "MISSED",
                keystroke / 16 * 100);
    // Exit code 1 is left to the setup and length checks above, so 2 always means a measured miss.
    return keystroke < 16 ? 0 : 2;
}
