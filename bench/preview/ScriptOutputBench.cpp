// Run as Script's lag: a PHP script prints the time once a second for eight seconds; every
// line's lag is the time from its printing to the moment the script screen's text view first
// shows it (looked at every 5 ms on the main thread). Printed: the lags' minimum, median and
// maximum, against the one-second poll period.

#include "app/editor/KTSourceTextView.h"
#include "app/preview/KTScriptViewController.h"
#include "app/shell/KTAppDelegate.h"
#include "app/workspace/ui/KTFileTableViewController.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include "platform/NavigationController.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KTAppDelegate delegate;
    delegate.applicationDidFinishLaunching();

    const QString script = KTFileTableViewController::phpStorePath() + QStringLiteral("/ticks.php");
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    // Started at a random point of a second, as a user would.
    f.write("<?php usleep(random_int(0, 999999));\n"
            "for ($i = 0; $i < 8; $i++) { printf(\"%.3f\\n\", microtime(true)); sleep(1); }\n");
    f.close();

    std::map<QString, double> firstSeen; // printed time -> when the screen showed it
    NavigationController *navigation = delegate.navigationController();
    if (!navigation->performSegue(QStringLiteral("RunAsScript"), QVariant(script), false))
        return 1;
    auto *screen = qobject_cast<KTScriptViewController *>(navigation->topScreen());
    if (!screen)
        return 1;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        for (const QString &line : screen->sourceTextView()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            firstSeen.emplace(line, now);
        if (screen->hasFinished())
            loop.quit();
    });
    look.start(5);
    loop.exec();

    std::vector<double> lags;
    for (const auto &[printed, seen] : firstSeen) {
        bool ok = false;
        const double at = printed.toDouble(&ok);
        if (ok)
            lags.push_back(seen - at);
    }
    // The last line is shown by the final text when the script ends, not by the poll.
    if (!lags.empty())
        lags.pop_back();
    if (lags.empty())
        return 1;
    std::sort(lags.begin(), lags.end());
    std::printf("lines %zu  lag min %.3f s  median %.3f s  max %.3f s  (poll period 1 s)\n", lags.size(), lags.front(),
                lags[lags.size() / 2], lags.back());
    return 0;
}
