#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class Alert;

// Answers the next alert that appears, as a person would: reads it, optionally replaces the
// text of its field by typing, and clicks a button. It works from a timer, so it also answers
// a panel whose page waits for it inside a nested event loop.
class PanelAnswerer : public QObject {
    Q_OBJECT
public:
    // button: the title to click; empty means don't click (onShown decides).
    explicit PanelAnswerer(QString button, std::optional<QString> typeText = std::nullopt, int delayMs = 0);

    // Runs when the alert is found, before anything is typed or clicked.
    std::function<void(Alert *)> onShown;

    bool seen() const { return m_seen; }
    bool answered() const { return m_answered; }
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QStringList buttons() const { return m_buttons; }
    int fieldCount() const { return m_fieldCount; }
    QString placeholder() const { return m_placeholder; }
    QString fieldText() const { return m_fieldText; }

private:
    void look();

    QString m_button;
    std::optional<QString> m_typeText;
    int m_delayMs;
    QTimer m_timer;
    bool m_seen = false;
    bool m_answered = false;
    QString m_title, m_message, m_placeholder, m_fieldText;
    QStringList m_buttons;
    int m_fieldCount = 0;
};
