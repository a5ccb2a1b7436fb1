#pragma once

// A button whose title is black in the light theme and white in the dark one. It follows every
// theme change for its whole life, so one switch recolours all of them at once. Flat, so the
// title stands on whatever themed surface the button sits on.

#include <QPushButton>

class KTThemedButton : public QPushButton {
    Q_OBJECT
public:
    explicit KTThemedButton(const QString &title, QWidget *parent = nullptr);

    // Reads "LightThemeEnabled" afresh; observes "WQThemeChanged".
    void configureForTheme();
    QColor titleColour() const;
};
