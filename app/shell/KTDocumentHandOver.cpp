/*
 * Passes file paths from a later instance to the first one over a local socket. The sender
 * connects, writes one length-prefixed message and blocks until a single confirming byte arrives.
 * The receiver claims the socket name in listen(), then works from signals: it checks who is
 * connecting, waits until the message is complete, confirms it and calls the handler. Both ends
 * must agree on the socket name, stream version, framing, magic number and confirming byte, so a
 * change to one of these has to be made on both sides.
 */
#include "app/shell/KTDocumentHandOver.h"

#include "app/workspace/core/DocumentsFolder.h"
#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kClassName = QStringLiteral("KTAppDelegate");
constexpr quint32 kMagic = 0x514E4431; // "QND1"
constexpr qint64 kMaxMessage = 4 * 1024 * 1024;
constexpr char kTaken = '1';
// Fixed, so an instance of another build still understands the message.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

bool peerIsThisUser(const QLocalSocket *socket)
{
    struct ucred cred {};
    socklen_t size = sizeof(cred);
    const int fd = static_cast<int>(socket->socketDescriptor());
    // The kernel supplies these credentials, so the peer can't state them itself. If they can't be
    // read the answer is false, the same as for another user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
}

} // namespace

KTDocumentHandOver::KTDocumentHandOver(QObject *parent) : QObject(parent) {}

KTDocumentHandOver::~KTDocumentHandOver() = default;

QString KTDocumentHandOver::serverName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // Sixteen hex digits are the first 8 bytes of the digest. The name keeps the same short length
    // however long the Documents path is, which matters because the system limits a Unix socket
    // path to roughly a hundred bytes.
    const QByteArray key = QCryptographicHash::hash(documentsFolderPath().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("/Quendle-") + QString::fromLatin1(key);
}

QStringList KTDocumentHandOver::pathsFromArguments(const QStringList &arguments, const QString &workingDirectory)
{
    QStringList paths;
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QFileInfo info(QDir(workingDirectory).absoluteFilePath(argument));
        const QString canonical = info.canonicalFilePath();
        // canonicalFilePath() is empty for an item that doesn't exist; the cleaned absolute path
        // is kept instead, so the argument isn't lost. With the working directory /srv/x, a
        // missing "../a/./b.php" becomes /srv/a/b.php.
        paths.append(canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical);
    }
    return paths;
}

bool KTDocumentHandOver::sendToRunningInstance(const QStringList &paths, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    // timeoutMs bounds each wait separately, not the whole call: with 5000, connecting, writing
    // and waiting for the answer can add up to about 15 seconds.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kMagic << paths;
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    frame.setVersion(kStreamVersion);
    // Writing the message as a byte array puts its length in front, which is how the receiver
    // knows when all of it has arrived.
    frame << message;
    socket.write(framed);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.read(1) == QByteArray(1, kTaken);
}

bool KTDocumentHandOver::listen(Handler handler, QString *error)
{
    m_handler = std::move(handler);
    const QString name = serverName();
    {
        // A socket that answers belongs to a running instance: it stays that one's.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500)) {
            if (error)
                *error = QStringLiteral("another instance receives the files handed over");
            return false;
        }
    }
    // Must come after the probe: removing the name of a live server would leave later instances
    // unable to reach it.
    QLocalServer::removeServer(name); // left behind by an instance that ended abruptly
    m_server = new QLocalServer(this);
    // Has to be set before listen(), which applies the access rights when it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        if (error)
            *error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &KTDocumentHandOver::acceptConnections);
    return true;
}

void KTDocumentHandOver::acceptConnections()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Connected before the user check, so that a socket aborted there is deleted as well.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            Log::error(kClassName, QStringLiteral("Refused files handed over by another user."));
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Incomplete reads are rolled back, so the bytes of an unfinished message pile up
            // unread; this caps the pile at 4 MiB.
            if (socket->bytesAvailable() > kMaxMessage) {
                socket->abort();
                return;
            }
            QDataStream in(socket);
            in.setVersion(kStreamVersion);
            // If the message is still incomplete, the transaction puts back what was read, and the
            // next readyRead starts again at the length prefix.
            in.startTransaction();
            QByteArray message;
            in >> message;
            if (!in.commitTransaction())
                return; // the rest is still on its way
            QDataStream body(message);
            body.setVersion(kStreamVersion);
            quint32 magic = 0;
            QStringList paths;
            body >> magic >> paths;
            if (body.status() != QDataStream::Ok || magic != kMagic) {
                socket->abort();
                return;
            }
            // The confirmation goes out before the handler runs, so the sender doesn't wait while
            // the files are opened. It means the paths were received, not that they could be
            // opened.
            socket->write(QByteArray(1, kTaken));
            socket->flush();
            socket->disconnectFromServer();
            if (m_handler)
                m_handler(paths);
        });
    }
}
