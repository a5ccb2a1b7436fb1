#pragma once

// Find and replace for the source text view: a small bar over the text's top edge, opened with
// Ctrl+F. Matching ignores case. Replacing is an edit like typing: it is reported, saved and
// undone like one.

#include "app/editor/KTSyntaxColouring.h"

#include <QWidget>

class QLineEdit;
class QToolButton;
class QPlainTextEdit;

class KTFindPanel : public QWidget {
    Q_OBJECT
public:
    explicit KTFindPanel(QPlainTextEdit *textView);

    void open();  // shows the bar, the selected text as what to find
    void close(); // hides it and gives the text back the focus

    bool findNext();
    bool findPrevious();
    // Replaces the selected match, then finds the next one.
    bool replace();
    // Replaces every match in one edit; answers how many.
    int replaceAll();

    QLineEdit *findField() const { return m_find; }
    QLineEdit *replaceField() const { return m_replace; }

    void placeOverText();
    // The editor palette's colours: readable labels, placeholders and button states on the
    // text's own background.
    void setColours(const KTSyntaxColouring::Palette &palette);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    bool find(bool backwards);
    // As the user types: the first match from where the current one starts.
    void findAsTyped();
    bool selectionIsMatch() const;

    QPlainTextEdit *m_textView;
    QLineEdit *m_find;
    QLineEdit *m_replace;
};
