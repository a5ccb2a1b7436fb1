#pragma once

#include <QAbstractItemView>
#include <QListView>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QParallelAnimationGroup;
class KTFileViewDataSource;

// Slides the file list sideways when the browser changes folder: a temporary list showing the
// folder being left moves out while the browser's own list, already showing the new folder,
// moves in. Into a sub-folder both move left; up to the enclosing folder both move right.
class KTFileAnimationController : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 350;

    explicit KTFileAnimationController(QObject *parent = nullptr);
    ~KTFileAnimationController() override;

    QAbstractItemView *fileTableView() const { return m_fileTableView; }
    void setFileTableView(QAbstractItemView *view);

    // Call before the browser's list changes folder. Returns at once; the slide runs on.
    void startAnimationFromOriginatingPath(const QString &originatingPath, bool down);

    bool isAnimating() const;
    // Ends a slide at once, everything in its final place (e.g. when the panel is resized).
    void stopAnimation();
    // The temporary list: on top of the browser's list during a slide, out of view otherwise.
    QListView *tmpTableView() const { return m_tmpTableView; }
    KTFileViewDataSource *tmpDataSource() const { return m_tmpDataSource; }

private:
    void ensureTmpTable();
    void finish();

    QPointer<QAbstractItemView> m_fileTableView;
    QPointer<QListView> m_tmpTableView;
    KTFileViewDataSource *m_tmpDataSource = nullptr;
    QParallelAnimationGroup *m_animation = nullptr;
    QRect m_restingFrame; // where the browser's list stays when no slide runs
};
