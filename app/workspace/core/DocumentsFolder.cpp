#include "app/workspace/DocumentsFolder.h"

#include <QStandardPaths>

QString documentsFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quendle");
}
