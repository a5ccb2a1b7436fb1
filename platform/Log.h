#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The system log: one line per call on standard error. Tests capture what is written.
class Log {
public:
    // Writes one line; a line end is added.
    static void write(const QString &line);
    // "WQX ERROR: <className>: <message>", the app's own error line.
    static void error(const QString &className, const QString &message);
    // Bytes to standard error exactly as given (no line end added).
    static void writeRaw(const QByteArray &bytes);
    // Outside input (a URL, a path, a header) made fit for one log line: control characters
    // become \xNN and a backslash "\\", so nothing can forge a line or send the terminal an
    // escape sequence.
    static QString escaped(const QString &text);

    // While a Capture lives, everything written is also recorded in it (from every thread).
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture &) = delete;
        Capture &operator=(const Capture &) = delete;
        QStringList lines() const;
        bool contains(const QString &text) const; // some line contains text
        int count(const QString &text) const;     // lines that contain text
        void clear();

    private:
        friend class Log;
        void record(const QString &line);
        mutable QStringList m_lines;
    };
};
