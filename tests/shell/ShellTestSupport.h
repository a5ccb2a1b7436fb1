#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class TempHome;

struct HttpAnswer {
    int status = 0; // 0: no answer
    QByteArray body;
    QString contentType;
};

// A GET over loopback; runs the event loop while it waits.
HttpAnswer httpGet(const QString &url, int timeoutMs = 10000);

// The real program, started as a person would: its own HOME and XDG folders, offscreen.
class QuendleProcess {
public:
    explicit QuendleProcess(const TempHome &home);
    ~QuendleProcess();
    bool start(const QStringList &arguments = {});
    bool isRunning() const;
    // Waits for the program to end on its own; its exit code, or -1 when it did not end.
    int waitForExit(int timeoutMs);
    // Everything written to standard error so far.
    QString errorOutput();
    void stop();

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stderr;
};
