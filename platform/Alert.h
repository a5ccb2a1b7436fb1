#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// An alert with a title, a message, buttons and optional text fields. It never blocks: show()
// returns at once and the chosen button's handler runs later, after which the alert closes and
// deletes itself. Every alert on screen is listed in visibleAlerts(), so tests can answer it.
class Alert : public QDialog {
    Q_OBJECT
public:
    enum class ButtonStyle { Default, Cancel, Destructive };
    using Handler = std::function<void(const Alert &alert)>;

    Alert(const QString &title, const QString &message, QWidget *parent = nullptr);
    ~Alert() override;

    QString title() const { return m_title; }
    QString message() const { return m_message; }

    // Buttons appear in the order added. A Default button answers Return; a Cancel button
    // answers Escape and closing the window.
    QPushButton *addButton(const QString &title, ButtonStyle style, Handler handler = {});
    // A text field under the message; its text is read in the handler through textAt().
    QLineEdit *addTextField(const QString &placeholder = QString(), const QString &text = QString(),
                            bool secure = false);

    // A sheet that may be closed without an answer (Escape, the close button): it then just
    // goes, and no handler runs.
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }

    QStringList buttonTitles() const;
    int textFieldCount() const;
    QLineEdit *textField(int index) const;
    QString textAt(int index) const;

    // Answers the alert as if the button with this title had been clicked; false if there is
    // none or the alert was answered already.
    bool clickButton(const QString &title);

    // Alerts shown and not yet answered, oldest first.
    static QList<Alert *> visibleAlerts();

    // The usual one-button alert: title, message, "OK".
    static Alert *showMessage(QWidget *parent, const QString &title, const QString &message,
                              Handler onOK = {});

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Button {
        QPushButton *widget;
        ButtonStyle style;
        Handler handler;
    };
    void answer(size_t index);

    QString m_title;
    QString m_message;
    QVBoxLayout *m_fieldsLayout = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    QList<QLineEdit *> m_fields;
    std::vector<Button> m_buttons;
    bool m_answered = false;
    bool m_dismissible = false;
};
