/*
 * Builds complete palettes for widgets that must not inherit their surroundings' colours:
 * standardPalette copies the application's brushes one by one, and darkBarPalette overwrites in
 * that copy the roles a black bar needs.
 */
#include "app/common/KTTheme.h"

#include <QGuiApplication>

namespace KTTheme {

QPalette darkBarPalette()
{
    // Roles left alone below, such as Base and Text, keep the application's brushes.
    QPalette p = standardPalette();
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, black);
        p.setColor(group, QPalette::Button, QColor(0x40, 0x40, 0x40));
        p.setColor(group, QPalette::Light, QColor(0x60, 0x60, 0x60));
        p.setColor(group, QPalette::Midlight, QColor(0x50, 0x50, 0x50));
        p.setColor(group, QPalette::Mid, QColor(0x30, 0x30, 0x30));
        p.setColor(group, QPalette::Dark, QColor(0x20, 0x20, 0x20));
        p.setColor(group, QPalette::Shadow, black);
        p.setColor(group, QPalette::WindowText, white);
        p.setColor(group, QPalette::ButtonText, white);
        p.setColor(group, QPalette::BrightText, white);
        p.setColor(group, QPalette::Highlight, QColor(0x1f, 0x4f, 0xa8));
        p.setColor(group, QPalette::HighlightedText, white);
    }
    const QColor dimmed(0x8c, 0x8c, 0x8c); // 6:1 on black
    // Comes after the loop, which has just given the disabled group white labels too.
    p.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
    return p;
}

QPalette standardPalette()
{
    const QPalette app = QGuiApplication::palette();
    QPalette p;
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto group = static_cast<QPalette::ColorGroup>(g);
            const auto role = static_cast<QPalette::ColorRole>(r);
            // Setting a brush marks its role as set in p, and a widget takes unset roles from its
            // parent; returning app itself could leave roles open to that.
            p.setBrush(group, role, app.brush(group, role));
        }
    return p;
}

} // namespace KTTheme
