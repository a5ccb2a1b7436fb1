#pragma once

#include <QWidget>

// The nearest widget of type T that holds w (not w itself), or nullptr: how a screen finds the
// navigation stack or the side-panel container it sits in.
template <typename T> T *ancestorOfType(const QWidget *w)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto *t = qobject_cast<T *>(p))
            return t;
    }
    return nullptr;
}
