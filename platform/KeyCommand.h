#pragma once

#include <QAction>
#include <QKeySequence>
#include <QString>
#include <QWidget>

// A hardware-keyboard command of a screen: a titled action on `owner` with its key sequence,
// live in `context` (the widget with the focus, or the whole window while the owner shows).
template <typename Owner, typename Slot>
QAction *addKeyCommand(Owner *owner, const QString &title, const QKeySequence &keys,
                       Qt::ShortcutContext context, Slot &&slot)
{
    auto *action = new QAction(title, owner);
    action->setShortcut(keys);
    action->setShortcutContext(context);
    QObject::connect(action, &QAction::triggered, owner, std::forward<Slot>(slot));
    owner->addAction(action);
    return action;
}
