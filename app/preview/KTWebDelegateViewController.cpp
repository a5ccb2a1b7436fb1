/*
 * Turns the web engine's JavaScript dialogs and navigation requests into calls on the screen that
 * owns the page. The engine wants its answer as a return value, while a panel answers later
 * through a button, so the page waits in a nested event loop and shares a Wait object with the
 * panel's handlers. The screen may be destroyed during such a wait; its destructor then detaches
 * the page, which deletes itself when its outermost wait has ended.
 */
#include "app/preview/KTWebDelegateViewController.h"

#include "app/preview/KTWebProfile.h"
#include "platform/Alert.h"

#include <QEventLoop>
#include <QLineEdit>

// The answer to one dialog. Both the waiting call and the button handlers hold it by shared
// pointer, so a handler that fires late still finds it. The defaults equal a cancel, which is what
// a panel destroyed without an answer gives.
struct KTWebPage::Wait {
    bool answered = false;
    bool accepted = false;
    std::optional<QString> text;
    QEventLoop *loop = nullptr;

    void answer(bool ok, std::optional<QString> t = std::nullopt)
    {
        // The first answer stands; later ones change nothing.
        if (answered)
            return;
        answered = true;
        accepted = ok;
        text = std::move(t);
        if (loop)
            loop->quit();
    }
};

KTWebPage::KTWebPage(QWebEngineProfile *profile, KTWebDelegateViewController *screen, QObject *parent)
    : QWebEnginePage(profile, parent), m_screen(screen)
{
}

void KTWebPage::waitForAnswer(const std::shared_ptr<Wait> &wait, Alert *panel)
{
    // The answer may already be there when the panel call returns. No loop was set then for
    // answer() to quit, so entering one now could wait without end.
    if (wait->answered || !panel)
        return;
    // The web engine asks synchronously; the panel answers later through its buttons. Wait in
    // a nested loop that also ends when the panel goes away unanswered (its screen closed).
    QEventLoop loop;
    wait->loop = &loop;
    QObject::connect(panel, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Dialogs can nest, as events keep running inside the loop. The count tells the screen's
    // destructor whether the page is still in use.
    ++m_panelDepth;
    loop.exec();
    --m_panelDepth;
    // The loop is a local object; a late answer() must not reach it once this function has
    // returned.
    wait->loop = nullptr;
    // With two nested waits the inner one leaves the depth at 1 and deletes nothing; the outer one
    // brings it to 0. Deletion is deferred because the calling dialog function is still running in
    // this page.
    if (m_orphaned && m_panelDepth == 0)
        deleteLater();
}

void KTWebPage::javaScriptAlert(const QUrl &, const QString &msg)
{
    // The screen is gone: answer at once, as there is nothing to show a panel on.
    if (!m_screen)
        return;
    auto wait = std::make_shared<Wait>();
    QPointer<Alert> panel = m_screen->runJavaScriptAlertPanel(msg, [wait] { wait->answer(true); });
    waitForAnswer(wait, panel);
}

bool KTWebPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    if (!m_screen)
        return false;
    auto wait = std::make_shared<Wait>();
    QPointer<Alert> panel = m_screen->runJavaScriptConfirmPanel(msg, [wait](bool ok) { wait->answer(ok); });
    waitForAnswer(wait, panel);
    // True only after OK; Cancel and a vanished panel both give false.
    return wait->accepted;
}

bool KTWebPage::javaScriptPrompt(const QUrl &, const QString &msg, const QString &defaultValue, QString *result)
{
    if (!m_screen)
        return false;
    auto wait = std::make_shared<Wait>();
    // No value means Cancel, while an empty text is a valid answer and counts as accepted.
    QPointer<Alert> panel = m_screen->runJavaScriptTextInputPanel(msg, defaultValue, [wait](std::optional<QString> text) {
        const bool ok = text.has_value();
        wait->answer(ok, std::move(text));
    });
    waitForAnswer(wait, panel);
    // On a cancel the caller's string is left untouched.
    if (wait->accepted && wait->text && result)
        *result = *wait->text;
    return wait->accepted;
}

bool KTWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // A page without its screen falls back to the engine's default decision.
    if (!m_screen)
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    return m_screen->decidePolicyForNavigationAction(url, type, isMainFrame);
}

KTWebDelegateViewController::KTWebDelegateViewController(QWidget *parent)
    : QWidget(parent)
{
}

KTWebDelegateViewController::~KTWebDelegateViewController()
{
    // A page that still waits for a panel's answer is inside the web engine's call: it must
    // outlive that call. It is let go here and deletes itself once the wait is over (the
    // panel goes with this screen, which ends the wait).
    for (const QPointer<KTWebPage> &page : std::as_const(m_pages)) {
        if (!page)
            continue;
        // From here on the page answers without the screen, even if its script opens another
        // dialog while it unwinds.
        page->m_screen = nullptr;
        if (page->isWaitingForPanel()) {
            page->m_orphaned = true;
            // This body runs before the QWidget base destroys the child objects, so a page
            // parented to this screen escapes being deleted with it.
            page->setParent(nullptr);
        }
    }
}

KTWebPage *KTWebDelegateViewController::createWebPage(QObject *parent)
{
    auto *page = new KTWebPage(KTWebProfile::shared(), this, parent);
    // Pointers to destroyed pages turn null by themselves; dropping them here keeps the list from
    // growing with each new page.
    m_pages.removeIf([](const QPointer<KTWebPage> &p) { return p.isNull(); });
    m_pages.append(page);
    return page;
}

// Null for a page of another class, and for one whose screen has been destroyed.
KTWebDelegateViewController *KTWebDelegateViewController::screenOfPage(QWebEnginePage *page)
{
    auto *ours = qobject_cast<KTWebPage *>(page);
    return ours ? ours->screen() : nullptr;
}

Alert *KTWebDelegateViewController::runJavaScriptAlertPanel(const QString &message, std::function<void()> completionHandler)
{
    // Being a child of the screen, the panel is destroyed with it, and that ends the wait in
    // waitForAnswer(). The other two panels rely on the same.
    auto *alert = new Alert(QString(), message, this);
    alert->addButton(QStringLiteral("OK"), Alert::ButtonStyle::Cancel, [completionHandler](const Alert &) {
        if (completionHandler)
            completionHandler();
    });
    // Returns without waiting for the user; the blocking is done by the page.
    alert->show();
    return alert;
}

Alert *KTWebDelegateViewController::runJavaScriptConfirmPanel(const QString &message, std::function<void(bool)> completionHandler)
{
    auto *alert = new Alert(QString(), message, this);
    alert->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel, [completionHandler](const Alert &) {
        if (completionHandler)
            completionHandler(false);
    });
    alert->addButton(QStringLiteral("OK"), Alert::ButtonStyle::Default, [completionHandler](const Alert &) {
        if (completionHandler)
            completionHandler(true);
    });
    alert->show();
    return alert;
}

Alert *KTWebDelegateViewController::runJavaScriptTextInputPanel(const QString &prompt, const QString &defaultText,
                                                                std::function<void(std::optional<QString>)> completionHandler)
{
    auto *alert = new Alert(QString(), prompt, this);
    alert->addTextField(prompt, defaultText, false);
    alert->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel, [completionHandler](const Alert &) {
        if (completionHandler)
            completionHandler(std::nullopt);
    });
    alert->addButton(QStringLiteral("OK"), Alert::ButtonStyle::Default, [completionHandler](const Alert &a) {
        if (completionHandler)
            completionHandler(a.textAt(0)); // an empty field answers the empty text
    });
    alert->show();
    return alert;
}

// Allows every navigation, in the main frame and in subframes; the page passes the result straight
// to the engine, where false would cancel the load.
bool KTWebDelegateViewController::decidePolicyForNavigationAction(const QUrl &, QWebEnginePage::NavigationType, bool)
{
    return true;
}

void KTWebDelegateViewController::downloadRequested(QWebEngineDownloadRequest *)
{
}
