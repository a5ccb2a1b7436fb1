// Serves a workspace the way the app does (the five default handlers, PHP 8.2 runtime) on a
// port of its own, for the benchmark and load scripts. The workspace is the usual one:
// $XDG_DATA_HOME/Quendle/filestore. Prints "ready <port>" and runs until SIGINT or SIGTERM.
#include "app/server/KTPHPParser.h"
#include "app/server/KTWebServer.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "platform/HttpServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const quint16 port = argc > 1 ? static_cast<quint16>(std::atoi(argv[1])) : 0;
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // before any thread starts

    KTPHPParser::switchToPHPVersion(5);
    const QString root = KTWorkspaceRoot::phpStorePath();
    if (auto runtime = KTPHPParser::sharedParser())
        runtime->configurePHPStorePath(root);

    HttpServer server;
    for (const char *m : {"GET", "POST", "PATCH", "PUT", "DELETE"})
        server.addDefaultHandler(QString::fromLatin1(m), serverRequestHandler(QString::fromLatin1(m)));
    HttpServer::Options options;
    options.port = port;
    options.serverName = QStringLiteral("Quendle");
    QString error;
    if (!server.start(options, &error)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("ready %u\n", server.port());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    return 0;
}
