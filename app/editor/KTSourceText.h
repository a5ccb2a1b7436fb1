#pragma once

// How a file's text maps onto Qt's text document and back, unit for unit.
//
// A QTextDocument keeps lines as blocks and turns "\r\n", "\r", "\n", U+2029 and the two
// frame marks U+FDD0/U+FDD1 into block boundaries; QPlainTextEdit::toPlainText() further maps
// U+2028 to "\n" and U+00A0 to a space. So the editor never asks Qt for "the text": it keeps
// the line break that ended each line in the file with that line's block, and rebuilds the
// text from the blocks' raw contents.

#include "app/editor/KTSyntaxColouring.h"

#include <QString>
#include <QStringView>
#include <QTextBlockUserData>

#include <cstdint>
#include <vector>

class QTextBlock;
class QTextDocument;

enum class KTLineBreak : std::uint8_t {
    Default, // a line the user made: the document's usual line break
    LF,
    CRLF,
    CR,
    ParagraphSeparator, // U+2029
    FrameStart,         // U+FDD0
    FrameEnd,           // U+FDD1
};

QStringView lineBreakText(KTLineBreak b);

// A text split where Qt splits it.
struct KTSplitText {
    QString lines;                   // the lines joined with "\n": what the document holds
    std::vector<KTLineBreak> breaks; // the break after each line but the last
    KTLineBreak usual = KTLineBreak::LF; // the first of LF/CRLF/CR in the text; LF without any
    bool uniform() const; // every break is the usual one
};

KTSplitText splitText(QStringView text);

// What the editor keeps with each block: the colouring machine's state after the block and the
// colours last painted on it, and the line break that ends it in the file.
class KTSourceBlockData : public QTextBlockUserData {
public:
    struct Run {
        int start;
        int length;
        KTSyntaxColouring::Colour colour;
        bool operator==(const Run &) const = default;
    };

    // Colouring. A block that was edited since its last pass keeps stale values here; the
    // highlighter knows which blocks are dirty.
    bool stateValid = false;
    KTSyntaxColouring::State endState;
    std::vector<Run> runs;  // colours of the block's text, in order, covering it whole
    int runsLength = 0;     // length of the text that `runs` describes
    quint64 paintedGeneration = 0; // palette generation the block's formats were built with

    KTLineBreak lineBreak = KTLineBreak::Default;

    // The block's data, made on first use.
    static KTSourceBlockData *of(QTextBlock &block);
    static const KTSourceBlockData *peek(const QTextBlock &block);
};

// The whole text of a document: every block's raw contents and its kept line break. When every
// block ends in the usual break (`uniform`), no block needs to be asked.
QString documentText(const QTextDocument *doc, KTLineBreak usual, bool uniform);

// Gives the document's blocks the line breaks of `split`, block by block. The document must
// hold exactly split.lines.
void assignLineBreaks(QTextDocument *doc, const KTSplitText &split);
