// Duplicating and deleting a folder of 10,000 small files as the file browser does them (the
// row actions, behind the busy overlay for Duplicate), side by side with cp -a and rm -rf of
// the same tree. A 5 ms timer on the main thread measures the longest stretch in which the
// window could not answer.

#include "app/editor/KTSourceViewController.h"
#include "app/shell/KTLoadingView.h"
#include "app/shell/KTLoadingViewWindow.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/NavigationController.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFiles = 10000;

void makeTree(const QString &folder)
{
    QDir().mkpath(folder);
    const QByteArray body = QByteArray("<?php echo 'small file';\n").repeated(8); // 208 bytes
    for (int i = 0; i < kFiles; ++i) {
        QFile f(folder + QStringLiteral("/file%1.php").arg(i, 5, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
    }
}

// The longest gap between ticks of a 5 ms main-thread timer while it runs.
class Responsiveness {
public:
    Responsiveness()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

double shell(const QString &command)
{
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    return double(t.nsecsElapsed()) / 1e6;
}

bool waitUntil(const std::function<bool()> &pred, int ms = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);
    UserDefaults::standard().setObject(true, QStringLiteral("welcome1140shown"));

    KTLoadingViewWindow window(QRect(0, 0, 1100, 700));
    auto *browser = new KTFileTableViewController;
    auto *editor = new KTSourceViewController;
    browser->setSourceViewController(editor);
    auto *container = new SidePanelContainer(new NavigationController(editor), browser);
    window.setRootWidget(container);
    window.show();
    container->showSide(SidePanelContainer::Side::Left, false);
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    const QString root = KTFileTableViewController::phpStorePath();
    const QString big = root + QStringLiteral("/big");
    std::printf("%d files of 208 bytes in one folder, %s\n", kFiles, qPrintable(root));
    makeTree(big);
    KTFileTableViewController::notifyFilesHaveChanged();
    QCoreApplication::processEvents();

    // Side by side: the system's own tools on the same tree.
    const double cpMs = shell(QStringLiteral("cp -a '%1' '%1 cp'").arg(big));
    const double rmMs = shell(QStringLiteral("rm -rf '%1 cp'").arg(big));

    // What the overlay alone costs the main thread: its picture of the window and the blur.
    QElapsedTimer t;
    t.start();
    window.presentBusyOverlay(QStringLiteral("Measuring..."));
    const double presentMs = double(t.nsecsElapsed()) / 1e6;
    window.dismissBusyOverlay();
    waitUntil([&] { return !window.loadingView()->isPresented(); });

    Responsiveness watch;
    watch.start();
    t.start();
    browser->duplicateItemAtPath(big);
    waitUntil([&] { return browser->currentContent().contains(QStringLiteral("big copy")); });
    const double duplicateMs = double(t.nsecsElapsed()) / 1e6;
    const qint64 duplicateGap = watch.stop();
    const bool whole = QDir(big + QStringLiteral(" copy")).entryList(QDir::Files).size() == kFiles;

    QCoreApplication::processEvents();
    watch.start();
    t.start();
    browser->deleteItemWithPath(big + QStringLiteral(" copy"));
    for (Alert *a : Alert::visibleAlerts())
        a->clickButton(QStringLiteral("Delete"));
    waitUntil([&] { return !browser->currentContent().contains(QStringLiteral("big copy")); });
    const double deleteMs = double(t.nsecsElapsed()) / 1e6;
    const qint64 deleteGap = watch.stop();
    const bool gone = !QFileInfo::exists(big + QStringLiteral(" copy"));

    std::printf("busy overlay: presenting it takes %.1f ms of the main thread\n", presentMs);
    std::printf("duplicate: %8.1f ms  (cp -a %6.1f ms, ratio %.2f), copy whole: %s, longest main-thread stall %lld ms\n",
                duplicateMs, cpMs, duplicateMs / cpMs, whole ? "yes" : "NO", static_cast<long long>(duplicateGap));
    std::printf("delete:    %8.1f ms  (rm -rf %6.1f ms, ratio %.2f), gone: %s, longest main-thread stall %lld ms\n",
                deleteMs, rmMs, deleteMs / rmMs, gone ? "yes" : "NO", static_cast<long long>(deleteGap));
    return whole && gone ? 0 : 1;
}
