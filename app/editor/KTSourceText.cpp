/*
 * Converts between a file's text and the blocks of a text document without losing any line break.
 * On the way in, splitText cuts the text into lines and a list of breaks, and assignLineBreaks
 * stores those breaks with the blocks once the document holds the lines. On the way out,
 * documentText joins the blocks' raw text with the stored breaks again. A block without a stored
 * break gets the usual one.
 */
#include "app/editor/KTSourceText.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

// The views point into static arrays, so they stay valid for as long as the program runs.
QStringView lineBreakText(KTLineBreak b)
{
    static const char16_t crlf[] = u"\r\n";
    static const char16_t lf[] = u"\n";
    static const char16_t cr[] = u"\r";
    static const char16_t ps[] = {0x2029, 0};
    static const char16_t fs[] = {0xFDD0, 0};
    static const char16_t fe[] = {0xFDD1, 0};
    switch (b) {
    case KTLineBreak::Default:
    case KTLineBreak::LF: return QStringView(lf, 1);
    case KTLineBreak::CRLF: return QStringView(crlf, 2);
    case KTLineBreak::CR: return QStringView(cr, 1);
    case KTLineBreak::ParagraphSeparator: return QStringView(ps, 1);
    case KTLineBreak::FrameStart: return QStringView(fs, 1);
    case KTLineBreak::FrameEnd: return QStringView(fe, 1);
    }
    return QStringView(lf, 1);
}

// "a\r\nb\rc" gives lines "a\nb\nc", breaks CRLF and CR, and CRLF as usual, so it is not uniform.
KTSplitText splitText(QStringView text)
{
    KTSplitText s;
    s.lines.reserve(text.size());
    bool usualFound = false;
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) { s.lines.append(QStringView(p + runStart, end - runStart)); };
    for (qsizetype i = 0; i < n; ++i) {
        KTLineBreak b;
        qsizetype width = 1;
        switch (p[i]) {
        case u'\n': b = KTLineBreak::LF; break;
        case u'\r':
            if (i + 1 < n && p[i + 1] == u'\n') {
                b = KTLineBreak::CRLF;
                width = 2;
            } else {
                b = KTLineBreak::CR;
            }
            break;
        case 0x2029: b = KTLineBreak::ParagraphSeparator; break;
        case 0xFDD0: b = KTLineBreak::FrameStart; break;
        case 0xFDD1: b = KTLineBreak::FrameEnd; break;
        // Continues the for loop, not the switch: an ordinary character just stays part of the
        // current run.
        default: continue;
        }
        flush(i);
        s.lines.append(u'\n');
        s.breaks.push_back(b);
        // The first real newline decides; U+2029 and the frame marks are stored as breaks but
        // cannot become the usual one.
        if (!usualFound && (b == KTLineBreak::LF || b == KTLineBreak::CRLF || b == KTLineBreak::CR)) {
            s.usual = b;
            usualFound = true;
        }
        // Steps over the "\n" of a CRLF, which would otherwise count as a second break.
        i += width - 1;
        runStart = i + 1;
    }
    // The last line has no break and may be empty: "a\n" gives two lines and one break.
    flush(n);
    return s;
}

KTSourceBlockData *KTSourceBlockData::of(QTextBlock &block)
{
    auto *d = static_cast<KTSourceBlockData *>(block.userData());
    if (!d) {
        d = new KTSourceBlockData;
        // The block takes ownership and deletes the data with itself. The casts here and in peek
        // require that no other kind of user data is set on these blocks.
        block.setUserData(d);
    }
    return d;
}

const KTSourceBlockData *KTSourceBlockData::peek(const QTextBlock &block)
{
    return static_cast<const KTSourceBlockData *>(block.userData());
}

// A text of one line has no breaks and counts as uniform.
bool KTSplitText::uniform() const
{
    return std::all_of(breaks.begin(), breaks.end(), [this](KTLineBreak b) { return b == usual; });
}

QString documentText(const QTextDocument *doc, KTLineBreak usual, bool uniform)
{
    // The raw text is one copy of the document's buffer, with U+2029 between blocks (a U+2029
    // of the file's own became a block boundary when it was loaded); asking each block for its
    // text instead costs ten times as much.
    QString raw = doc->toRawText();
    if (uniform) {
        const QStringView lb = lineBreakText(usual);
        if (lb.size() == 1)
            return raw.replace(QChar(QChar::ParagraphSeparator), lb.front());
        return raw.replace(QChar(QChar::ParagraphSeparator), lb.toString());
    }
    QString out;
    out.reserve(raw.size() + raw.size() / 16);
    const QChar *p = raw.constData();
    const qsizetype n = raw.size();
    qsizetype start = 0;
    QTextBlock b = doc->begin();
    // Block b moves on with each separator, so it is the block that ends at p[i]. With CRLF as
    // usual, a line kept as LF is written with "\n" and one the user added with "\r\n".
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != QChar::ParagraphSeparator)
            continue;
        out.append(p + start, i - start);
        const KTSourceBlockData *d = KTSourceBlockData::peek(b);
        out.append(lineBreakText(d && d->lineBreak != KTLineBreak::Default ? d->lineBreak : usual));
        b = b.next();
        start = i + 1;
    }
    out.append(p + start, n - start);
    return out;
}

void assignLineBreaks(QTextDocument *doc, const KTSplitText &split)
{
    size_t i = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next(), ++i) {
        if (i < split.breaks.size()) {
            KTSourceBlockData::of(b)->lineBreak = split.breaks[i];
        } else if (auto *d = static_cast<KTSourceBlockData *>(b.userData())) {
            // The last block ends in no break. A value left from an earlier text would come back
            // as soon as a line is added after it.
            d->lineBreak = KTLineBreak::Default;
        }
    }
}
