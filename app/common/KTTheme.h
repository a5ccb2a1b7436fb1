#pragma once

// Palettes that keep every control readable where a screen departs from the desktop's colours:
// in normal, hover, pressed and disabled states alike.

#include <QPalette>

namespace KTTheme {

// The black bars and screens (preview, run as script): white labels; hover and pressed
// bevels in greys dark enough for white text; disabled labels in a grey that still reads on
// black. Entry fields keep dark text on white.
QPalette darkBarPalette();

// The application's own palette with every role set, so a panel shown inside a black screen
// takes none of that screen's colours (a white-on-white button, a scroll bar whose groove
// looks like its handle).
QPalette standardPalette();

} // namespace KTTheme
