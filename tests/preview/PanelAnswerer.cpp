/*
 * Polls every 10 ms for a visible alert, records what it shows and answers it with the next step.
 * The number of alerts recorded picks the step, so steps are used in order, one for each alert.
 * Clicks are counted separately, and answered() compares that count with the number of steps.
 */
#include "tests/preview/PanelAnswerer.h"

#include "platform/Alert.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

PanelAnswerer::PanelAnswerer(QList<Step> steps, int delayMs)
    : m_steps(std::move(steps)), m_delayMs(delayMs)
{
    connect(&m_timer, &QTimer::timeout, this, &PanelAnswerer::look);
    m_timer.start(10);
}

void PanelAnswerer::look()
{
    if (m_busy || m_seen.size() >= m_steps.size())
        return;
    const QList<Alert *> alerts = Alert::visibleAlerts();
    if (alerts.isEmpty() || !alerts.first()->isVisible())
        return;
    Alert *alert = alerts.first();
    // Answering may run nested event loops (the page's next panel): don't look again meanwhile.
    m_busy = true;
    const Step step = m_steps.at(m_seen.size());
    Seen s;
    s.title = alert->title();
    s.message = alert->message();
    s.buttons = alert->buttonTitles();
    s.fieldCount = alert->textFieldCount();
    if (QLineEdit *field = alert->textField(0)) {
        s.placeholder = field->placeholderText();
        s.fieldText = field->text();
    }
    m_seen << s;
    // onShown or the delay may let the alert be destroyed; the guard is then null and nothing is
    // clicked.
    QPointer<Alert> guard(alert);
    if (onShown)
        onShown(alert);
    if (m_delayMs > 0)
        QTest::qWait(m_delayMs);
    if (guard && !step.button.isEmpty()) {
        if (step.typeText) {
            QLineEdit *field = alert->textField(0);
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, *step.typeText);
        }
        for (QPushButton *b : alert->findChildren<QPushButton *>())
            if (b->text() == step.button) {
                ++m_clicked;
                // Cleared before the click, which may open the next panel in a nested event loop
                // where look() has to work again.
                m_busy = false;
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
    }
    m_busy = false;
}
