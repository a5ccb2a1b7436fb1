#include "app/shell/KTAppDelegate.h"
#include "app/shell/KTDocumentHandOver.h"

#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main(int argc, char **argv)
{
    // The browser view's sandbox refuses to start as root; only then is it turned off.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    // The browser view needs this before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    // No organisation: settings and the Documents folder are ".../Quendle".
    QApplication::setApplicationName(QString::fromLatin1(KTAppDelegate::kProductName));
    QApplication::setApplicationVersion(QStringLiteral(QUENDLE_VERSION));

    // "Quendle FILE...": a running instance takes the files, and this one has nothing to do.
    const QStringList files = KTDocumentHandOver::pathsFromArguments(QApplication::arguments().mid(1), QDir::currentPath());
    if (!files.isEmpty() && KTDocumentHandOver::sendToRunningInstance(files))
        return 0;

    auto *delegate = new KTAppDelegate; // lives until the process ends
    delegate->applicationDidFinishLaunching();
    delegate->openHandedOverFiles(files);
    const int status = app.exec();
    delegate->applicationWillTerminate();

    // The server keeps serving until the process ends. Its threads may be inside a long PHP run
    // or holding a browser's idle connection open, so the process ends here without waiting
    // for them; settings are written as they change, this only makes sure.
    UserDefaults::standard().synchronize();
    std::fflush(nullptr);
    std::_Exit(status);
}
