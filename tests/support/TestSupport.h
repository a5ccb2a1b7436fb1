#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// A fresh HOME with its own XDG folders for the life of the object; the earlier values come
// back when it ends.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString home() const { return m_dir.path(); }
    QString dataHome() const;   // $XDG_DATA_HOME
    QString configHome() const; // $XDG_CONFIG_HOME
    QString appData() const;    // $XDG_DATA_HOME/Quendle, the app's Documents folder

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData, m_oldConfig, m_oldCache, m_oldRuntime;
};

// Runs the event loop until pred() holds or the timeout passes; answers pred()'s last value.
bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whole-file helpers for fixtures.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// One T for the whole test program, made before the first test and destroyed after the last:
// for screen tests that share one running app, whose server holds the port.
template <class T>
class ProgramWide : public ::testing::Environment {
public:
    static T *instance() { return s_instance; }
    void SetUp() override { s_instance = new T; }
    void TearDown() override
    {
        delete s_instance;
        s_instance = nullptr;
    }

private:
    static inline T *s_instance = nullptr;
};
