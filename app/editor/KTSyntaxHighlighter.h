#pragma once

// Drives the colouring machine over a QTextDocument without recolouring what an edit cannot
// have changed. Each block keeps the machine's state after it; a pass starts at the first
// block an edit touched (minus the machine's look-around), from the kept state of the block
// before, and stops once it is past the edits and a block ends in the state it ended in
// before. Colours go into the blocks' layout formats, which change no text: a pass never
// produces a change signal of the document.

#include "app/editor/KTSyntaxColouring.h"

#include <QObject>
#include <QPointer>
#include <QTextCharFormat>

class QTextBlock;
class QTextDocument;

class KTSyntaxHighlighter : public QObject {
    Q_OBJECT
public:
    explicit KTSyntaxHighlighter(QTextDocument *doc, QObject *parent = nullptr);

    // The state at position 0; KTSyntaxColouring::Off turns colouring off. Setting it starts no
    // pass; the next one colours everything from the new state.
    std::int64_t baseState() const { return m_baseState; }
    void setBaseState(std::int64_t state);

    void setPalette(const KTSyntaxColouring::Palette &palette);

    // Everything is coloured afresh by the next pass (a new text, a new state).
    void markAllDirty();

    // The pass: colours what the edits since the last one may have changed.
    void run();

    // Blocks the last pass ran the machine over (for measurements and tests).
    int blocksColouredInLastPass() const { return m_lastPassBlocks; }

private:
    void contentsChange(int pos, int removed, int added);
    void carryColoursAcrossEdit(int pos, int removed, int added);
    void clearAllFormats();
    void applyRuns(QTextBlock &block);

    QPointer<QTextDocument> m_doc;
    std::int64_t m_baseState = KTSyntaxColouring::HtmlText;
    QTextCharFormat m_formats[KTSyntaxColouring::ColourCount];
    quint64 m_generation = 1;

    bool m_allDirty = true;
    int m_dirtyFrom = -1; // [from, to) in the document's current positions, or -1
    int m_dirtyTo = -1;
    bool m_formatsCleared = true; // no block carries colours (after an Off pass)
    int m_lastPassBlocks = 0;
};
