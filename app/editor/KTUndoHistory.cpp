/*
 * Keeps two stacks of whole texts and steps between them through the restorer; the mode set around
 * that call decides which stack registerUndo() adds to.
 */
#include "app/editor/KTUndoHistory.h"

void KTUndoHistory::registerUndo(const QString &text)
{
    switch (m_mode) {
    case Mode::Undoing:
        m_redo.push_back(text);
        break;
    case Mode::Redoing:
        m_undo.push_back(text);
        break;
    case Mode::Normal:
        m_undo.push_back(text);
        m_redo.clear();
        break;
    }
}

bool KTUndoHistory::undo()
{
    // The mode test refuses a step asked for from inside the restorer.
    if (m_undo.empty() || m_mode != Mode::Normal)
        return false;
    const QString text = std::move(m_undo.back());
    m_undo.pop_back();
    m_mode = Mode::Undoing;
    m_restore(text);
    m_mode = Mode::Normal;
    return true;
}

bool KTUndoHistory::redo()
{
    if (m_redo.empty() || m_mode != Mode::Normal)
        return false;
    const QString text = std::move(m_redo.back());
    m_redo.pop_back();
    m_mode = Mode::Redoing;
    m_restore(text);
    m_mode = Mode::Normal;
    return true;
}

void KTUndoHistory::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
}

// Replaces both stacks outright; steps not saved through stacks() beforehand are lost.
void KTUndoHistory::setStacks(Stacks stacks)
{
    m_undo = std::move(stacks.undo);
    m_redo = std::move(stacks.redo);
}
