#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QSettings;

// The per-user settings store: values saved in $XDG_CONFIG_HOME/Quendle/Quendle.conf, with
// registered defaults answered for keys that hold no value. Safe to use from any thread.
class UserDefaults {
public:
    static UserDefaults &standard();

    // Defaults live in memory only; a stored value always wins.
    void registerDefaults(const QVariantMap &defaults);
    QVariantMap registeredDefaults() const;

    QVariant objectForKey(const QString &key) const; // stored, else default, else invalid
    bool hasStoredValue(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;

    void setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    // Writes pending changes to disk; answers false when the file could not be written.
    bool synchronize();

    QString filePath() const;

private:
    UserDefaults();
    ~UserDefaults();
    QSettings &settings() const; // caller holds m_mutex

    mutable std::recursive_mutex m_mutex;
    mutable std::unique_ptr<QSettings> m_settings;
    mutable QString m_path;
    QVariantMap m_defaults;
};
