#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;

// Files handed to Quendle from outside ("Quendle FILE..."): the first instance takes them
// itself; a later one passes them to it over a local socket and ends. The socket lies in the
// user's runtime folder, is named after the app's Documents folder (one per set of app data),
// can be opened only by this user, and a peer running as anyone else is turned away.
class KTDocumentHandOver : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QStringList &paths)>;

    explicit KTDocumentHandOver(QObject *parent = nullptr);
    ~KTDocumentHandOver() override;

    // The socket's path for the current Documents folder.
    static QString serverName();
    // Absolute paths (links resolved where the item exists) of command-line arguments.
    static QStringList pathsFromArguments(const QStringList &arguments, const QString &workingDirectory);
    // Passes the paths to a running instance; true once it has confirmed taking them.
    static bool sendToRunningInstance(const QStringList &paths, int timeoutMs = 5000);

    // Starts listening unless another instance already does; handler gets the paths of each
    // later instance on the main thread. False with the reason when it can't listen.
    bool listen(Handler handler, QString *error);

private:
    void acceptConnections();

    QLocalServer *m_server = nullptr;
    Handler m_handler;
};
