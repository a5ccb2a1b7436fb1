#pragma once

#include <QPoint>
#include <QString>
#include <QVariant>

#include <chrono>

class QWebEnginePage;
class QWebEngineView;

// Driving a page in a web view as a person would, and reading it back.
namespace PreviewTest {

// Evaluates script in the page and waits for its result (invalid after the timeout).
QVariant evaluate(QWebEnginePage *page, const QString &script,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));
// The page's visible text.
QString pageText(QWebEnginePage *page);
// Polls the page until its text contains needle.
bool waitForText(QWebEnginePage *page, const QString &needle,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
// The centre of the element that selector finds, in the view's coordinates (-1,-1 if none).
QPoint elementCentre(QWebEnginePage *page, const QString &selector);
// A mouse click on the element.
bool clickElement(QWebEngineView *view, const QString &selector);
// Clicks into the element and types text with the keyboard.
bool typeIntoElement(QWebEngineView *view, const QString &selector, const QString &text);

} // namespace PreviewTest
