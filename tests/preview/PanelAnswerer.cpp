#include "tests/preview/PanelAnswerer.h"

#include "platform/Alert.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

PanelAnswerer::PanelAnswerer(QString button, std::optional<QString> typeText, int delayMs)
    : m_button(std::move(button)), m_typeText(std::move(typeText)), m_delayMs(delayMs)
{
    connect(&m_timer, &QTimer::timeout, this, &PanelAnswerer::look);
    m_timer.start(10);
}

void PanelAnswerer::look()
{
    const QList<Alert *> alerts = Alert::visibleAlerts();
    if (alerts.isEmpty())
        return;
    Alert *alert = alerts.first();
    if (!alert->isVisible())
        return;
    m_timer.stop();
    m_seen = true;
    m_title = alert->title();
    m_message = alert->message();
    m_buttons = alert->buttonTitles();
    m_fieldCount = alert->textFieldCount();
    if (QLineEdit *field = alert->textField(0)) {
        m_placeholder = field->placeholderText();
        m_fieldText = field->text();
    }
    QPointer<Alert> guard(alert);
    if (onShown)
        onShown(alert);
    if (m_delayMs > 0)
        QTest::qWait(m_delayMs);
    if (!guard || m_button.isEmpty())
        return;
    if (m_typeText) {
        QLineEdit *field = alert->textField(0);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, *m_typeText);
    }
    for (QPushButton *b : alert->findChildren<QPushButton *>())
        if (b->text() == m_button) {
            m_answered = true;
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
}
