/*
 * GenericDataLocation carries no application name, so the folder's name is appended here.
 */
#include "app/workspace/core/DocumentsFolder.h"

#include <QStandardPaths>

QString documentsFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quendle");
}
