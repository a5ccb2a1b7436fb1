/*
 * Runs two geometry animations side by side in one parallel group, one for the browser's own list
 * and one for a temporary list filled from the folder being left. The resting frame recorded at
 * the start ties the methods together: a restart and finish() both put the browser's list back
 * there. finish() runs when the group ends by itself, and stopAnimation() calls it directly.
 */
#include "app/workspace/ui/KTFileAnimationController.h"

#include "app/workspace/ui/KTFileViewCell.h"
#include "app/workspace/ui/KTFileViewDataSource.h"

#include <QAbstractItemView>
#include <QListView>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

KTFileAnimationController::KTFileAnimationController(QObject *parent) : QObject(parent)
{
    m_tmpDataSource = new KTFileViewDataSource(this);
    m_animation = new QParallelAnimationGroup(this);
    connect(m_animation, &QAbstractAnimation::finished, this, &KTFileAnimationController::finish);
    ensureTmpTable();
}

KTFileAnimationController::~KTFileAnimationController()
{
    // Between slides the temporary list has no parent, so nothing else would delete it. If a
    // parent already did, the guarded pointer is null and the delete does nothing.
    m_animation->stop();
    delete m_tmpTableView.data();
}

void KTFileAnimationController::setFileTableView(QAbstractItemView *view)
{
    m_fileTableView = view;
}

bool KTFileAnimationController::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void KTFileAnimationController::stopAnimation()
{
    if (!isAnimating())
        return;
    // Stopping part-way does not emit finished(), so the clean-up has to be called by hand.
    m_animation->stop();
    finish();
}

void KTFileAnimationController::ensureTmpTable()
{
    if (m_tmpTableView)
        return;
    // Made once and re-filled for every slide; it may only be lost with the panel it lay in.
    auto *view = new QListView;
    view->setObjectName(QStringLiteral("tmpTableView"));
    view->setModel(m_tmpDataSource);
    view->setItemDelegate(new KTFileViewCell(view));
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setFocusPolicy(Qt::NoFocus);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setFrameShape(QFrame::NoFrame);
    view->setUniformItemSizes(true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->hide();
    m_tmpTableView = view;
}

void KTFileAnimationController::startAnimationFromOriginatingPath(const QString &originatingPath, bool down)
{
    QAbstractItemView *list = m_fileTableView;
    if (!list || !list->parentWidget())
        return;
    ensureTmpTable();

    // A slide still under way is cut short: the list counts as back in its place, and the
    // temporary list is re-filled and slides again from there.
    if (isAnimating()) {
        m_animation->stop();
        // Otherwise the half-way position would be read below as the resting frame, and the list
        // would settle there.
        list->setGeometry(m_restingFrame);
    }
    m_animation->clear();

    const QRect f = list->geometry();
    m_restingFrame = f;
    const int w = f.width();

    m_tmpDataSource->setPath(originatingPath);
    QListView *tmp = m_tmpTableView;
    tmp->setPalette(list->palette());
    tmp->setStyleSheet(list->styleSheet());
    tmp->scrollToTop();
    if (tmp->parentWidget() != list->parentWidget())
        tmp->setParent(list->parentWidget());
    tmp->setGeometry(f);
    tmp->show();
    tmp->raise();

    // The list's own animation has no start value and begins from this position. With a frame 200
    // wide at x 0, going down moves the list from 200 to 0 and the temporary one from 0 to -200;
    // going up mirrors both.
    list->setGeometry(f.translated(down ? w : -w, 0));

    auto *listSlide = new QPropertyAnimation(list, "geometry");
    listSlide->setDuration(kDurationMs);
    listSlide->setEasingCurve(QEasingCurve::InOutQuad);
    listSlide->setEndValue(f);
    auto *tmpSlide = new QPropertyAnimation(tmp, "geometry");
    tmpSlide->setDuration(kDurationMs);
    tmpSlide->setEasingCurve(QEasingCurve::InOutQuad);
    tmpSlide->setStartValue(f);
    tmpSlide->setEndValue(f.translated(down ? -w : w, 0));
    m_animation->addAnimation(listSlide);
    m_animation->addAnimation(tmpSlide);
    m_animation->start();
}

void KTFileAnimationController::finish()
{
    if (m_fileTableView)
        m_fileTableView->setGeometry(m_restingFrame);
    if (m_tmpTableView) {
        m_tmpTableView->hide();
        // Taken out of the panel, so that destroying the panel between slides does not destroy
        // this list too.
        m_tmpTableView->setParent(nullptr);
    }
}
