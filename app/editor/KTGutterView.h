#pragma once

// The strip beside the source text view with line numbers: one number per logical line, "-" on
// each further row of a wrapped line, and a red bar on every line the last PHP run reported an
// error on for the open file. Drawn from the text view's real line geometry on every redraw;
// nothing is kept between redraws.

#include "runtime/include/KTPHPRuntime.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class KTSourceTextView;
class KTSourceViewController;

class KTGutterView : public QWidget {
    Q_OBJECT
public:
    explicit KTGutterView(QWidget *parent = nullptr);

    void setSourceTextView(KTSourceTextView *view);
    KTSourceTextView *sourceTextView() const { return m_sourceTextView; }
    // Source of the open file's path, whose error lines are marked.
    void setSourceViewController(KTSourceViewController *controller);

    // Where the error records come from: the active runtime's list, unless replaced.
    using ErrorSource = std::function<QList<KTPHPErrorRecord>()>;
    void setErrorSource(ErrorSource source);

    void setBackgroundColour(const QColor &colour);
    QColor backgroundColour() const { return m_background; }
    QFont gutterFont() const { return m_gutterFont; }

    // The text view's font changed: redraw with its new line geometry.
    void updateForNewFontSize();

    // One drawn row, in the gutter's coordinates.
    struct Row {
        qint64 lineNumber;
        bool continuation; // "-": a further row of a wrapped line
        bool marked;       // the line has an error of the open file
        QRectF rect;       // the row across the gutter
        qreal baseline;    // where the text view's row has its baseline
        QString label() const { return continuation ? QStringLiteral("-") : QString::number(lineNumber); }
    };
    // What a redraw of the whole gutter draws now.
    QList<Row> rows() const;

    static constexpr int TextLeft = 12;
    // The row scrolled to the top can sit a pixel above the edge: Qt scrolls to rounded line
    // positions that the layout keeps unrounded. It is still the top row and keeps its number.
    static constexpr qreal TopEdgeTolerance = 2;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QList<qint64> markedLines() const;

    QPointer<KTSourceTextView> m_sourceTextView;
    QPointer<KTSourceViewController> m_sourceViewController;
    ErrorSource m_errorSource;
    QFont m_gutterFont;
    QColor m_background;
};
