#pragma once

// The source editor's text view: syntax colouring with the theme's palette, the editor font at
// the size chosen in the settings, an undo history of whole texts (one step per pause in
// typing), automatic indentation, and the change report "WQSourceCodeDidChange" for every edit
// the user makes. Texts go in with setText() and come out with text(), unit for unit as they
// were loaded: line breaks and special characters are kept (see KTSourceText.h).

#include "app/editor/KTGutterView.h"
#include "app/editor/KTSourceText.h"
#include "app/editor/KTSyntaxColouring.h"
#include "app/editor/KTUndoHistory.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>


class KTFindPanel;
class KTSyntaxHighlighter;

class KTSourceTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit KTSourceTextView(QWidget *parent = nullptr);
    ~KTSourceTextView() override;

    // Asked to redraw on every change, scroll step and selection change; its background follows
    // the theme. Undo and redo buttons are enabled exactly when a step can be undone or redone.
    KTGutterView *gutterView() const { return m_gutterView; }
    void setGutterView(KTGutterView *gutter);
    QAbstractButton *undoButton() const { return m_undoButton; }
    void setUndoButton(QAbstractButton *button);
    QAbstractButton *redoButton() const { return m_redoButton; }
    void setRedoButton(QAbstractButton *button);

    // Loads a text: colours it, empties the undo history. Reports no change.
    void setText(const QString &text);
    // The text exactly as shown: each line with the line break it was loaded with; lines the
    // user made end in the loaded text's usual line break.
    QString text() const;
    // Edits the user made since the view was created: typing, pasting, undo and redo. Loading
    // a text, colouring and theme or font changes are none.
    quint64 userEditCount() const { return m_userEdits; }

    // Colouring (0: HTML with PHP, 8: script, -1: none). Set before setText().
    std::int64_t syntaxColouringBaseState() const;
    void setSyntaxColouringBaseState(std::int64_t state);
    // The colouring pass: closes the undo step, then colours what the edits since the last pass
    // may have changed. Colours never move the selection, so `preserveSelection` changes nothing
    // here; it is kept for the callers' sake.
    void applySyntaxColoringPreservingSelection(bool preserveSelection);
    // Installs the palette of "LightThemeEnabled" and recolours. Observes "WQThemeChanged".
    void configureForTheme();
    // "Courier" at "FontSize" points, when a size is stored. Observes "WQFontSizeChanged".
    void configureNewFontSize();

    QColor tagColour() const { return colour(KTSyntaxColouring::Colour::Tag); }
    QColor baseColour() const { return colour(KTSyntaxColouring::Colour::Base); }
    QColor phpColour() const { return colour(KTSyntaxColouring::Colour::Php); }
    QColor htmlStringColour() const { return colour(KTSyntaxColouring::Colour::HtmlString); }
    QColor varColour() const { return colour(KTSyntaxColouring::Colour::Variable); }
    QColor stringColour() const { return colour(KTSyntaxColouring::Colour::String); }
    QColor commentColour() const { return colour(KTSyntaxColouring::Colour::Comment); }
    QColor jsbaseColour() const { return colour(KTSyntaxColouring::Colour::ScriptBase); }
    QColor literalNumberColour() const { return colour(KTSyntaxColouring::Colour::Number); }
    QColor colour(KTSyntaxColouring::Colour c) const { return (*m_palette)[c]; }
    // The colour painted on a position right now (the base colour where none is set).
    QColor colourAt(int position) const;

    // Undo history.
    KTUndoHistory *undoManager() { return &m_history; }
    bool canUndo() const { return m_history.canUndo() || m_editedSinceStep; }
    bool canRedo() const { return m_history.canRedo() && !m_editedSinceStep; }
    void customUndo();
    void customRedo();
    // Closes the open undo step: registers its text when the user changed it since.
    void registerUndoStep();
    // Forgets every step, and the edits since the last pause with them.
    void clearUndoHistory();
    // The history with the text shown now, to keep aside; taking it closes the open step first.
    KTUndoMemory undoMemory();
    // Puts a kept history back when it belongs to the text shown now; false (and nothing
    // changed) when the text differs.
    bool restoreUndoMemory(const KTUndoMemory &memory);
    // Restores a text from the history, registering the opposite step.
    void undoRedoSetText(const QString &text);
    QAction *undoAction() const { return m_undoAction; }
    QAction *redoAction() const { return m_redoAction; }

    // Selection in document positions, always kept inside the text.
    int selectionLocation() const;
    int selectionLength() const;
    void setSelectedRange(int location, int length);

    // Line geometry for the gutter, in viewport coordinates.
    QTextBlock firstVisibleTextBlock() const { return firstVisibleBlock(); }
    QRectF blockGeometryInViewport(const QTextBlock &block) const;

    // Find and replace, opened with Ctrl+F.
    KTFindPanel *findPanel() const { return m_findPanel; }

    // Room along the edges where chrome lies over the view (the accessory row): the text keeps
    // clear of it, and the scroll bar stops short of its bottom part.
    void setContentInset(const QMargins &inset) { setViewportMargins(inset); }
    QMargins contentInset() const { return viewportMargins(); }
    void setScrollIndicatorInsets(const QMargins &inset);
    QMargins scrollIndicatorInsets() const;

    // Blocks the last colouring pass ran the machine over.
    int blocksColouredInLastPass() const;
    bool hasPendingColouring() const { return m_colouringTimer.isActive(); }

    static constexpr int ColouringDelayMs = 400;

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void changeEvent(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    // Callers load texts with setText() and read them with text(): Qt's own forms lose
    // characters (toPlainText) or skip the history and colouring (setPlainText).
    using QPlainTextEdit::setPlainText;
    using QPlainTextEdit::toPlainText;

    void contentsChange(int pos, int removed, int added);
    void contentsChanged();
    void textViewDidChange();
    void insertNewlineWithIndentation();
    void replaceTextKeepingLayout(const QString &text);
    void updateUndoButtons();
    void updateBackground();
    void redrawGutter();

    QPointer<KTGutterView> m_gutterView;
    QPointer<QAbstractButton> m_undoButton;
    QPointer<QAbstractButton> m_redoButton;
    KTSyntaxHighlighter *m_highlighter;
    const KTSyntaxColouring::Palette *m_palette;
    KTUndoHistory m_history;
    QAction *m_undoAction;
    QAction *m_redoAction;
    QTimer m_colouringTimer;
    KTFindPanel *m_findPanel;
    // Stand in above and below the vertical scroll bar to shorten it.
    QWidget *m_scrollIndicatorTop = nullptr;
    QWidget *m_scrollIndicatorBottom = nullptr;

    // The open undo step: the text as it was when the step began. Always held, so a step never
    // starts from a text the user has already changed.
    QString m_stepText;
    bool m_editedSinceStep = false;

    KTLineBreak m_usualBreak = KTLineBreak::LF;
    bool m_uniformBreaks = true; // every line ends in the usual break
    int m_programmatic = 0; // > 0 while the view itself changes the document
    bool m_pendingUserChange = false;
    quint64 m_userEdits = 0;
};
