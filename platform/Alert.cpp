#include "platform/Alert.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
QList<Alert *> &openAlerts()
{
    static QList<Alert *> alerts; // main thread only
    return alerts;
}
} // namespace

Alert::Alert(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent), m_title(title), m_message(message)
{
    setObjectName(QStringLiteral("Alert"));
    setWindowTitle(title);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    auto *layout = new QVBoxLayout(this);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("alertTitle"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setWordWrap(true);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setVisible(!title.isEmpty());
    layout->addWidget(titleLabel);

    auto *messageLabel = new QLabel(message, this);
    messageLabel->setObjectName(QStringLiteral("alertMessage"));
    messageLabel->setWordWrap(true);
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setAlignment(Qt::AlignHCenter);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLabel->setVisible(!message.isEmpty());
    layout->addWidget(messageLabel);

    m_fieldsLayout = new QVBoxLayout;
    layout->addLayout(m_fieldsLayout);

    m_buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    m_buttonBox->setCenterButtons(true);
    layout->addWidget(m_buttonBox);
    setMinimumWidth(300);
}

Alert::~Alert()
{
    openAlerts().removeAll(this);
}

QPushButton *Alert::addButton(const QString &title, ButtonStyle style, Handler handler)
{
    auto *button = new QPushButton(title);
    button->setObjectName(QStringLiteral("alertButton"));
    button->setAutoDefault(false);
    // The box only orders buttons; answering goes through our own handlers.
    m_buttonBox->addButton(button, QDialogButtonBox::ActionRole);
    if (style == ButtonStyle::Default) {
        button->setDefault(true);
    }
    if (style == ButtonStyle::Destructive) {
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, QColor(0xd0, 0x20, 0x20));
        button->setPalette(p);
    }
    const size_t index = m_buttons.size();
    m_buttons.push_back({button, style, std::move(handler)});
    connect(button, &QPushButton::clicked, this, [this, index] { answer(index); });
    return button;
}

QLineEdit *Alert::addTextField(const QString &placeholder, const QString &text, bool secure)
{
    auto *field = new QLineEdit(text, this);
    field->setObjectName(QStringLiteral("alertTextField"));
    field->setPlaceholderText(placeholder);
    if (secure)
        field->setEchoMode(QLineEdit::Password);
    m_fieldsLayout->addWidget(field);
    m_fields.append(field);
    // Return in a field answers the default button, as the keyboard's return key would.
    connect(field, &QLineEdit::returnPressed, this, [this] {
        for (size_t i = 0; i < m_buttons.size(); ++i)
            if (m_buttons[i].style == ButtonStyle::Default) {
                answer(i);
                return;
            }
    });
    return field;
}

QStringList Alert::buttonTitles() const
{
    QStringList titles;
    for (const Button &b : m_buttons)
        titles << b.widget->text();
    return titles;
}

int Alert::textFieldCount() const { return static_cast<int>(m_fields.size()); }

QLineEdit *Alert::textField(int index) const { return m_fields.value(index); }

QString Alert::textAt(int index) const
{
    QLineEdit *f = textField(index);
    return f ? f->text() : QString();
}

bool Alert::clickButton(const QString &title)
{
    if (m_answered)
        return false;
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].widget->text() == title) {
            answer(i);
            return true;
        }
    return false;
}

QList<Alert *> Alert::visibleAlerts() { return openAlerts(); }

Alert *Alert::showMessage(QWidget *parent, const QString &title, const QString &message, Handler onOK)
{
    auto *alert = new Alert(title, message, parent);
    alert->addButton(QStringLiteral("OK"), ButtonStyle::Default, std::move(onOK));
    alert->show();
    return alert;
}

void Alert::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous() && !m_answered && !openAlerts().contains(this))
        openAlerts().append(this);
    if (!m_fields.isEmpty())
        m_fields.first()->setFocus();
}

void Alert::reject()
{
    // Escape or the window's close button: the Cancel button's answer. An alert with one
    // button treats it as that button; otherwise the user has to choose.
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].style == ButtonStyle::Cancel) {
            answer(i);
            return;
        }
    if (m_dismissible || m_buttons.empty()) {
        m_answered = true;
        openAlerts().removeAll(this);
        QDialog::reject();
        deleteLater();
    } else if (m_buttons.size() == 1) {
        answer(0);
    }
}

void Alert::answer(size_t index)
{
    if (m_answered || index >= m_buttons.size())
        return;
    m_answered = true;
    openAlerts().removeAll(this);
    Handler handler = m_buttons[index].handler;
    QPointer<Alert> self(this);
    hide();
    if (handler)
        handler(*this);
    if (self)
        done(static_cast<int>(index));
}
