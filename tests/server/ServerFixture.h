#pragma once

#include "app/server/KTWebServer.h"
#include "app/server/PHPRunThread.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "platform/HttpServer.h"
#include "tests/server/HttpTestClient.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh HOME whose workspace is served over loopback by the five default handlers, on a
// free port.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<TempHome>();
        root = KTWorkspaceRoot::phpStorePath();
        for (const char *m : {"GET", "POST", "PATCH", "PUT", "DELETE"})
            server.addDefaultHandler(QString::fromLatin1(m), serverRequestHandler(QString::fromLatin1(m)));
        HttpServer::Options options;
        options.port = 0;
        options.serverName = QStringLiteral("Quendle");
        QString error;
        ASSERT_TRUE(server.start(options, &error)) << error.toStdString();
        port = server.port();
    }
    void TearDown() override
    {
        server.stop();
        // The next test changes the environment, which a module started ahead still reads.
        PHPRunThread::waitUntilAllIdle();
    }

    QString documents() const { return home->appData(); }
    bool put(const QString &relative, const QByteArray &bytes) const { return writeFile(root + QLatin1Char('/') + relative, bytes); }
    RawResponse get(const QByteArray &target, const QList<QByteArray> &extra = {}) const { return httpGet(port, target, extra); }

    std::unique_ptr<TempHome> home;
    QString root;
    HttpServer server;
    quint16 port = 0;
};
