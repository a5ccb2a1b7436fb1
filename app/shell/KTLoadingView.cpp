/*
 * Presenting takes a blurred picture of the view, makes the overlay the view's topmost child and
 * fades it in; dismissing fades it out and detaches it without deleting it, so one overlay serves
 * many presentations. The two are tied together by m_generation: each presentation raises it, and
 * a dismissal queued under an older number does nothing. While attached, the overlay filters the
 * covered view's events to follow its size. Apart from asking for a dismissal, everything runs on
 * the main thread.
 */
#include "app/shell/KTLoadingView.h"

#include "app/preview/KTActivityIndicatorView.h"
#include "app/shell/KTSnapshot.h"
#include "platform/Dispatch.h"
#include "platform/ImageBlur.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

KTLoadingView::KTLoadingView() : KTLoadingView(QRect()) {}

KTLoadingView::KTLoadingView(const QRect &frame) : QWidget(nullptr)
{
    setGeometry(frame);
    setupDefaults();
}

KTLoadingView::~KTLoadingView()
{
    if (m_covered)
        m_covered->removeEventFilter(this);
}

void KTLoadingView::setupDefaults()
{
    setObjectName(QStringLiteral("KTLoadingView"));
    // Only a picture: clicks, wheel and hover go to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);

    m_opacity = new QGraphicsOpacityEffect(this);
    // Starts transparent, so the first animated presentation fades in from nothing.
    m_opacity->setOpacity(0.0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(kFadeMs);
    // finished comes only when a fade runs to its end, not when stop() cuts it short. A fade-in
    // also ends here, with the flag unset, and the overlay stays.
    connect(m_fade, &QAbstractAnimation::finished, this, [this] {
        if (m_removeAfterFade) {
            m_removeAfterFade = false;
            removeFromSuperview();
        }
    });

    auto *label = new QLabel(this);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(15);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    setLoadingLabel(label);

    auto *spinner = new KTActivityIndicatorView(this);
    spinner->setColor(Qt::white);
    setActivityIndicator(spinner);
}

void KTLoadingView::setActivityIndicator(KTActivityIndicatorView *indicator)
{
    m_activityIndicator = indicator;
    if (indicator)
        indicator->setParent(this);
}

void KTLoadingView::setLoadingLabel(QLabel *label)
{
    m_loadingLabel = label;
    if (label)
        label->setParent(this);
}

qreal KTLoadingView::alpha() const { return m_opacity->opacity(); }

void KTLoadingView::setAlpha(qreal alpha) { m_opacity->setOpacity(alpha); }

bool KTLoadingView::isFading() const { return m_fade->state() == QAbstractAnimation::Running; }

// isHidden() rather than isVisible(): an overlay shown inside a window that isn't on screen yet
// still counts as presented.
bool KTLoadingView::isPresented() const { return parentWidget() && !isHidden(); }

void KTLoadingView::presentLoadingViewInView(QWidget *view, const QString &message, bool animated)
{
    if (!view)
        return;
    ++m_generation; // any dismissal asked for before this no longer applies
    // A fade-out may be running. Stopping it and clearing the flag keeps its pending removal from
    // taking effect at the end of the new fade-in.
    m_fade->stop();
    m_removeAfterFade = false;

    const QColor tint = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.1f);
    // Without a bounds view the picture gets the size of the view's whole window, not of the view
    // itself.
    const QImage snapshot = KTSnapshot::captureView(view, nullptr);
    m_background = ImageBlur::apply(snapshot, 20, tint, 1.8);

    if (!message.isEmpty() && m_loadingLabel)
        m_loadingLabel->setText(message);

    if (m_covered != view) {
        if (m_covered)
            m_covered->removeEventFilter(this);
        m_covered = view;
        view->installEventFilter(this); // keep covering it when it is resized
    }
    // Changing the parent hides a widget, which is why show() and raise() follow further down even
    // if the overlay was up before.
    if (parentWidget() != view)
        setParent(view);
    layoutInCoveredView();

    if (m_activityIndicator)
        m_activityIndicator->startAnimating();
    show();
    raise();
    update();

    if (animated) {
        m_fade->setEasingCurve(QEasingCurve::InOutQuad);
        // Starts from the present opacity, so an overlay caught at 0.4 during its fade-out rises
        // from 0.4 without a jump.
        m_fade->setStartValue(alpha());
        m_fade->setEndValue(1.0);
        m_fade->start();
    } else {
        setAlpha(1.0);
    }
}

void KTLoadingView::dismissLoadingViewWithAnimation(bool animated)
{
    // Read at the time of the call, not when the queued work runs. If it is 3 here and a
    // presentation makes it 4 before the work's turn, the numbers differ and the dismissal is
    // dropped. The guarded pointer covers an overlay deleted in the meantime.
    const std::uint64_t generation = m_generation.load();
    QPointer<KTLoadingView> self(this);
    Dispatch::main([self, animated, generation] {
        if (!self || self->m_generation.load() != generation)
            return;
        if (self->m_activityIndicator)
            self->m_activityIndicator->stopAnimating();
        self->m_fade->stop();
        if (!animated) {
            self->m_removeAfterFade = false;
            self->removeFromSuperview();
            return;
        }
        // With nothing on screen there is nothing to fade, so the overlay is detached at once.
        if (!self->isPresented()) {
            self->removeFromSuperview();
            return;
        }
        // Set after stop() and before start(), so the removal belongs to this fade alone; a
        // presentation made during it clears the flag again.
        self->m_removeAfterFade = true;
        self->m_fade->setEasingCurve(QEasingCurve::OutQuad);
        self->m_fade->setStartValue(self->alpha());
        self->m_fade->setEndValue(0.0);
        self->m_fade->start();
    });
}

// The overlay lives on, hidden and without a parent, ready for the next presentation. No parent
// will delete it in this state, so its holder must.
void KTLoadingView::removeFromSuperview()
{
    if (m_covered) {
        m_covered->removeEventFilter(this);
        m_covered = nullptr;
    }
    hide();
    if (parentWidget())
        setParent(nullptr);
}

void KTLoadingView::layoutInCoveredView()
{
    if (!m_covered)
        return;
    setGeometry(m_covered->rect());
    // In a view of 860 x 560 the spinner gets (380, 180) at 100 x 100 and the label (280, 280) at
    // 300 x 100: both are centred across, and the label begins at mid-height, right where the
    // spinner ends.
    const int w = width(), h = height();
    if (m_activityIndicator)
        m_activityIndicator->setGeometry(w / 2 - 50, h / 2 - 100, 100, 100);
    if (m_loadingLabel)
        m_loadingLabel->setGeometry(w / 2 - 150, h / 2, 300, 100);
}

bool KTLoadingView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_covered && event->type() == QEvent::Resize)
        layoutInCoveredView();
    return QWidget::eventFilter(watched, event);
}

void KTLoadingView::paintEvent(QPaintEvent *)
{
    if (m_background.isNull())
        return;
    QPainter p(this);
    // The picture repeats when the overlay is larger than it.
    p.drawTiledPixmap(rect(), QPixmap::fromImage(m_background));
}
