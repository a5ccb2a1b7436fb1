/*
 * Reads and drives a page by running JavaScript in it and by sending Qt mouse and key events to
 * its view. The asynchronous script call becomes a blocking one in evaluate, and the other helpers
 * build on that: text is polled through it, and a click first asks it for the element's position.
 * Typing clicks first, then waits for the focus before sending keys.
 */
#include "tests/preview/PreviewTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace PreviewTest {

QVariant evaluate(QWebEnginePage *page, const QString &script, std::chrono::milliseconds timeout)
{
    // Shared with the callback, so a result that arrives after the timeout still has somewhere
    // valid to be written.
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    page->runJavaScript(script, [result](const QVariant &r) {
        result->first = true;
        result->second = r;
    });
    waitUntil([&] { return result->first; }, timeout);
    return result->second;
}

QString pageText(QWebEnginePage *page)
{
    // A document without a body yet reads as empty text, so polling can start early.
    return evaluate(page, QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

bool waitForText(QWebEnginePage *page, const QString &needle, std::chrono::milliseconds timeout)
{
    return waitUntil([&] {
        if (pageText(page).contains(needle))
            return true;
        QTest::qWait(50);
        return false;
    }, timeout);
}

QPoint elementCentre(QWebEnginePage *page, const QString &selector)
{
    const QVariant r = evaluate(page, QStringLiteral(
        "(function(){ const e = document.querySelector(%1); if (!e) return null;"
        " e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
        " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()")
        .arg(QStringLiteral("'") + QString(selector).replace(QLatin1Char('\''), QStringLiteral("\\'")) + QStringLiteral("'")));
    const QVariantList xy = r.toList();
    // A missing element gives null, hence an empty list. With left 10 and width 101 the centre is
    // 60.5, rounded to x = 61.
    if (xy.size() != 2)
        return QPoint(-1, -1);
    return QPoint(xy[0].toInt(), xy[1].toInt());
}

bool clickElement(QWebEngineView *view, const QString &selector)
{
    const QPoint p = elementCentre(view->page(), selector);
    if (p.x() < 0)
        return false;
    // Input goes to the view's focus proxy, the inner widget that handles it, when there is one.
    QWidget *target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(target, Qt::LeftButton, {}, p);
    return true;
}

bool typeIntoElement(QWebEngineView *view, const QString &selector, const QString &text)
{
    if (!clickElement(view, selector))
        return false;
    QWidget *target = view->focusProxy() ? view->focusProxy() : view;
    // The click gives the field the focus once the page has handled it.
    const QString focused = QStringLiteral("document.activeElement === document.querySelector('%1')").arg(selector);
    if (!waitUntil([&] { return evaluate(view->page(), focused).toBool(); }, std::chrono::seconds(5)))
        return false;
    QTest::keyClicks(target, text);
    return true;
}

} // namespace PreviewTest
