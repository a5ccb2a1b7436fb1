/*
 * Colours mixed HTML, PHP and script text one UTF-16 unit at a time. colourRange walks the units
 * in order and carries three values along: the current state, the state to return to and the open
 * quote. Passing the returned State into the next call lets a caller colour a document in pieces,
 * as long as the pieces follow each other without gaps. colourText makes the same walk over a
 * whole text at once. The palettes at the end turn the Colour values into screen colours for two
 * themes.
 */
#include "app/editor/KTSyntaxColouring.h"

#include <QChar>

namespace KTSyntaxColouring {

namespace {

constexpr int None = -1; // prev or next outside the text

// Takes an int so that None can be passed as it is: -1 matches no case. The dot is not in the
// list, which keeps 3.14 one number, while the minus splits 1e-5 into the numbers 1e and 5.
inline bool isDelimiter(int ch)
{
    switch (ch) {
    case u' ': case u'+': case u'-': case u'/': case u'*': case u'=': case u'&':
    case u'|': case u'(': case u')': case u'\n': case u':': case u';': case u',':
        return true;
    default:
        return false;
    }
}

// Letters, marks and numbers of Unicode, and "_". A lone surrogate is none of them.
inline bool isIdentifier(char16_t ch)
{
    if (ch < 0x80)
        return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9')
               || ch == u'_';
    const QChar c(ch);
    return c.isLetterOrNumber() || c.isMark();
}

inline bool isDigit(char16_t ch)
{
    if (ch < 0x80)
        return ch >= u'0' && ch <= u'9';
    return QChar(ch).isDigit();
}

// Only ASCII letters take part in the tag comparisons, so ASCII case folding is exact here.
inline char16_t asciiLower(char16_t ch) { return (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 32) : ch; }

// Lets the machine index by document position while it holds only a window: with a start of 100,
// at[103] reads window unit 3. It does not own the text and checks no bounds, so the window must
// cover each index read.
class Units {
public:
    Units(QStringView window, qsizetype start) : m_data(window.utf16()), m_start(start) {}
    char16_t operator[](qsizetype i) const { return m_data[i - m_start]; }
    // The 8 units from `from`, ASCII-lowercased, equal `lit`.
    bool equalsLower(qsizetype from, const char16_t (&lit)[9]) const
    {
        for (int k = 0; k < 8; ++k)
            if (asciiLower((*this)[from + k]) != lit[k])
                return false;
        return true;
    }

private:
    const char16_t *m_data;
    qsizetype m_start;
};

} // namespace

Colour colourOfState(std::int64_t state)
{
    switch (state) {
    case HtmlText: return Colour::Base;
    case Tag: return Colour::Tag;
    case TagString: return Colour::HtmlString;
    case PhpCode: return Colour::Php;
    case CodeString: return Colour::String;
    case LineComment:
    case BlockComment: return Colour::Comment;
    case PhpVariable: return Colour::Variable;
    case Script: return Colour::ScriptBase;
    case Number: return Colour::Number;
    default: return Colour::Base;
    }
}

State colourRange(QStringView window, qsizetype windowStart, qsizetype documentLength,
                  qsizetype from, qsizetype to, State in, Colour *out)
{
    const Units at(window, windowStart);
    std::int64_t cur = in.current;
    // One return state is enough because strings, comments and numbers do not nest: they are
    // entered only from Tag, PhpCode or Script. A variable needs none, since it starts in PhpCode
    // and goes back there.
    std::int64_t ret = in.returnState;
    char16_t quote = in.openQuote;

    for (qsizetype i = from; i < to; ++i) {
        const char16_t ch = at[i];
        const int prev = i >= 2 ? int(at[i - 1]) : None;
        // The end of the document counts here, not the end of the range, so a pair such as <? is
        // recognised even when the range ends between its two units.
        const int next = i + 1 < documentLength ? int(at[i + 1]) : None;
        Colour &paint = out[i - from];

        // Escapes: a backslash and the unit after it never change the state.
        if (ch == u'\\' || prev == u'\\') {
            paint = colourOfState(cur);
            continue;
        }
        // A number ends at a delimiter, which then counts in the state the number returns to.
        if (cur == Number && isDelimiter(ch))
            cur = ret;

        if (ch == u'"' || ch == u'\'') {
            if (cur == HtmlText) {
                paint = Colour::Base;
            } else if (cur == Tag) {
                paint = Colour::HtmlString;
                cur = TagString;
                ret = Tag;
                if (!quote)
                    quote = ch;
            } else if (cur == TagString || cur == CodeString) {
                // Painted before the state changes, so the closing quote still gets the string
                // colour. In "it's" the apostrophe differs from the opening quote and the string
                // goes on.
                paint = colourOfState(cur);
                if (ch == quote) {
                    cur = ret;
                    quote = 0;
                }
            } else if (cur == PhpCode || cur == Script) {
                paint = Colour::String;
                ret = cur;
                cur = CodeString;
                if (!quote)
                    quote = ch;
            } else {
                paint = colourOfState(cur);
            }
            continue;
        }
        if (ch == u'$') {
            if (cur == PhpCode) {
                paint = Colour::Variable;
                cur = PhpVariable;
            } else {
                paint = colourOfState(cur);
            }
            continue;
        }
        if (ch == u'<') {
            if (cur != HtmlText) {
                paint = colourOfState(cur);
            } else if (next == u'?') {
                paint = Colour::Php;
                cur = PhpCode;
            } else if (next != u's' && next != u'S') {
                paint = Colour::Tag;
                cur = Tag;
            } else if (documentLength <= i + 8) {
                // Too near the end for the comparison below, which reads up to unit i + 7. In a
                // document of 20 units, <s at 12 stays HTML text, while at 11 it is compared.
                paint = Colour::Base;
            } else if (at.equalsLower(i, u"<script>") || at.equalsLower(i, u"<script ")) {
                // The state changes at the <, so the rest of the opening tag, attributes included,
                // is already handled as script.
                paint = Colour::ScriptBase;
                cur = Script;
            } else {
                paint = Colour::Tag;
                cur = Tag;
            }
            continue;
        }
        if (ch == u'>') {
            if (cur == Tag) {
                paint = Colour::Tag;
                cur = HtmlText;
            } else if (cur == PhpCode && prev == u'?') {
                paint = Colour::Php;
                cur = HtmlText;
            } else if (cur == Script && i >= 9) {
                // Units i - 8 to i - 1 must spell the closing tag, and the condition i >= 9 keeps
                // that read inside the document. Another >, as in a > b, leaves the script open.
                paint = Colour::ScriptBase;
                if (at.equalsLower(i - 8, u"</script"))
                    cur = HtmlText;
            } else {
                paint = colourOfState(cur);
            }
            continue;
        }
        if (cur == PhpVariable) {
            if (isIdentifier(ch)) {
                paint = Colour::Variable;
            } else {
                // The unit that ends the name is already code: in $x?> the ? brings back PhpCode,
                // so that the > after it can close the PHP part.
                paint = Colour::Php;
                cur = PhpCode;
            }
            continue;
        }
        if (ch == u'/' && next == u'/') {
            if (cur == PhpCode || cur == Script) {
                paint = Colour::Comment;
                ret = cur;
                cur = LineComment;
            } else {
                paint = colourOfState(cur);
            }
            continue;
        }
        if (ch == u'#' && cur == PhpCode) {
            paint = Colour::Comment;
            ret = PhpCode;
            cur = LineComment;
            continue;
        }
        if (ch == u'\n') {
            if (cur == LineComment) {
                // The newline already belongs to the code after the comment.
                paint = colourOfState(ret);
                cur = ret;
            } else {
                paint = colourOfState(cur);
            }
            continue;
        }
        if (ch == u'/' && next == u'*') {
            if (cur == PhpCode || cur == Script) {
                paint = Colour::Comment;
                ret = cur;
                cur = BlockComment;
            } else {
                paint = colourOfState(cur);
            }
            continue;
        }
        if (ch == u'/' && prev == u'*') {
            paint = colourOfState(cur);
            if (cur == BlockComment)
                cur = ret;
            continue;
        }
        // A digit starts a number only after a delimiter: in x1 the 1 stays code, in x=12 the 1
        // opens a number and the 2 continues it.
        if ((cur == PhpCode || cur == Script) && isDigit(ch) && prev != None && isDelimiter(prev)) {
            paint = Colour::Number;
            ret = cur;
            cur = Number;
            continue;
        }
        paint = colourOfState(cur);
    }
    return State{cur, ret, quote};
}

// An empty text gives no colours and returns the initial state. With Off as the base state no rule
// changes the state, so each unit is painted Base.
Result colourText(QStringView text, std::int64_t baseState)
{
    Result r;
    r.colours.resize(size_t(text.size()));
    r.end = colourRange(text, 0, text.size(), 0, text.size(), initialState(baseState), r.colours.data());
    return r;
}

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
QColor grey(double w) { return rgb(w, w, w); }

Palette makePalette(bool light)
{
    Palette p;
    auto set = [&](Colour c, QColor lightColour, QColor darkColour) {
        p.colours[static_cast<int>(c)] = light ? lightColour : darkColour;
    };
    set(Colour::Tag, grey(0.4), grey(0.6));
    set(Colour::HtmlString, rgb(0.4, 0.5, 0.5), rgb(0.6, 0.7, 0.7));
    set(Colour::Base, grey(0.05), grey(0.9));
    set(Colour::Php, rgb(0.1, 0.2, 0.7), rgb(0.4, 0.71, 1.0));
    set(Colour::Variable, rgb(0.7, 0.6, 0.1), rgb(1.0, 0.6, 0.2));
    set(Colour::String, rgb(0.8, 0.3, 0.1), rgb(0.9, 0.4, 0.4));
    set(Colour::Comment, rgb(0.1, 0.2, 0.3), rgb(0.4, 0.5, 0.6));
    set(Colour::ScriptBase, rgb(0.0, 0.7, 0.6), rgb(0.0, 0.7, 0.6));
    set(Colour::Number, rgb(1.0, 0.8, 0.0), rgb(1.0, 0.8, 0.0));
    p.editableBackground = light ? grey(0.95) : grey(0.16);
    p.readOnlyBackground = light ? rgb(0.8, 0.82, 0.86) : rgb(0.2, 0.22, 0.26);
    p.containerBackground = light ? grey(0.95) : grey(42.0 / 255.0);
    p.gutterBackground = light ? grey(0.85) : grey(36.0 / 255.0);
    return p;
}

} // namespace

const Palette &lightPalette()
{
    // Built on the first call and kept until the program ends, so references to it stay valid and
    // can be held.
    static const Palette p = makePalette(true);
    return p;
}

const Palette &darkPalette()
{
    static const Palette p = makePalette(false);
    return p;
}

} // namespace KTSyntaxColouring
