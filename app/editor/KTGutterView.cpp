/*
 * Works out the gutter's rows afresh from the text view's layout whenever it is painted. rows()
 * walks the blocks from the first visible one down to the gutter's bottom edge and turns their
 * layout lines into rows; markedLines() joins the error records with the open file's path to say
 * which of them get a bar. paintEvent then draws those rows and decides nothing about their
 * position. The setters therefore just store their value and ask for a repaint or a new width.
 */
#include "app/editor/KTGutterView.h"

#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSourceViewController.h"

#include "app/server/KTPHPParser.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace {

// Without a shared parser there are no errors to show, so the list is empty.
QList<KTPHPErrorRecord> runtimeErrors()
{
    if (const auto runtime = KTPHPParser::sharedParser())
        return runtime->errors();
    return {};
}

} // namespace

KTGutterView::KTGutterView(QWidget *parent)
    : QWidget(parent), m_errorSource(runtimeErrors), m_background(Qt::darkGray)
{
    m_gutterFont = QFont(QStringLiteral("Helvetica"));
    m_gutterFont.setStyleHint(QFont::SansSerif);
    m_gutterFont.setPointSizeF(11);
    // Promises Qt that each paint covers its whole area, which the fill in paintEvent does, so Qt
    // skips erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KTGutterView::setSourceTextView(KTSourceTextView *view)
{
    // The signals come from the view's document, so that is the object to disconnect; otherwise
    // the former text would go on resizing this gutter.
    if (m_sourceTextView)
        disconnect(m_sourceTextView->document(), nullptr, this, nullptr);
    m_sourceTextView = view;
    if (view) {
        // A new block count can need another digit, so the layout must ask sizeHint again.
        connect(view->document(), &QTextDocument::blockCountChanged, this, [this] { updateGeometry(); });
        view->setGutterView(this);
    }
    updateGeometry();
    update();
}

void KTGutterView::setSourceViewController(KTSourceViewController *controller)
{
    m_sourceViewController = controller;
    update();
}

void KTGutterView::setErrorSource(ErrorSource source)
{
    // An empty function would throw when called, so passing one brings back the runtime's list.
    m_errorSource = source ? std::move(source) : ErrorSource(runtimeErrors);
    update();
}

void KTGutterView::setBackgroundColour(const QColor &colour)
{
    m_background = colour;
    update();
}

void KTGutterView::updateForNewFontSize() { update(); }

QSize KTGutterView::sizeHint() const
{
    const int lines = m_sourceTextView ? m_sourceTextView->document()->blockCount() : 1;
    const int digits = std::max(4, int(QString::number(lines).size()));
    const QFontMetricsF fm(m_gutterFont);
    return QSize(TextLeft + int(fm.horizontalAdvance(QString(digits, u'8'))) + 6, 0);
}

QList<qint64> KTGutterView::markedLines() const
{
    QList<qint64> lines;
    if (!m_sourceViewController)
        return lines;
    const std::optional<QString> path = m_sourceViewController->pathOfOpenFile();
    if (!path)
        return lines;
    // Records of other files, or without a positive line number, have no row here. Duplicates may
    // stay, since rows() just asks whether a number is contained.
    for (const KTPHPErrorRecord &r : m_errorSource())
        if (r.filePath == *path && r.lineNumber > 0)
            lines.append(r.lineNumber);
    return lines;
}

QList<KTGutterView::Row> KTGutterView::rows() const
{
    QList<Row> rows;
    KTSourceTextView *view = m_sourceTextView;
    if (!view)
        return rows;
    QTextDocument *doc = view->document();
    // An empty text still has its line 1, where the caret stands.
    const QList<qint64> marked = markedLines();
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(doc->documentLayout());
    // The gutter and the viewport are different widgets, so their tops are compared in global
    // coordinates: a viewport at 140 and a gutter at 137 give an offset of 3, which is added to
    // each block's top.
    const qreal offset = view->viewport()->mapToGlobal(QPointF(0, 0)).y() - mapToGlobal(QPointF(0, 0)).y();
    const qreal bottom = height();

    for (QTextBlock block = view->firstVisibleTextBlock(); block.isValid(); block = block.next()) {
        const qreal top = view->blockGeometryInViewport(block).top() + offset;
        if (top > bottom)
            break;
        if (!block.isVisible())
            continue;
        // The lines of this block are read next, so they must have been laid out by now.
        if (layout)
            layout->ensureBlockLayout(block);
        const QTextLayout *tl = block.layout();
        const qint64 number = block.blockNumber() + 1;
        // The empty line after a final newline is numbered but never marked.
        const bool finalEmpty = !block.next().isValid() && block.length() == 1;
        const bool isMarked = !finalEmpty && marked.contains(number);
        // A block without layout lines still gets one row, measured with the view's font.
        const int lineCount = std::max(1, tl ? tl->lineCount() : 0);
        for (int i = 0; i < lineCount; ++i) {
            const QTextLine line = tl && tl->lineCount() > i ? tl->lineAt(i) : QTextLine();
            const qreal rowTop = top + (line.isValid() ? line.y() : 0);
            const qreal rowHeight = line.isValid() ? line.height() : QFontMetricsF(view->font()).height();
            if (rowTop > bottom)
                break;
            // A row that starts above the top edge is not drawn; its further rows still are.
            if (rowTop < -TopEdgeTolerance)
                continue;
            rows.append(Row{number, i > 0, i == 0 && isMarked, QRectF(0, rowTop, width(), rowHeight),
                            rowTop + (line.isValid() ? line.ascent() : QFontMetricsF(view->font()).ascent())});
        }
    }
    return rows;
}

void KTGutterView::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.fillRect(e->rect(), m_background);
    p.setFont(m_gutterFont);
    const QColor numberColour = QColor::fromRgbF(0.4f, 0.4f, 0.4f);
    const QColor bar = QColor::fromRgbF(1.0f, 0.1f, 0.1f, 0.5f);
    for (const Row &row : rows()) {
        if (!row.rect.intersects(e->rect()))
            continue;
        if (row.marked) {
            // One pixel is left free above and below, so the bars of neighbouring lines stay
            // apart.
            p.fillRect(row.rect.adjusted(0, 1, 0, -1), bar);
            p.setPen(Qt::white);
        } else if (row.continuation) {
            p.setPen(Qt::black);
        } else {
            p.setPen(numberColour);
        }
        // Drawn on the text row's own baseline, so the smaller gutter font lines up with text of
        // any size.
        p.drawText(QPointF(TextLeft, row.baseline), row.label());
    }
}
