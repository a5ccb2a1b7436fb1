/*
 * Shows the runtime's error messages and cached cookies as a two-section list, with a button that
 * clears the session. reloadData() takes a snapshot by value and builds all rows from it, asking
 * it for row counts, texts, colours and heights, so the rows do not shift when the runtime changes
 * later. Heights are measured before the cells exist, which ties the font and wrapping used in the
 * measurement to those of the text cell. Clearing empties the cookie stores first and rebuilds the
 * list in a later turn of the event loop.
 */
#include "app/preview/KTSessionInspectorTableViewController.h"

#include "app/common/KTTheme.h"
#include "app/preview/KTRuntimeLock.h"
#include "app/preview/KTWebProfile.h"
#include "app/server/KTPHPParser.h"
#include "platform/HTTPCookieStorage.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QTextLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

// Without a runtime both lists stay empty and the panel shows its two placeholder texts.
KTSessionInspectorSnapshot KTSessionInspectorSnapshot::take(const KTPHPRuntime *runtime)
{
    KTSessionInspectorSnapshot s;
    if (runtime) {
        s.errors = runtime->errors();
        s.cookies = runtime->cookieDataCache();
    }
    return s;
}

// No section is ever without a row, since an empty list gives one placeholder. Three errors give 3
// rows; three cookies give 4, as the button takes row 0.
int KTSessionInspectorSnapshot::numberOfRowsInSection(int section) const
{
    if (section == 0)
        return errors.isEmpty() ? 1 : int(errors.size());
    if (section == 1)
        return cookies.isEmpty() ? 1 : int(cookies.size()) + 1;
    return 0;
}

QString KTSessionInspectorSnapshot::titleForHeaderInSection(int section)
{
    if (section == 0)
        return QStringLiteral("PHP ERRORS");
    if (section == 1)
        return QStringLiteral("SESSION AND COOKIES");
    return QString();
}

// Rows outside the section give an empty text, and so does the button row, whose index comes out
// as -1.
QString KTSessionInspectorSnapshot::messageAtIndexPath(int section, int row) const
{
    if (section == 0) {
        if (errors.isEmpty())
            return QStringLiteral("No errors.");
        return row >= 0 && row < errors.size() ? errors.at(row).errorMessage : QString();
    }
    if (section == 1) {
        if (cookies.isEmpty())
            return QStringLiteral("No session content.");
        // The map keeps its keys sorted, so cookies appear in order of name, not of arrival. With
        // the button in row 0, row 1 shows the first name.
        const QStringList names = cookies.keys();
        const int index = row - 1;
        if (index < 0 || index >= names.size())
            return QString();
        // Both values go in with one arg() call: with two chained calls, a cookie name containing
        // "%2" would be replaced by the value.
        return QStringLiteral("Key: %1\nValue: %2").arg(names.at(index), cookies.value(names.at(index)));
    }
    return QString();
}

bool KTSessionInspectorSnapshot::isButtonRow(int section, int row) const
{
    return section == 1 && row == 0 && !cookies.isEmpty();
}

// False for the "No errors." placeholder, which therefore stays uncoloured.
bool KTSessionInspectorSnapshot::isErrorRow(int section, int row) const
{
    return section == 0 && !errors.isEmpty() && row >= 0 && row < errors.size();
}

// The result lies between the text's measured height plus 35 and the upper bound of 1000 + 35 =
// 1035 pixels. With a line spacing of 18, a cookie with a short name and value takes two lines: 36
// + 35 = 71.
int KTSessionInspectorSnapshot::heightForRowAtIndexPath(int section, int row) const
{
    // Fixed for the button and for the "No session content." placeholder alike, as both sit in
    // this row.
    if (section == 1 && row == 0)
        return 60;
    // Wrapped at word boundaries, and inside a word that is wider than the box (long paths),
    // as the row's text view wraps it.
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(15);
    const QFontMetricsF metrics(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal height = 0;
    // QTextLayout does not break lines at a newline character, so each paragraph gets a layout of
    // its own.
    for (const QString &paragraph : messageAtIndexPath(section, row).split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(kTextWidth);
            height += metrics.lineSpacing();
            // Past the limit the height no longer counts, so a huge message is not laid out to its
            // end. The cell's scroll bar reaches the rest.
            if (height >= kTextHeightLimit)
                break;
        }
        layout.endLayout();
        if (height >= kTextHeightLimit)
            break;
    }
    return std::min(int(std::ceil(height)), kTextHeightLimit) + 35;
}

KTErrorTableViewCell::KTErrorTableViewCell(QWidget *parent)
    : QWidget(parent), m_errorTextView(new QTextEdit(this))
{
    setObjectName(QStringLiteral("phpErrorCell"));
    setAutoFillBackground(true);
    m_errorTextView->setReadOnly(true);
    m_errorTextView->setFrameShape(QFrame::NoFrame);
    m_errorTextView->setMinimumHeight(1);
    m_errorTextView->setAcceptRichText(false);
    m_errorTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_errorTextView->viewport()->setAutoFillBackground(false);
    // Must stay the same font and pixel size as in heightForRowAtIndexPath(), or the measured rows
    // no longer fit their text.
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(15);
    m_errorTextView->setFont(font);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(m_errorTextView);
    setContentBackground(QColor());
}

void KTErrorTableViewCell::setContentBackground(const QColor &colour)
{
    // An invalid colour stands for no background: the palette turns transparent and paintEvent()
    // draws nothing.
    m_background = colour;
    QPalette p = palette();
    p.setColor(QPalette::Window, colour.isValid() ? colour : QColor(Qt::transparent));
    setPalette(p);
    // The text view paints its own base; let the row's colour show through it.
    QPalette textPalette = m_errorTextView->palette();
    textPalette.setColor(QPalette::Base, QColor(Qt::transparent));
    m_errorTextView->setPalette(textPalette);
}

void KTErrorTableViewCell::paintEvent(QPaintEvent *)
{
    // The list's viewport paints over a palette background, so the row colour is drawn here.
    if (m_background.isValid())
        QPainter(this).fillRect(rect(), m_background);
}

KTButtonTableViewCell::KTButtonTableViewCell(QWidget *parent)
    : QWidget(parent), m_button(new QPushButton(this))
{
    setObjectName(QStringLiteral("buttonCell"));
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_button, 0, Qt::AlignCenter);
}

QColor KTSessionInspectorTableViewController::errorRowColour()
{
    return QColor::fromRgbF(0.9f, 0.3f, 0.3f, 1.0f);
}

KTSessionInspectorTableViewController::KTSessionInspectorTableViewController(QWidget *parent)
    : QFrame(parent), m_table(new QTreeWidget(this)), m_doneButton(new QPushButton(QStringLiteral("Done"), this))
{
    setObjectName(QStringLiteral("sessionInspector"));
    // None of the black preview's colours: white labels on light buttons, or a scroll bar whose
    // dark groove reads as its handle.
    setPalette(KTTheme::standardPalette());
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_table->setHeaderHidden(true);
    m_table->setColumnCount(1);
    m_table->setRootIsDecorated(false);
    m_table->setItemsExpandable(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    // A row can be over 1000 pixels tall, about twice the panel's height; scrolling row by row
    // would skip its middle.
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setIndentation(0);

    auto *bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(m_doneButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(bar);
    layout->addWidget(m_table);
    connect(m_doneButton, &QPushButton::clicked, this, &KTSessionInspectorTableViewController::done);

    resize(KTSessionInspectorSnapshot::kTextWidth + 60, 520);
    // Last, because it fills the table that the lines above set up.
    reloadData();
}

void KTSessionInspectorTableViewController::reloadData()
{
    // The temporary shared pointer lives until the end of this statement, so the runtime cannot go
    // away while take() copies from it.
    m_snapshot = KTSessionInspectorSnapshot::take(KTPHPParser::sharedParser().get());
    m_table->clear();
    for (int section = 0; section < KTSessionInspectorSnapshot::numberOfSections(); ++section) {
        auto *header = new QTreeWidgetItem(m_table, QStringList{KTSessionInspectorSnapshot::titleForHeaderInSection(section)});
        // Enabled but not selectable, as the list is only for reading.
        header->setFlags(Qt::ItemIsEnabled);
        QFont bold = m_table->font();
        bold.setBold(true);
        header->setFont(0, bold);
        for (int row = 0; row < m_snapshot.numberOfRowsInSection(section); ++row) {
            auto *item = new QTreeWidgetItem(header);
            item->setFlags(Qt::ItemIsEnabled);
            // The item's hint and the cell's fixed height below come from the same function and
            // must agree, or cells would overlap or leave gaps.
            item->setSizeHint(0, QSize(KTSessionInspectorSnapshot::kTextWidth, m_snapshot.heightForRowAtIndexPath(section, row)));
            QWidget *cell;
            if (m_snapshot.isButtonRow(section, row)) {
                auto *buttonCell = new KTButtonTableViewCell;
                buttonCell->button()->setText(QStringLiteral("Clear session"));
                // The session goes as soon as the button is pressed, not on release.
                connect(buttonCell->button(), &QPushButton::pressed, this, &KTSessionInspectorTableViewController::clearSession);
                cell = buttonCell;
            } else {
                auto *textCell = new KTErrorTableViewCell;
                textCell->setContentBackground(m_snapshot.isErrorRow(section, row) ? errorRowColour() : QColor());
                textCell->errorTextView()->setPlainText(m_snapshot.messageAtIndexPath(section, row));
                cell = textCell;
            }
            // The row's measured height, not the text view's own preferred size, sets the row.
            cell->setFixedHeight(m_snapshot.heightForRowAtIndexPath(section, row));
            // The table takes ownership of the cell, which is why cells are created without a
            // parent.
            m_table->setItemWidget(item, 0, cell);
        }
    }
    // The user cannot open the sections, since expanding is turned off for the tree, so the rows
    // would stay hidden without this call.
    m_table->expandAll();
}

// Errors first, then the session section, whose first cell is a KTButtonTableViewCell if the
// snapshot holds cookies and a text cell if not.
QList<QWidget *> KTSessionInspectorTableViewController::cells() const
{
    QList<QWidget *> list;
    for (int s = 0; s < m_table->topLevelItemCount(); ++s) {
        QTreeWidgetItem *header = m_table->topLevelItem(s);
        for (int r = 0; r < header->childCount(); ++r)
            list << m_table->itemWidget(header->child(r), 0);
    }
    return list;
}

void KTSessionInspectorTableViewController::clearSession()
{
    // Shared by both paths below, with and without a runtime. The signal follows the reload, so a
    // receiver finds the new snapshot in place.
    auto finish = [this] {
        HTTPCookieStorage::shared().deleteAllCookies();
        // Else the web view sends the old session cookie with the next page and PHP resumes
        // the session the panel just said was gone.
        KTWebProfile::deleteLocalServerCookies();
        // Later: the pressed button is one of the rows a reload replaces.
        QMetaObject::invokeMethod(this, [this] {
            reloadData();
            emit sessionCleared();
        }, Qt::QueuedConnection);
    };
    std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    // The other two cookie stores exist without a runtime, so they are cleared even then.
    if (!runtime) {
        finish();
        return;
    }
    // Held like a page request holds it, so a request under way cannot put its cookies back
    // after they were cleared.
    KTRuntimeLock::whenFree(this, runtime, [finish](KTPHPRuntime &rt) {
        rt.resetCookieCache();
        finish();
    });
}

// Runs inside the click handler of a child button, so the panel must not be deleted at once.
// deleteLater() also keeps it valid for the receivers of dismissed().
void KTSessionInspectorTableViewController::done()
{
    hide();
    emit dismissed();
    deleteLater();
}
