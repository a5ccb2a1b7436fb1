#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class Alert;

// Answers the alerts that appear, one step each, as a person would: reads the alert,
// optionally replaces the text of its field by typing, and clicks a button. It works from a
// timer, so it also answers a panel whose page waits for it inside a nested event loop.
class PanelAnswerer : public QObject {
    Q_OBJECT
public:
    struct Step {
        QString button; // the title to click; empty: don't click (onShown decides)
        std::optional<QString> typeText = std::nullopt;
    };
    struct Seen {
        QString title, message, placeholder, fieldText;
        QStringList buttons;
        int fieldCount = 0;
    };

    explicit PanelAnswerer(QList<Step> steps, int delayMs = 0);
    explicit PanelAnswerer(const QString &button, std::optional<QString> typeText = std::nullopt, int delayMs = 0)
        : PanelAnswerer(QList<Step>{Step{button, std::move(typeText)}}, delayMs) {}

    // Runs when an alert is found, before anything is typed or clicked.
    std::function<void(Alert *)> onShown;

    bool seen() const { return !m_seen.isEmpty(); }
    // Every step has clicked its button.
    bool answered() const { return m_clicked == m_steps.size(); }
    const QList<Seen> &alerts() const { return m_seen; }
    // What the last alert showed.
    QString title() const { return seen() ? m_seen.last().title : QString(); }
    QString message() const { return seen() ? m_seen.last().message : QString(); }
    QStringList buttons() const { return seen() ? m_seen.last().buttons : QStringList(); }
    int fieldCount() const { return seen() ? m_seen.last().fieldCount : 0; }
    QString placeholder() const { return seen() ? m_seen.last().placeholder : QString(); }
    QString fieldText() const { return seen() ? m_seen.last().fieldText : QString(); }

private:
    void look();

    QList<Step> m_steps;
    int m_delayMs;
    QTimer m_timer;
    QList<Seen> m_seen;
    int m_clicked = 0;
    bool m_busy = false;
};
