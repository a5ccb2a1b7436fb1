/*
 * Keeps the colours of a text document current without recolouring all of it after each edit. An
 * edit only widens a dirty range, invalidates the end states of the touched blocks and shifts the
 * known colours along with the text. run() then does the real work: it starts from the nearest
 * valid end state before the range and colours block after block until the state agrees with the
 * stored one again. The block data holds the runs, end state and paint generation that both steps
 * share. A new palette or base state leads to a full pass instead.
 */
#include "app/editor/KTSyntaxHighlighter.h"

#include "app/editor/KTSourceText.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

using namespace KTSyntaxColouring;
using Run = KTSourceBlockData::Run;

namespace {

// Carrying colours along an edit is for typing and small pastes; a big paste waits for the pass.
constexpr int CarryLimit = 4096;

// Neighbouring units of equal colour become one run: Base, Base, Tag gives {0, 2, Base} and {2, 1,
// Tag}. Base runs are kept too, so the runs cover the whole length without gaps.
std::vector<Run> toRuns(const Colour *colours, int length)
{
    std::vector<Run> runs;
    int start = 0;
    while (start < length) {
        int end = start + 1;
        while (end < length && colours[end] == colours[start])
            ++end;
        runs.push_back(Run{start, end - start, colours[start]});
        start = end;
    }
    return runs;
}

void expandRuns(const std::vector<Run> &runs, int length, std::vector<Colour> &out)
{
    out.assign(size_t(length), Colour::Base);
    for (const Run &r : runs)
        for (int i = r.start; i < r.start + r.length && i < length; ++i)
            out[size_t(i)] = r.colour;
}

// Up to LookAround units of the document just before `block`, separators included.
QString unitsBefore(const QTextBlock &block)
{
    QString tail;
    for (QTextBlock b = block.previous(); b.isValid() && tail.size() < LookAround; b = b.previous())
        tail.prepend(b.text() + u'\n');
    if (tail.size() > LookAround)
        tail.remove(0, tail.size() - LookAround);
    return tail;
}

// Up to LookAround units of the document from the start of `block` on.
void appendUnitsFrom(QTextBlock block, QString &out)
{
    qsizetype taken = 0;
    for (; block.isValid() && taken < LookAround; block = block.next()) {
        const QString t = block.text();
        const qsizetype n = std::min<qsizetype>(t.size(), LookAround - taken);
        out.append(QStringView(t).left(n));
        taken += n;
        // The last block gets no newline, because the document length passed to colourRange does
        // not count one there either.
        if (taken < LookAround && block.next().isValid()) {
            out.append(u'\n');
            ++taken;
        }
    }
}

} // namespace

KTSyntaxHighlighter::KTSyntaxHighlighter(QTextDocument *doc, QObject *parent)
    : QObject(parent), m_doc(doc)
{
    // Raises the generation and marks everything dirty, so the first run() with a base state other
    // than Off colours the whole document.
    setPalette(darkPalette());
    connect(doc, &QTextDocument::contentsChange, this, &KTSyntaxHighlighter::contentsChange);
}

void KTSyntaxHighlighter::setBaseState(std::int64_t state)
{
    if (state == m_baseState)
        return;
    m_baseState = state;
    markAllDirty();
}

void KTSyntaxHighlighter::setPalette(const Palette &palette)
{
    for (int i = 0; i < ColourCount; ++i) {
        m_formats[i] = QTextCharFormat();
        m_formats[i].setForeground(palette.colours[i]);
    }
    // Makes run() repaint blocks even if their runs are unchanged, since their layouts still hold
    // formats with the old colours.
    ++m_generation;
    markAllDirty();
}

void KTSyntaxHighlighter::markAllDirty()
{
    m_allDirty = true;
    m_dirtyFrom = m_dirtyTo = -1;
}

void KTSyntaxHighlighter::contentsChange(int pos, int removed, int added)
{
    if (!m_doc)
        return;
    // Every block the edit touched keeps a stale end state: never stop a pass on one of them.
    const QTextBlock last = m_doc->findBlock(pos + added);
    // After a pure deletion this visits just the block at pos. If pos + added lies beyond the last
    // block, last is invalid and the loop goes on to the end of the document.
    for (QTextBlock b = m_doc->findBlock(pos); b.isValid(); b = b.next()) {
        if (auto *d = static_cast<KTSourceBlockData *>(b.userData()))
            d->stateValid = false;
        if (b == last)
            break;
    }

    if (!m_allDirty) {
        const int delta = added - removed;
        // Moves the pending range to positions after this edit. With pos 10, 4 units removed and 2
        // added, 8 stays 8 and 20 becomes 18; 12 lay in the removed text, so as a start it becomes
        // 10 and as an end 12.
        auto mapFrom = [&](int p) { return p <= pos ? p : (p >= pos + removed ? p + delta : pos); };
        auto mapTo = [&](int p) { return p <= pos ? p : (p >= pos + removed ? p + delta : pos + added); };
        // The machine looks up to LookAround units either way, and the rules that depend on
        // a unit's distance to either end of the text only change within that reach too.
        const int from = std::max(0, pos - int(LookAround));
        const int to = pos + added + int(LookAround);
        if (m_dirtyFrom < 0) {
            m_dirtyFrom = from;
            m_dirtyTo = to;
        } else {
            m_dirtyFrom = std::min(mapFrom(m_dirtyFrom), from);
            m_dirtyTo = std::max(mapTo(m_dirtyTo), to);
        }
    }
    if (m_baseState != Off && !m_formatsCleared)
        carryColoursAcrossEdit(pos, removed, added);
}

// Until the next pass, typed text takes the colour of the text before it and the rest of the
// line keeps its colours, instead of the old colours staying put while the text moves.
void KTSyntaxHighlighter::carryColoursAcrossEdit(int pos, int removed, int added)
{
    QTextBlock b0 = m_doc->findBlock(pos);
    auto *d0 = b0.isValid() ? static_cast<KTSourceBlockData *>(b0.userData()) : nullptr;
    if (!d0 || d0->paintedGeneration != m_generation || added > CarryLimit)
        return;
    const int offset = pos - b0.position();
    const int oldLen = d0->runsLength;
    if (offset < 0 || offset > oldLen)
        return;
    std::vector<Colour> old;
    expandRuns(d0->runs, oldLen, old);
    // False if the removal reached past the old end of this block. Text that then joins the line
    // had its colours stored with another block, so it shows as Base until run().
    const bool tailKnown = offset + removed <= oldLen;
    const Colour fill = offset > 0 ? old[size_t(offset - 1)]
                        : (tailKnown && offset + removed < oldLen) ? old[size_t(offset + removed)]
                                                                   : Colour::Base;
    std::vector<Colour> fresh(old.begin(), old.begin() + offset);
    fresh.insert(fresh.end(), size_t(added), fill);
    if (tailKnown)
        fresh.insert(fresh.end(), old.begin() + offset + removed, old.end());

    // fresh runs on across blocks, with one entry for each newline. Pressing Enter at offset 2 of
    // a 5-unit line gives 6 entries: the first block takes 2 and k becomes 3, the second takes 3
    // and k becomes 7, which ends the loop.
    size_t k = 0;
    for (QTextBlock b = b0; b.isValid() && k <= fresh.size(); b = b.next()) {
        const int len = b.length() - 1;
        std::vector<Colour> unitColours(size_t(len), Colour::Base);
        const size_t take = std::min(size_t(len), fresh.size() - k);
        std::copy(fresh.begin() + qsizetype(k), fresh.begin() + qsizetype(k + take), unitColours.begin());
        KTSourceBlockData *d = KTSourceBlockData::of(b);
        // run() later compares its result with these carried runs and repaints only where they
        // differ, so a right guess costs no second repaint.
        d->runs = toRuns(unitColours.data(), len);
        d->runsLength = len;
        applyRuns(b);
        k += size_t(len) + 1;
        if (k >= fresh.size())
            break;
    }
}

void KTSyntaxHighlighter::applyRuns(QTextBlock &block)
{
    KTSourceBlockData *d = KTSourceBlockData::of(block);
    QList<QTextLayout::FormatRange> ranges;
    for (const Run &r : d->runs) {
        if (r.colour == Colour::Base)
            continue; // the view's text colour is the base colour
        ranges.append(QTextLayout::FormatRange{r.start, r.length, m_formats[int(r.colour)]});
    }
    // Layout formats lie over the text and are not part of it, so colouring adds no undo step.
    block.layout()->setFormats(ranges);
    d->paintedGeneration = m_generation;
}

void KTSyntaxHighlighter::clearAllFormats()
{
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        auto *d = static_cast<KTSourceBlockData *>(b.userData());
        if (d) {
            d->runs.clear();
            d->runsLength = 0;
            d->stateValid = false;
            d->paintedGeneration = 0;
        }
        if (QTextLayout *l = b.layout(); !l->formats().isEmpty())
            l->clearFormats();
    }
    m_doc->markContentsDirty(0, m_doc->characterCount());
    m_formatsCleared = true;
}

void KTSyntaxHighlighter::run()
{
    m_lastPassBlocks = 0;
    if (!m_doc)
        return;
    if (m_baseState == Off) {
        if (!m_formatsCleared)
            clearAllFormats();
        // Pending edits can be forgotten while colouring is off, because leaving Off goes through
        // setBaseState(), which marks everything dirty.
        m_allDirty = false;
        m_dirtyFrom = m_dirtyTo = -1;
        return;
    }
    const int docLength = m_doc->characterCount() - 1;
    if (!m_allDirty && m_dirtyFrom < 0)
        return;

    QTextBlock block;
    State state = initialState(m_baseState);
    int stopAfter = docLength;
    if (m_allDirty) {
        block = m_doc->begin();
    } else {
        block = m_doc->findBlock(std::clamp(m_dirtyFrom, 0, std::max(0, docLength)));
        if (!block.isValid())
            block = m_doc->lastBlock();
        // Start from the kept state of the block before; it lies before every edit.
        for (;;) {
            const QTextBlock prev = block.previous();
            if (!prev.isValid())
                break;
            const KTSourceBlockData *d = KTSourceBlockData::peek(prev);
            if (d && d->stateValid) {
                state = d->endState;
                break;
            }
            // Without a valid end state before it, this block cannot be entered, so the one before
            // is coloured as well. At the first block the base state applies.
            block = prev;
        }
        stopAfter = std::clamp(m_dirtyTo, 0, docLength);
    }
    const bool wholeText = m_allDirty;
    m_allDirty = false;
    m_dirtyFrom = m_dirtyTo = -1;
    m_formatsCleared = false;

    // A pass over everything reads the document once; a pass after an edit reads its blocks.
    QString whole;
    if (wholeText) {
        whole = m_doc->toRawText();
        // Qt separates blocks with U+2029, while the machine expects a newline. One unit replaces
        // one, so document positions still index the string.
        std::replace(whole.begin(), whole.end(), QChar(QChar::ParagraphSeparator), QChar(u'\n'));
    }
    QString prevUnits = wholeText ? QString() : unitsBefore(block);
    QString text = wholeText ? QString() : block.text();
    QString window;
    std::vector<Colour> colours;
    int changedFrom = -1, changedTo = -1;
    while (block.isValid()) {
        const QTextBlock next = block.next();
        const int pos = block.position();
        const int len = block.length() - 1;
        // The newline goes through the machine with its block, since it can end a comment or a
        // number, but it is left out of the runs. The last block has none.
        const int unitEnd = next.isValid() ? pos + len + 1 : pos + len;
        colours.resize(size_t(unitEnd - pos));
        State end;
        if (wholeText) {
            end = colourRange(whole, 0, docLength, pos, unitEnd, state, colours.data());
        } else {
            window.resize(0);
            window.append(prevUnits);
            window.append(text);
            if (next.isValid()) {
                window.append(u'\n');
                appendUnitsFrom(next, window);
            }
            end = colourRange(window, pos - prevUnits.size(), docLength, pos, unitEnd, state, colours.data());
        }
        ++m_lastPassBlocks;

        KTSourceBlockData *d = KTSourceBlockData::of(block);
        const bool wasValid = d->stateValid;
        const State oldEnd = d->endState;
        std::vector<Run> runs = toRuns(colours.data(), len);
        if (d->paintedGeneration != m_generation || d->runsLength != len || d->runs != runs) {
            d->runs = std::move(runs);
            d->runsLength = len;
            applyRuns(block);
            if (changedFrom < 0)
                changedFrom = pos;
            changedTo = pos + len + 1;
        }
        d->endState = end;
        d->stateValid = true;
        state = end;

        if (!wholeText && unitEnd >= stopAfter && wasValid && oldEnd == end)
            break;

        if (!wholeText) {
            // Keep the last LookAround units for the next block's window.
            prevUnits.append(text);
            prevUnits.append(u'\n');
            if (prevUnits.size() > LookAround)
                prevUnits.remove(0, prevUnits.size() - LookAround);
            text = next.isValid() ? next.text() : QString();
        }
        block = next;
    }
    // Setting layout formats does not redraw the text by itself. One call covers the span from the
    // first to the last repainted block.
    if (changedFrom >= 0)
        m_doc->markContentsDirty(changedFrom, std::min(changedTo, m_doc->characterCount()) - changedFrom);
}
