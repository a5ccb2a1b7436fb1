#pragma once

// The editor's colouring: a character state machine over HTML, PHP in HTML, JavaScript and CSS.
// It is one pure function of a text and a base state; the text view drives it block by block
// (KTSyntaxHighlighter), and tests drive it over whole texts.

#include <QColor>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace KTSyntaxColouring {

// States of the machine. The numbers are part of the interface: callers pass 0, 8 or -1.
enum : std::int64_t {
    HtmlText = 0,
    Tag = 1,
    TagString = 2,
    PhpCode = 3,
    CodeString = 4,
    LineComment = 5,
    BlockComment = 6,
    PhpVariable = 7,
    Script = 8,
    Number = 9,
    Off = -1, // as a base state: no colouring at all
};

// What a unit is painted with; each names one colour of the palette.
enum class Colour : std::uint8_t {
    Base,        // HTML text and everything not otherwise coloured
    Tag,         // angle-bracket markup
    HtmlString,  // quoted attribute values inside a tag
    Php,         // PHP code with its markers
    Variable,    // $name in PHP code
    String,      // quoted strings in PHP code and scripts
    Comment,     // line and block comments
    ScriptBase,  // script code
    Number,      // numbers in PHP code and scripts
};
constexpr int ColourCount = 9;

// The machine between two units: current state, the state a string, comment or number returns
// to, and the quote that opened the current string (0: none).
struct State {
    std::int64_t current = HtmlText;
    std::int64_t returnState = HtmlText;
    char16_t openQuote = 0;
    bool operator==(const State &) const = default;
};

inline State initialState(std::int64_t baseState) { return State{baseState, baseState, 0}; }

// The colour that a state paints; any value without a colour of its own paints Base.
Colour colourOfState(std::int64_t state);

struct Result {
    std::vector<Colour> colours; // one per UTF-16 unit of the text
    State end;                   // the machine after the last unit
};

// The whole pass over one text from the base state.
Result colourText(QStringView text, std::int64_t baseState);

// The same machine over units [from, to) of a document of documentLength units, of which
// `window` holds the units [windowStart, windowStart + window.size()). The machine looks at
// most 8 units before and 8 after the unit it colours, so the window must reach that far
// beyond [from, to) wherever the document does. Writes to - from colours to `out` and answers
// the state after unit to - 1. colourText(t, b) is colourRange over all of t from
// initialState(b).
State colourRange(QStringView window, qsizetype windowStart, qsizetype documentLength,
                  qsizetype from, qsizetype to, State in, Colour *out);

// How far the machine looks around a unit, either way.
constexpr qsizetype LookAround = 9;

// The two themes' colours, indexed by Colour, and the backgrounds that go with them.
struct Palette {
    QColor colours[ColourCount];
    QColor editableBackground;
    QColor readOnlyBackground;
    QColor containerBackground;
    QColor gutterBackground;
    const QColor &operator[](Colour c) const { return colours[static_cast<int>(c)]; }
};
const Palette &lightPalette();
const Palette &darkPalette();

} // namespace KTSyntaxColouring
