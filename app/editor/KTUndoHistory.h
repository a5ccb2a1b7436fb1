#pragma once

// The source view's undo history: each step restores a whole text. Performing a step hands
// its text to a restorer, which registers the opposite step while the history knows whether
// it is undoing or redoing; a step registered outside undo and redo clears the redo stack.

#include <QString>

#include <functional>
#include <vector>

class KTUndoHistory {
public:
    using Restore = std::function<void(const QString &text)>;

    explicit KTUndoHistory(Restore restore) : m_restore(std::move(restore)) {}

    void registerUndo(const QString &text);
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    bool undo(); // false when there is nothing to undo
    bool redo();
    void removeAllActions();

    // Both stacks, oldest step first, to keep aside and put back later.
    struct Stacks {
        std::vector<QString> undo;
        std::vector<QString> redo;
    };
    Stacks stacks() const { return {m_undo, m_redo}; }
    void setStacks(Stacks stacks);

private:
    enum class Mode { Normal, Undoing, Redoing };
    Restore m_restore;
    std::vector<QString> m_undo;
    std::vector<QString> m_redo;
    Mode m_mode = Mode::Normal;
};

// A history together with the text it leads back from, kept aside while another text is shown.
struct KTUndoMemory {
    QString text;
    KTUndoHistory::Stacks stacks;
};
