#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>

#include "app/preview/KTActivityIndicatorView.h"

#include <QLabel>
class QGraphicsOpacityEffect;
class QPropertyAnimation;

// The busy overlay: a blurred, faintly tinted picture of what it covers, a large white spinner
// and a white message. Purely visual: mouse input passes through to the widgets beneath, it
// never takes the keyboard focus, and the work it stands for runs elsewhere undisturbed.
class KTLoadingView : public QWidget {
    Q_OBJECT
public:
    KTLoadingView();
    explicit KTLoadingView(const QRect &frame);
    ~KTLoadingView() override;

    void setupDefaults();

    // Main thread. Takes a new picture of view, covers it (topmost child) and fades in. An
    // empty message keeps the label's previous text.
    void presentLoadingViewInView(QWidget *view, const QString &message, bool animated);
    // Any thread; never waits. The work happens later on the main thread. A presentation made
    // after this call (also during the fade-out) wins: the overlay then stays.
    void dismissLoadingViewWithAnimation(bool animated);

    KTActivityIndicatorView *activityIndicator() const { return m_activityIndicator; }
    void setActivityIndicator(KTActivityIndicatorView *indicator);
    QLabel *loadingLabel() const { return m_loadingLabel; }
    void setLoadingLabel(QLabel *label);

    // 0 transparent .. 1 opaque.
    qreal alpha() const;
    void setAlpha(qreal alpha);
    bool isFading() const;
    // Shown: inside a view and not hidden.
    bool isPresented() const;
    QImage backgroundImage() const { return m_background; }

    static constexpr int kFadeMs = 500;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutInCoveredView();
    void removeFromSuperview();

    QPointer<KTActivityIndicatorView> m_activityIndicator;
    QPointer<QLabel> m_loadingLabel;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPropertyAnimation *m_fade = nullptr;
    QImage m_background;
    QPointer<QWidget> m_covered;
    bool m_removeAfterFade = false;
    std::atomic<std::uint64_t> m_generation{0};
};
