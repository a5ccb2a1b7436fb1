/*
 * Answers settings from an INI file and falls back to an in-memory map for keys the file lacks.
 * Stored values are reached under the mutex through settings(), which opens the file on first use.
 * The typed getters go through objectForKey(), and each change is synced before the call returns.
 */
#include "platform/UserDefaults.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

UserDefaults::UserDefaults() = default;
UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

QString UserDefaults::filePath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Quendle/Quendle.conf");
}

QSettings &UserDefaults::settings() const
{
    // Follows the current config folder, so a changed HOME (tests) gets its own store.
    const QString path = filePath();
    // When the path has changed, pending writes go to the old file before the new one is opened.
    if (!m_settings || path != m_path) {
        if (m_settings)
            m_settings->sync();
        m_path = path;
        m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    return *m_settings;
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariantMap UserDefaults::registeredDefaults() const
{
    std::lock_guard lock(m_mutex);
    return m_defaults;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    QSettings &s = settings();
    // contains() decides, so a stored false, 0 or empty string still hides the default.
    if (s.contains(key))
        return s.value(key);
    return m_defaults.value(key);
}

bool UserDefaults::hasStoredValue(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return settings().contains(key);
}

// The typed getters take no lock themselves, as objectForKey() does. A key with neither value nor
// default gives an invalid variant, which converts to false, 0 or empty.
bool UserDefaults::boolForKey(const QString &key) const { return objectForKey(key).toBool(); }
qint64 UserDefaults::integerForKey(const QString &key) const { return objectForKey(key).toLongLong(); }
double UserDefaults::doubleForKey(const QString &key) const { return objectForKey(key).toDouble(); }
QString UserDefaults::stringForKey(const QString &key) const { return objectForKey(key).toString(); }
QByteArray UserDefaults::dataForKey(const QString &key) const { return objectForKey(key).toByteArray(); }

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    std::lock_guard lock(m_mutex);
    // An invalid value removes the key, after which a registered default shows through again.
    if (!value.isValid()) {
        settings().remove(key);
    } else {
        settings().setValue(key, value);
    }
    settings().sync();
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    std::lock_guard lock(m_mutex);
    settings().remove(key);
    settings().sync();
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    QSettings &s = settings();
    s.sync();
    return s.status() == QSettings::NoError;
}
