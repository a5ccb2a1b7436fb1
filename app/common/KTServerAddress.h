#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

// Where the local server listens: the one copy for the server start, the pages' addresses
// and the cookies that scripts set.
namespace KTServerAddress {

inline const QString kHost = QStringLiteral("127.0.0.1");
inline constexpr quint16 kPort = 8080;

// "http://127.0.0.1:8080"
inline QString base()
{
    return QStringLiteral("http://%1:%2").arg(kHost).arg(kPort);
}

} // namespace KTServerAddress
