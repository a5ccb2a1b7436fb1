#include "app/shell/KTAppDelegate.h"

#include <QApplication>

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

    KTAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
